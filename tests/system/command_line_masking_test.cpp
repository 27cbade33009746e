/*
 * Checks quoting, splitting and password masking of Windows command lines. Quoting and splitting
 * are treated as inverses: what quoteCommandArgument writes, splitCommandLine has to read back
 * unchanged. Masking takes three forms. maskPasswordsInCommandLine splits the line and quotes it
 * again, maskKeyValues edits plain text between a key and a terminator, and maskCommandLine
 * handles both --name=value options and NAME='value' pairs inside an argument.
 */
#include "system/command_line_masking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Blanks are not the only reason to quote: an equals sign, ampersand, bracket, comma, apostrophe
// or tilde is enough. A backslash alone is not, and it is doubled only where a quote follows,
// including the closing one.
TEST(CommandLineMaskingTest, QuotingKeepsPlainWordsAndQuotesTheRest) {
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"word", L"word"},
        {L"", L"\"\""},  // an empty argument must not vanish
        {L"C:\\Program Files\\x", L"\"C:\\Program Files\\x\""},
        {L"C:\\dir\\", L"C:\\dir\\"},              // nothing to quote: backslashes stay
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},  // trailing backslash doubled inside quotes
        {L"a\"b", L"\"a\\\"b\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},  // backslash before a quote doubled, quote escaped
        {L"a\\\\b c", L"\"a\\\\b c\""},  // backslashes not before a quote stay
        {L"x=y", L"\"x=y\""},
        {L"a&b", L"\"a&b\""},
        {L"a|b", L"\"a|b\""},
        {L"[x]", L"\"[x]\""},
        {L"a^b", L"\"a^b\""},
        {L"it's", L"\"it's\""},
        {L"a,b", L"\"a,b\""},
        {L"~a", L"\"~a\""},
        {L"a\tb", L"\"a\tb\""},
    };
    // The failure label narrows each wide character by itself, which works because the samples are
    // plain ASCII.
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(quoteCommandArgument(argument), quoted) << std::string(argument.begin(), argument.end());
}

TEST(CommandLineMaskingTest, QuotedArgumentReadsBackAsTheSameArgument) {
    for (std::wstring argument : {L"C:\\my dir\\", L"a\\\"b c", L"say \"hi\"\\\\", L"x=\\", L"\"\"", L""}) {
        auto arguments = splitCommandLine(L"prog " + quoteCommandArgument(argument));
        // Two entries, the program and the argument, show that the text was neither split nor
        // lost, even when it is empty.
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_EQ(arguments[1], argument);
    }
}

TEST(CommandLineMaskingTest, SplitFollowsTheWindowsRules) {
    // Backslashes in front of letters are literal, while one in front of a quote makes the quote
    // literal: d\"e reads as d"e.
    EXPECT_EQ(splitCommandLine(L"\"C:\\Program Files\\a.exe\" -x \"b c\" d\\\"e"),
              (std::vector<std::wstring>{L"C:\\Program Files\\a.exe", L"-x", L"b c", L"d\"e"}));
}

TEST(CommandLineMaskingTest, PasswordValuesAreMaskedWhateverTheCaseOfTheName) {
    // Because the line is split and joined again, runs of blanks shrink to one and words with an
    // equals sign gain quotes. An equals sign inside the value is kept, so se=cret turns into *=*.
    const std::vector<std::pair<std::wstring, std::wstring>> cases = {
        {L"setup.exe --admin-password=se=cret -v", L"setup.exe \"--admin-password=*=*\" -v"},
        {L"setup.exe --PASSWORD=secret", L"setup.exe \"--PASSWORD=*\""},
        {L"setup.exe DbPassword=\"two words\"", L"setup.exe \"DbPassword=*\""},
        {L"setup.exe --proxy-user=bob", L"setup.exe \"--proxy-user=bob\""},
        {L"setup.exe --password secret", L"setup.exe --password secret"},  // separate values are not named
        {L"\"C:\\Program Files\\setup.exe\"   a  ", L"\"C:\\Program Files\\setup.exe\" a"},
    };
    for (const auto& [line, masked] : cases)
        EXPECT_EQ(maskPasswordsInCommandLine(line), masked) << std::string(line.begin(), line.end());
}

TEST(CommandLineMaskingTest, KeyValuesAreMaskedUpToTheTerminator) {
    struct Case {
        std::string text, key, terminator, masked;
    };
    // The key matches in any case but keeps its written form, and each occurrence is masked. In
    // password=&next=1&tail the first ampersand is skipped, so the star replaces everything up to
    // the one before tail. An empty key leaves the text alone.
    const Case cases[] = {
        {"user=bob&password=secret&x=1", "password=", "&", "user=bob&password=*&x=1"},
        {"a PASSWORD=s1 b password=s2 c", "password=", " ", "a PASSWORD=* b password=* c"},
        {"password=secret", "password=", "&", "password=*"},  // no terminator: rest dropped
        {"password=secret&more", "password=", "&", "password=*&more"},
        {"nothing here", "password=", "&", "nothing here"},
        {"password=&next=1&tail", "password=", "&", "password=*&tail"},  // search starts after the key's next character
        {"text", "", "&", "text"},
    };
    for (const auto& c : cases) EXPECT_EQ(maskKeyValues(c.text, c.key, c.terminator), c.masked) << c.text;
}

TEST(CommandLineMaskingTest, ActionCommandLinesHideBothKindsOfPasswords) {
    // A value in single quotes runs to the closing quote and not to a blank, so 's 1' is hidden
    // whole. Such pairs are masked in place, which is why the unclosed double quote before
    // db.secret stays unclosed. An option argument is quoted afresh, so the unterminated one gains
    // its closing quote.
    const std::pair<std::string, std::string> cases[] = {
        {"/c setup.cmd --admin-password=secret", "/c setup.cmd \"--admin-password=*\""},
        {"/c run \"--opt=1 PASSWORD='secret' y\"", "/c run \"--opt=1 PASSWORD='*' y\""},
        // Every secret name before "='", the name rule's words in any case; other names keep their values.
        {"/c run \"--opt=1 DB_PWD='s 1' COLOR='red' x-Token='t'\"",
         "/c run \"--opt=1 DB_PWD='*' COLOR='red' x-Token='*'\""},
        {"/c run \"--opt=1 db.secret='unterminated", "/c run \"--opt=1 db.secret='*"},  // the rest dropped
        {"/c echo a & echo b", "/c echo a & echo b"},                            // nothing to hide: shown as written
        {"/c \"unterminated --password=x", "/c \"unterminated --password=*\""},  // one argument, quoted once
    };
    for (const auto& [line, shown] : cases) EXPECT_EQ(maskCommandLine(line), shown) << line;
}

TEST(CommandLineMaskingTest, QuoteArgumentKeepsUtf8AndQuotesBlanks) {
    // The two bytes of the umlaut pass through untouched, and the final backslash is doubled so
    // that it does not escape the closing quote.
    EXPECT_EQ(quoteArgument("C:\\Programme\\M\xc3\xbcller Tools\\"), "\"C:\\Programme\\M\xc3\xbcller Tools\\\\\"");
    EXPECT_EQ(quoteArgument("--plain"), "--plain");
}

// Each parameter pairs the raw argument with its expected quoted form.
class CommandLineQuoting : public ::testing::TestWithParam<std::pair<std::wstring, std::wstring>> {};

TEST_P(CommandLineQuoting, QuotesSoThatWindowsParsingReadsOneArgument) {
    EXPECT_EQ(quoteCommandArgument(GetParam().first), GetParam().second);
}

// In a\"b the backslash before the quote becomes two and a third escapes the quote itself, giving
// "a\\\"b". Line breaks and vertical tabs call for quotes just as blanks do.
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

}  // namespace
