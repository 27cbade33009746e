// The one-time secret as the web interface takes it from its environment: once, only in its own
// form, and never left for the programs it starts.
#include "installer/web/gate/request_gate.h"

#include <gtest/gtest.h>

#include <string>

#include "system/environment.h"
#include "tests/installer/installer_fixture.h"

namespace {

class TakeWebSecretTest : public InstallerFixture {};

TEST_F(TakeWebSecretTest, OnlyTwentyLowerCaseLettersAreASecretAndNoneStaysInTheEnvironment) {
    const struct {
        std::string variable;
        std::string secret;
    } cases[] = {
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"abcdefghijklmnopqrs", ""},
        {"abcdefghijklmnopqrstu", ""},
        {"ABCDEFGHIJKLMNOPQRST", ""},
        {"abcdefghijklmnopqrs1", ""},
    };
    for (const auto& c : cases) {
        setEnv("WEB_SECRET", c.variable);
        EXPECT_EQ(takeWebSecret(), c.secret) << c.variable;
        const std::string left = getEnv("WEB_SECRET");
        EXPECT_FALSE(left.empty()) << c.variable;  // still says the service mode started this process
        EXPECT_NE(left, c.variable);
        setEnv("WEB_SECRET", left);
        EXPECT_EQ(takeWebSecret(), "") << "the mark left behind is no secret";
    }
    setEnv("WEB_SECRET", "");
    EXPECT_EQ(takeWebSecret(), "");
    EXPECT_EQ(getEnv("WEB_SECRET"), "");
}

}  // namespace
