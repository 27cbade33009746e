#include "platform/machine/start_variables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The test program starts with PATH set, as every run of a test does.
struct Lookup {
    const char* name;
    std::optional<std::string> expected;
};

TEST(StartVariablesTest, AVariableIsFoundByItsWholeNameOnly) {
    const std::string path = std::getenv("PATH");
    const Lookup lookups[] = {
        {"PATH", path},          {"PAT", std::nullopt},  // a prefix of a name
        {"PATHS", std::nullopt},                         // a name the variable's is a prefix of
        {"PATH=", std::nullopt},                         // the separator is no part of a name
        {"", std::nullopt},      {"ZOLVANE_NEVER_SET", std::nullopt},
    };
    for (const Lookup& lookup : lookups) EXPECT_EQ(machine::startVariable(lookup.name), lookup.expected) << lookup.name;
}

TEST(StartVariablesTest, AVariableKeepsTheValueItStartedWith) {
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", "/changed", 1);
    const std::optional<std::string> seen = machine::startVariable("PATH");
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(seen, path);
}

}  // namespace
