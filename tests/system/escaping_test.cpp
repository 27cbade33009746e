/*
 * Checks escaping for four targets: a C string literal, a string in a page script, a log line and
 * HTML. The rules are not interchangeable: a line feed becomes \x0a in the literal, a break tag
 * plus \n in the script, a visible \n in the log and a break tag in HTML.
 */
#include "system/escaping.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Escaping, QuoteCStringEscapesBackslashQuoteAndNonPrintableBytes) {
    EXPECT_EQ(quoteCString("a\tb"), "\"a\\x09b\"");
    EXPECT_EQ(quoteCString("say \"x\" \\ y"), "\"say \\\"x\\\" \\\\ y\"");
    // Each byte outside printable ASCII is escaped on its own, so one accented letter gives two
    // escapes; the other escapers keep it as UTF-8.
    EXPECT_EQ(quoteCString("\xc3\xa9\x7f\n"), "\"\\xc3\\xa9\\x7f\\x0a\"");
    EXPECT_EQ(quoteCString(""), "\"\"");
}

struct JsCase {
    std::string text;
    std::string quoted;
};

class TextToJsString : public ::testing::TestWithParam<JsCase> {};

TEST_P(TextToJsString, EscapesForAPageScript) { EXPECT_EQ(toJsString(GetParam().text), GetParam().quoted); }

// Markup characters become entities and the result is then escaped for the script. Carriage
// returns and other control characters without a short escape are dropped.
INSTANTIATE_TEST_SUITE_P(Texts, TextToJsString,
                         ::testing::Values(JsCase{"a<b", "\"a&lt;b\""}, JsCase{"a>b", "\"a&gt;b\""},
                                           JsCase{"\"&'", "\"&quot;&amp;&apos;\""}, JsCase{"a/b\\c", "\"a\\/b\\\\c\""},
                                           JsCase{"t\tf\f", "\"t\\tf\\f\""}, JsCase{"l1\nl2", "\"l1<br>\\nl2\""},
                                           JsCase{"cr\r\x01x", "\"crx\""}, JsCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
                                           JsCase{"", "\"\""}));

TEST(Escaping, TextForTheLogKeepsToOneLineAndShowsControlCharacters) {
    // The string with a null byte needs its explicit length, or it would end after the first
    // letter. Both \xc2\x9b and \xc2\xa0 start with the same byte, but only the first is a control
    // character. Backslashes are not doubled, which keeps paths readable.
    const struct {
        std::string text;
        std::string logged;
        bool control;
    } cases[] = {
        {"x\r\n[2026-01-01 00:00:00] forged", "x\\r\\n[2026-01-01 00:00:00] forged", true},
        {std::string("a\0b", 3), "a\\x00b", true},
        {"\x1b[31mred\t", "\\x1b[31mred\\x09", true},
        {"del\x7f", "del\\x7f", true},
        {"csi\xc2\x9b" "2J", "csi\\xc2\\x9b2J", true},  // C1 in UTF-8
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0", false},
        {"C:\\dir\\file", "C:\\dir\\file", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeForLog(c.text), c.logged) << c.logged;
        EXPECT_EQ(holdsControlCharacter(c.text), c.control) << c.logged;
    }
}

// If the breaks were inserted first, their own angle brackets would be escaped too. A carriage
// return with its line feed gives a single break.
TEST(Escaping, TextToHtmlEscapesMarkupBeforeBreakingLines) {
    EXPECT_EQ(textToHtml("<script>alert('x & \"y\"')</script>\r\nnext"),
              "&lt;script&gt;alert(&#39;x &amp; &quot;y&quot;&#39;)&lt;/script&gt;<br />\nnext");
    EXPECT_EQ(textToHtml("a\n\nb"), "a<br />\n<br />\nb");
}

}  // namespace
