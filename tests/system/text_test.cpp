#include "system/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "system/command_line_masking.h"
#include "system/error.h"
#include "system/log.h"
#include "system/stopwatch.h"
#include "system/translate.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using Values = std::vector<std::string>;

// The newest message line of the error `action` raises (it must raise one).
template <typename Action>
error caughtError(Action action) {
    try {
        action();
    } catch (const error& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return error();
}

// --- Conversions -------------------------------------------------------------------------------

class TextCodePages : public MachineRootFixture {};

TEST_F(TextCodePages, EmptyTextConvertsToEmptyTextInEveryDirection) {
    EXPECT_EQ(cstr(L""), "");
    EXPECT_EQ(wstr(""), L"");
    // Even an unknown code page is never consulted for empty text.
    EXPECT_EQ(cstr(L"", 12345), "");
    EXPECT_EQ(wstr("", 12345), L"");
}

struct CodePageCase {
    UINT codePage;
    std::wstring wide;
    std::string narrow;
};

class TextRoundTrip : public MachineRootFixture, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(TextRoundTrip, ConvertsBothWaysWithTheGivenCodePage) {
    const CodePageCase& c = GetParam();
    EXPECT_EQ(cstr(c.wide, c.codePage), c.narrow);
    EXPECT_EQ(wstr(c.narrow, c.codePage), c.wide);
}

INSTANTIATE_TEST_SUITE_P(Pages, TextRoundTrip,
                         ::testing::Values(CodePageCase{CP_UTF8, L"plain ascii", "plain ascii"},
                                           CodePageCase{CP_UTF8, L"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
                                           CodePageCase{CP_UTF8, L"\U0001F600", "\xf0\x9f\x98\x80"},
                                           CodePageCase{CP_ACP, L"caf\u00e9 \u20ac", "caf\xe9 \x80"},
                                           CodePageCase{1252, L"\u00fc\u00df", "\xfc\xdf"}));

TEST_F(TextCodePages, MachineAnsiCodePageIs1252) { EXPECT_EQ(GetACP(), 1252u); }

TEST_F(TextCodePages, InvalidUtf8RaisesVexceptionNamingWstr) {
    try {
        wstr("bad \xff\xfe bytes");
        FAIL() << "converted invalid UTF-8";
    } catch (const vexception& e) {
        EXPECT_EQ(e.text(), L"Maps a character string to a wide-character (Unicode) string failed");
        ASSERT_EQ(e.frames().size(), 1u);
        EXPECT_EQ(e.frames().front().function, "wstr");
    }
}

TEST_F(TextCodePages, QuoteArgumentKeepsUtf8AndQuotesBlanks) {
    EXPECT_EQ(quoteArgument("C:\\Programme\\M\xc3\xbcller Tools\\"), "\"C:\\Programme\\M\xc3\xbcller Tools\\\\\"");
    EXPECT_EQ(quoteArgument("--plain"), "--plain");
}

TEST(TextWide, TrimsTrailingCharactersOfASet) {
    EXPECT_EQ(trimTrailingWide(L"text\r\n\r\n", L"\r\n"), L"text");
    EXPECT_EQ(trimTrailingWide(L"\r\n\n", L"\r\n"), L"");
    EXPECT_EQ(trimTrailingWide(L"a\nb", L"\r\n"), L"a\nb");
}

TEST(TextWide, SplitsAtAnyDelimiterDroppingEmptyPieces) {
    EXPECT_EQ(splitWide(L";;a;b,,c;", L";,"), (std::vector<std::wstring>{L"a", L"b", L"c"}));
    EXPECT_TRUE(splitWide(L";;", L";").empty());
    EXPECT_EQ(concatWide(L"ab", L"cd"), L"abcd");
}

// --- Command-line quoting ----------------------------------------------------------------------

class CommandLineQuoting : public ::testing::TestWithParam<std::pair<std::wstring, std::wstring>> {};

TEST_P(CommandLineQuoting, QuotesSoThatWindowsParsingReadsOneArgument) {
    EXPECT_EQ(quoteCommandArgument(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLineQuoting,
                         ::testing::Values(std::make_pair(L"plain", L"plain"),
                                           std::make_pair(L"C:\\dir\\", L"C:\\dir\\"),  // no blank: left alone
                                           std::make_pair(L"", L"\"\""), std::make_pair(L"two words", L"\"two words\""),
                                           std::make_pair(L"tab\there", L"\"tab\there\""),
                                           std::make_pair(L"line\nbreak", L"\"line\nbreak\""),
                                           std::make_pair(L"v\vtab", L"\"v\vtab\""),
                                           std::make_pair(L"say \"hi\"", L"\"say \\\"hi\\\"\""),
                                           std::make_pair(L"a\\\"b", L"\"a\\\\\\\"b\""),
                                           std::make_pair(L"C:\\my dir\\", L"\"C:\\my dir\\\\\""),
                                           std::make_pair(L"a\\\\b c", L"\"a\\\\b c\"")));

// --- String functions --------------------------------------------------------------------------

TEST(Text, EnsureTrailingCharAppendsOnlyWhenMissing) {
    EXPECT_EQ(ensureTrailingChar("C:", '\\'), "C:\\");
    EXPECT_EQ(ensureTrailingChar("C:\\", '\\'), "C:\\");
    EXPECT_EQ(ensureTrailingChar("", '/'), "/");
}

TEST(Text, TrimRemovesOnlyOuterWhiteSpace) {
    EXPECT_EQ(trim(" \t\f\v\r\n a b \n"), "a b");
    EXPECT_EQ(trim(" \t "), "");
    char buffer[] = "  in place \t";
    trimInPlace(buffer);
    EXPECT_STREQ(buffer, "in place");
    char blank[] = "   ";
    trimInPlace(blank);
    EXPECT_STREQ(blank, "");
    trimInPlace(nullptr);
}

TEST(Text, CaseSuffixAndPrefixHelpers) {
    EXPECT_EQ(toLower("MiXeD-1"), "mixed-1");
    std::string text = "ABC";
    toLowerInPlace(text);
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(endsWith("setup.msi", ".msi"));
    EXPECT_FALSE(endsWith("msi", "setup.msi"));
    EXPECT_TRUE(endsWith("x", ""));
    EXPECT_EQ(prefixBeforeDot("host.example.com"), "host");
    EXPECT_EQ(prefixBeforeDot("nodot"), "nodot");
    EXPECT_EQ(getHostName(), "localhost");
}

struct BoolCase {
    std::string text;
    bool value;
    bool logged;
};

class TextToBool : public ::testing::TestWithParam<BoolCase> {
protected:
    void SetUp() override { resetLogState(); }
    void TearDown() override { resetLogState(); }
};

TEST_P(TextToBool, ReadsExactWordsAndLogsUnknownOnes) {
    const BoolCase& c = GetParam();
    EXPECT_EQ(toBool(c.text), c.value);
    std::string line = "Converting to boolean: '" + c.text + "' has been converted to 'false'";
    EXPECT_EQ(getLogMemoryBufferText().find(line) != std::string::npos, c.logged);
}

INSTANTIATE_TEST_SUITE_P(Words, TextToBool,
                         ::testing::Values(BoolCase{"true", true, false}, BoolCase{"1", true, false},
                                           BoolCase{"yes", true, false}, BoolCase{"on", true, false},
                                           BoolCase{"false", false, false}, BoolCase{"0", false, false},
                                           BoolCase{"no", false, false}, BoolCase{"off", false, false},
                                           BoolCase{"", false, false}, BoolCase{"TRUE", false, true},
                                           BoolCase{"y", false, true}, BoolCase{" true", false, true}));

TEST(Text, CstrToBoolReadsNullAsFalse) {
    EXPECT_FALSE(cstrToBool(nullptr));
    EXPECT_TRUE(cstrToBool("on"));
}

struct IntCase {
    std::string text;
    long value;
};

class TextToInt : public ::testing::TestWithParam<IntCase> {};

TEST_P(TextToInt, ReadsDecimalAsAtolDoes) { EXPECT_EQ(toInt(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Numbers, TextToInt,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"-17", -17}, IntCase{"+8", 8}, IntCase{"007", 7},
                                           IntCase{"5-", 5}, IntCase{"9223372036854775807", LONG_MAX}));

TEST(Text, ToIntRefusesOtherCharactersAndOverflow) {
    for (const std::string text : {"12a", " 1", "1.5", "0x10", "99999999999999999999"}) {
        error e = caughtError([&] { toInt(text); });
        EXPECT_EQ(e.messages().back(), translate("err_non_digit")) << text;
        EXPECT_EQ(e.getClass(), 0);
        EXPECT_EQ(e.getSupport(), 0);
    }
}

TEST(Text, QuoteCStringEscapesBackslashQuoteAndNonPrintableBytes) {
    EXPECT_EQ(quoteCString("a\tb"), "\"a\\x09b\"");
    EXPECT_EQ(quoteCString("say \"x\" \\ y"), "\"say \\\"x\\\" \\\\ y\"");
    EXPECT_EQ(quoteCString("\xc3\xa9\x7f\n"), "\"\\xc3\\xa9\\x7f\\x0a\"");
    EXPECT_EQ(quoteCString(""), "\"\"");
}

struct JsCase {
    std::string text;
    std::string quoted;
};

class TextToJsString : public ::testing::TestWithParam<JsCase> {};

TEST_P(TextToJsString, EscapesForAPageScript) { EXPECT_EQ(toJsString(GetParam().text), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(Texts, TextToJsString,
                         ::testing::Values(JsCase{"a<b", "\"a&lt;b\""}, JsCase{"a>b", "\"a&gt;b\""},
                                           JsCase{"\"&'", "\"&quot;&amp;&apos;\""}, JsCase{"a/b\\c", "\"a\\/b\\\\c\""},
                                           JsCase{"t\tf\f", "\"t\\tf\\f\""}, JsCase{"l1\nl2", "\"l1<br>\\nl2\""},
                                           JsCase{"cr\r\x01x", "\"crx\""}, JsCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
                                           JsCase{"", "\"\""}));

TEST(Text, TextToHtmlEscapesMarkupBeforeBreakingLines) {
    EXPECT_EQ(textToHtml("<script>alert('x & \"y\"')</script>\r\nnext"),
              "&lt;script&gt;alert(&#39;x &amp; &quot;y&quot;&#39;)&lt;/script&gt;<br />\nnext");
    EXPECT_EQ(textToHtml("a\n\nb"), "a<br />\n<br />\nb");
}

TEST(Text, FormatTextFormatsLongTexts) {
    std::string longText(1000, 'x');
    EXPECT_EQ(formatText("%s-%d", longText.c_str(), 7), longText + "-7");
}

// --- Value lists -------------------------------------------------------------------------------

struct ListCase {
    std::string text;
    Values values;
};

class CommaList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CommaList, SplitsValues) { EXPECT_EQ(splitCommaList(GetParam().text), GetParam().values); }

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
        error e = caughtError([&] { splitCommaList(text); });
        EXPECT_EQ(e.messages().back(), translate("err_csv_no_quote")) << text;
        EXPECT_EQ(e.getClass(), 0);
    }
}

class SpaceList : public ::testing::TestWithParam<ListCase> {};

TEST_P(SpaceList, SplitsValues) { EXPECT_EQ(splitSpaceList(GetParam().text), GetParam().values); }

INSTANTIATE_TEST_SUITE_P(
    Lists, SpaceList,
    ::testing::Values(ListCase{"word 'two words' \"say \\\"hi\\\"\"", {"word", "two words", "say \"hi\""}},
                      ListCase{"  a\tb\n", {"a", "b"}}, ListCase{"'' \"\"", {"", ""}},
                      ListCase{"'unclosed value", {"unclosed value"}}, ListCase{"\"a\\\\b\"", {"a\\b"}},
                      ListCase{"\"ends in\\", {"ends in"}}, ListCase{"mid'quote", {"mid'quote"}}, ListCase{"", {}}));

TEST(SpaceListErrors, QuoteFollowedByTextRaisesErrSpsepvalNamingTheLine) {
    for (const std::string text : {"'a'b", "x \"y\"z"}) {
        error e = caughtError([&] { splitSpaceList(text); });
        EXPECT_EQ(e.getClass(), 0);
        EXPECT_EQ(e.getAgain(), 1);
        EXPECT_EQ(e.getState(), 1);
        EXPECT_EQ(e.getSupport(), 2);
        std::string expected = translate("err_spsepval");
        std::size_t directive = expected.find("%s");
        if (directive != std::string::npos) expected.replace(directive, 2, text);
        EXPECT_EQ(e.messages().back(), expected);
    }
}

// --- Environment -------------------------------------------------------------------------------

class TextEnvironment : public MachineRootFixture {};

TEST_F(TextEnvironment, SetValueReadsBackIncludingLongAndUtf8Values) {
    std::string longValue(1000, 'v');
    setEnv("ZO_TEXT_TEST_LONG", longValue);
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_LONG"), longValue);
    setEnv("ZO_TEXT_TEST_UTF8", "M\xc3\xbcller \xe2\x82\xac");
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_UTF8"), "M\xc3\xbcller \xe2\x82\xac");
    std::string exact(255, 'e');
    setEnv("ZO_TEXT_TEST_EXACT", exact);
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_EXACT"), exact);
}

TEST_F(TextEnvironment, MissingVariableReadsAsEmptyText) { EXPECT_EQ(getEnv("ZO_TEXT_TEST_NEVER_SET"), ""); }

TEST_F(TextEnvironment, EmptyValueReadsAsEmptyTextDespiteAStaleLastError) {
    setEnv("ZO_TEXT_TEST_EMPTY", "");
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(getEnv("ZO_TEXT_TEST_EMPTY"), "");
}

TEST(Stopwatch, MeasuresWholeSecondsFromStart) {
    Stopwatch watch;
    watch.start();
    EXPECT_EQ(watch.startTime(), watch.endTime());
    double seconds = watch.elapsed();
    EXPECT_GE(seconds, 0.0);
    EXPECT_GE(watch.endTime(), watch.startTime());
}

}  // namespace
