/*
 * Runs the readers of plain text on tables of inputs: words to booleans, decimal digits to a long,
 * and comma- or space-separated text to lists of values. The parameterised suites pair an input
 * with the value expected of it, while refused inputs sit in plain tests that take the error from
 * raisedBy and look at its last message and numeric fields. Messages are compared with what
 * translate returns for a key, so rewording a message needs no change here. The boolean suite also
 * looks in the log, which is why it uses the machine root fixture.
 */
#include "system/text_parsing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/raised_error.h"

namespace {

using testsupport::raisedBy;

using Values = std::vector<std::string>;

struct BoolCase {
    std::string text;
    bool value;
    bool logged;
};

// A fresh process each: the log shows only this case's lines.
class TextToBool : public MachineRootFixture, public ::testing::WithParamInterface<BoolCase> {};

TEST_P(TextToBool, ReadsExactWordsAndLogsUnknownOnes) {
    const BoolCase& c = GetParam();
    EXPECT_EQ(toBool(c.text), c.value);
    // The line is built for every row, even those that read as true, because the next check also
    // demands that it be absent where logged is false.
    std::string line = "Converting to boolean: '" + c.text + "' has been converted to 'false'";
    EXPECT_EQ(getLogMemoryBufferText().find(line) != std::string::npos, c.logged);
}

// Matching is exact: "TRUE", "y" and " true" differ from a known word by case, length or a leading
// space, so they read as false and are logged. "false", "0", "no" and "off" give the same value
// silently.
INSTANTIATE_TEST_SUITE_P(Words, TextToBool,
                         ::testing::Values(BoolCase{"true", true, false}, BoolCase{"1", true, false},
                                           BoolCase{"yes", true, false}, BoolCase{"on", true, false},
                                           BoolCase{"false", false, false}, BoolCase{"0", false, false},
                                           BoolCase{"no", false, false}, BoolCase{"off", false, false},
                                           BoolCase{"", false, false}, BoolCase{"TRUE", false, true},
                                           BoolCase{"y", false, true}, BoolCase{" true", false, true}));

TEST(TextParsing, CstrToBoolReadsNullAsFalse) {
    EXPECT_FALSE(cstrToBool(nullptr));
    EXPECT_TRUE(cstrToBool("on"));
}

struct IntCase {
    std::string text;
    long value;
};

class TextToInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(TextToInt, ReadsDecimalAsAtolDoes) { EXPECT_EQ(toInt(GetParam().text), GetParam().value); }

// A sign after the digits ends the number without an error, so "5-" gives 5. The last row equals
// LONG_MAX only where long has 64 bits.
INSTANTIATE_TEST_SUITE_P(Numbers, TextToInt,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"-17", -17}, IntCase{"+8", 8}, IntCase{"007", 7},
                                           IntCase{"5-", 5}, IntCase{"9223372036854775807", LONG_MAX}));

// A leading space, a decimal point and a hexadecimal prefix are refused like any letter, and a
// number too large for long raises the same message instead of being clamped.
TEST(TextParsing, ToIntRefusesOtherCharactersAndOverflow) {
    for (const std::string text : {"12a", " 1", "1.5", "0x10", "99999999999999999999"}) {
        error e = raisedBy([&] { toInt(text); });
        EXPECT_EQ(e.messages().back(), translate("err_non_digit")) << text;
        EXPECT_EQ(e.getClass(), 0);
        EXPECT_EQ(e.getSupport(), 0);
    }
}

struct ListCase {
    std::string text;
    Values values;
};

class CommaList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CommaList, SplitsValues) { EXPECT_EQ(splitCommaList(GetParam().text), GetParam().values); }

// In "a,,b" the second comma starts the next value, giving ",b", while a comma at the end adds
// nothing. Text between a closing quote and the next comma is dropped, and an unclosed quote takes
// the rest of the text, commas included. A backslash escapes a quote but stays as it is before
// another character.
INSTANTIATE_TEST_SUITE_P(Lists, CommaList,
                         ::testing::Values(ListCase{"a, \"b c\" ,d", {"a", "b c", "d"}}, ListCase{"a,b,", {"a", "b"}},
                                           ListCase{"a,,b", {"a", ",b"}}, ListCase{"", {}}, ListCase{"  \t ", {}},
                                           ListCase{"\"say \\\"hi\\\"\"", {"say \"hi\""}},
                                           ListCase{"\"back\\slash\"", {"back\\slash"}},
                                           ListCase{"\"x\" ignored, y", {"x", "y"}},
                                           ListCase{"\"unclosed, z", {"unclosed, z"}}, ListCase{"\"\",b", {"", "b"}},
                                           ListCase{" one ", {"one"}}));

TEST(CommaListErrors, WordsWithoutCommaRaiseErrCsvNoQuote) {
    for (const std::string text : {"a b", "a, b c", "a \"b\""}) {
        error e = raisedBy([&] { splitCommaList(text); });
        EXPECT_EQ(e.messages().back(), translate("err_csv_no_quote")) << text;
        EXPECT_EQ(e.getClass(), 0);
    }
}

class SpaceList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SpaceList, SplitsValues) { EXPECT_EQ(splitSpaceList(GetParam().text), GetParam().values); }

// Both kinds of quote group words here, but only at the start of a value: mid'quote keeps its
// quote. Two backslashes in double quotes become one, and a lone backslash at the very end is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Lists, SpaceList,
    ::testing::Values(ListCase{"word 'two words' \"say \\\"hi\\\"\"", {"word", "two words", "say \"hi\""}},
                      ListCase{"  a\tb\n", {"a", "b"}}, ListCase{"'' \"\"", {"", ""}},
                      ListCase{"'unclosed value", {"unclosed value"}}, ListCase{"\"a\\\\b\"", {"a\\b"}},
                      ListCase{"\"ends in\\", {"ends in"}}, ListCase{"mid'quote", {"mid'quote"}}, ListCase{"", {}}));

// A closing quote must be followed by a separator or the end of the text. In x "y"z the first
// value is fine, yet the whole list is refused.
TEST(SpaceListErrors, QuoteFollowedByTextRaisesErrSpsepvalNamingTheLine) {
    for (const std::string text : {"'a'b", "x \"y\"z"}) {
        error e = raisedBy([&] { splitSpaceList(text); });
        EXPECT_EQ(e.getClass(), 0);
        EXPECT_EQ(e.getAgain(), 1);
        EXPECT_EQ(e.getState(), 1);
        EXPECT_EQ(e.getSupport(), 2);
        std::string expected = translate("err_spsepval");
        std::size_t directive = expected.find("%s");
        // The message quotes the complete input, not just the value at fault. The 2 is the length
        // of "%s"; a translation without that directive is compared unchanged.
        if (directive != std::string::npos) expected.replace(directive, 2, text);
        EXPECT_EQ(e.messages().back(), expected);
    }
}

}  // namespace
