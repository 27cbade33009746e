/*
 * Table-driven checks of two rules used when two packages are weighed against each other: which
 * one-letter source kind wins, and which architecture names count as equal. Each test calls the
 * free function directly, and the fixture's errorText turns a thrown error into text to search.
 */
#include "packages/provider_choice.h"

#include <gtest/gtest.h>

#include "tests/packages/package_reading_fixture.h"

namespace {

class ProviderChoiceRulesTest : public PackageReadingFixture {};

// {'s', 'b'} and {'b', 's'} are one pair in both orders, so the answer must name the winning side.
// The kinds 'b' and 'r' both beat 'u' but are not compared here.
TEST_F(ProviderChoiceRulesTest, SourceKindOrderIsInstalledBuildRUpdatesThirdParty) {
    struct Case {
        char best;
        char test;
        Preferred expected;
    } cases[] = {{'s', 'b', Preferred::best},    {'b', 's', Preferred::test},    {'b', 'u', Preferred::best},
                 {'r', 'u', Preferred::best},    {'u', 't', Preferred::best},    {'t', 'e', Preferred::best},
                 {'e', 'n', Preferred::neither}, {'u', 'u', Preferred::neither}, {'n', 't', Preferred::test}};
    for (const Case& c : cases)
        EXPECT_EQ(compareSourceKinds(c.best, c.test), c.expected) << c.best << " against " << c.test;
}

// The expected text depends on the position: 'd' as best gives 2357, as test 2358.
TEST_F(ProviderChoiceRulesTest, DummyOrRemovedPackagesInTheSourceKindOrderAreInternalErrors) {
    struct Case {
        char best;
        char test;
        const char* line;
    } cases[] = {{'d', 'u', "line 2357"}, {'u', 'd', "line 2358"}, {'z', 'u', "line 2360"}, {'u', 'z', "line 2361"}};
    for (const Case& c : cases)
        EXPECT_NE(errorText([&] { compareSourceKinds(c.best, c.test); }).find(c.line), std::string::npos) << c.line;
}

// "i68" is a mere prefix of "i686" and must not match it.
TEST_F(ProviderChoiceRulesTest, ArchitectureEqualityTreatsTheX86FamilyAsOne) {
    struct Case {
        const char* first;
        const char* second;
        bool equal;
    } cases[] = {{"i386", "i686", true},     {"i586", "i386", true},    {"i686", "i686", true},
                 {"x86", "x64", false},      {"i686", "x86_64", false}, {"ia64", "i686", false},
                 {"noarch", "noarch", true}, {"i68", "i686", false}};
    for (const Case& c : cases) EXPECT_EQ(architecturesEqual(c.first, c.second), c.equal) << c.first << " " << c.second;
}

}  // namespace
