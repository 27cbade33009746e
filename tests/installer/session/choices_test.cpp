// The name lists of the faces' log lines: every face quotes them alike, and a name from an update
// source or a request cannot start a forged line.
#include "installer/session/choices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QuotedList, QuotesEachNameAfterABlankAndKeepsAControlCharacterOffTheLine) {
    const struct {
        std::vector<std::string> names;
        std::string quoted;
    } cases[] = {
        {{}, ""},
        {{"core"}, " 'core'"},
        {{"core", "dns-bind", "Web hosting (IIS)"}, " 'core' 'dns-bind' 'Web hosting (IIS)'"},
        {{"web\nERROR: forged", "tab\there"}, " 'web\\nERROR: forged' 'tab\\x09here'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quotedList(c.names), c.quoted);
}

}  // namespace
