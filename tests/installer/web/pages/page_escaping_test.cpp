// The escapers that write a foreign value into a page: each place's value must come back to the
// browser as the same text and never end its attribute, string or script element.
#include "installer/web/pages/page_escaping.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageEscapingTest, AttributeValuesKeepEveryCharacter) {
    // The values are plain text, so an "&amp;" already in them is escaped once more and the
    // browser shows it as written. A raw carriage return would be turned into a line feed by the
    // HTML parser; as a reference it survives.
    const struct {
        std::string text, expected;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b'c", "a&quot;b&#39;c"},
        {"<x>&amp;", "&lt;x&gt;&amp;amp;"},
        {"line\nnext\r", "line&#10;next&#13;"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeHtmlAttribute(c.text), c.expected) << c.text;
}

TEST(PageEscapingTest, ConfirmationsBreakTheLineTheirScriptEscapeNames) {
    // In these literals "\\n" is a backslash followed by the letter n. That pair becomes one line
    // break, while a backslash at the very end has no partner and stays.
    const struct {
        std::string text;
        std::string attribute;
    } cases[] = {
        {"Not finished.\\nCancel anyway?", "Not finished.&#10;Cancel anyway?"},
        {"No break. Cancel \"now\"?", "No break. Cancel &quot;now&quot;?"},
        {"ends in a backslash\\", "ends in a backslash\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(confirmationAttribute(c.text), c.attribute) << c.text;
}

TEST(PageEscapingTest, ScriptStringsCannotEndTheStringOrTheScript) {
    // Both kinds of quote are escaped, so the result fits a string in either. An HTML parser looks
    // for "</script" without regard to script strings, hence the escaped brackets. U+2028 and
    // U+2029 count as line ends in JavaScript source, while other UTF-8 text passes unchanged.
    const struct {
        std::string text, expected;
    } cases[] = {
        {"Typical", "Typical"},
        {"it's", "it\\u0027s"},
        {"\"q\"", "\\u0022q\\u0022"},
        {"</script><b>&", "\\u003C/script\\u003E\\u003Cb\\u003E\\u0026"},
        {"back\\slash", "back\\\\slash"},
        {"a\nb\rc\td", "a\\nb\\rc\\u0009d"},
        {"sep\xe2\x80\xa8par\xe2\x80\xa9", "sep\\u2028par\\u2029"},
        {"Grüße", "Grüße"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeScriptString(c.text), c.expected) << c.text;
}

TEST(PageEscapingTest, UrlValuesArePercentEncoded) {
    // Encoding works on bytes: "ü" is C3 BC in UTF-8 and gives two escapes. A blank becomes "%20",
    // not the "+" of form data.
    EXPECT_EQ(urlEncode("quorl"), "quorl");
    EXPECT_EQ(urlEncode("a b&c='x'"), "a%20b%26c%3D%27x%27");
    EXPECT_EQ(urlEncode("ü"), "%C3%BC");
}

TEST(PageEscapingTest, OnlyWebAddressesBecomeLinks) {
    // The scheme is compared without regard to case. A leading blank is refused because browsers
    // skip it before they read the scheme, and a quote inside the address because it would end the
    // attribute.
    const struct {
        std::string url;
        bool linkable;
    } cases[] = {
        {"http://example.test/notes", true},
        {"HTTPS://example.test/", true},
        {"javascript:alert(1)", false},
        {" javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"http://x\" onmouseover=\"y", false},
        {"ftp://example.test/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLinkableUrl(c.url), c.linkable) << c.url;
}

}  // namespace
