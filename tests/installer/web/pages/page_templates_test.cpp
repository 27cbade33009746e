// The template language of the pages and the texts handlers prepare for them.
#include "installer/web/pages/page_templates.h"

#include <gtest/gtest.h>

#include <string>

#include "httpd/http_request.h"
#include "messages/messages.h"
#include "system/log.h"
#include "tests/installer/installer_fixture.h"

namespace {

// Checks the template renderer and the helpers that prepare text for it, mostly by comparing whole
// results with exact strings. Template cases go through render(), which gives each one a request
// of its own, so nothing carries over from one case to the next. The overflow test fills a request
// itself instead, and the escaping, link and language tests call their helpers directly.
class PageTemplatesTest : public InstallerRunFixture {
protected:
    std::string render(const std::string& text, PageVariables variables = {}) {
        httpd::Request request("GET", std::nullopt, false, {}, "");
        // The request starts with an empty reply, so the count returned must equal the whole reply
        // size. With earlier output in the buffer the two would differ.
        const std::size_t written = send_html_chunk(request, text, variables);
        EXPECT_EQ(written, request.reply().size());
        return request.reply();
    }
};

TEST_F(PageTemplatesTest, TagsVariablesAndSections) {
    // Both sides of the length limit for a tag name: 128 characters are still looked up, 129 leave
    // the tag in the output as plain text. The leading @ does not count towards the 128.
    const std::string name128(128, 'n');
    const std::string name129(129, 'n');
    // Text that is not a well-formed tag stays as it is, whereas an unknown message key is shown
    // with a suffix. In "{#a}A{/b}C{/a}D" with a set to yes, the stray {/b} disappears without
    // closing a, so A, C and D all come out.
    const struct {
        std::string text;
        PageVariables variables;
        std::string expected;
    } cases[] = {
        {"a{@x}b", {{"x", "<i>"}}, "a<i>b"},  // variables go in unescaped
        {"{web_login}", {}, "Login"},
        {"{no_such_key}", {}, "no_such_key_(non_localized)"},
        {"{ x}{}", {}, "{ x}{}"},
        {"{name more}", {}, "{name more}"},
        {"{@" + name128 + "}", {{name128, "v"}}, "v"},
        {"{@" + name129 + "}", {}, "{@" + name129 + "}"},
        {"{#x}A{/x}", {{"x", "yes"}}, "A"},
        {"{#x}A{/x}", {{"x", "1"}}, "A"},
        {"{#x}A{/x}", {{"x", "0"}}, ""},
        {"{#x}A{/x}", {{"x", "false"}}, ""},
        {"{#x}A{/x}", {{"x", "no"}}, ""},
        {"{#x}A{/x}", {{"x", ""}}, ""},
        {"{#x}A{/x}", {}, ""},
        {"{^x}A{/x}", {}, "A"},
        {"{^x}A{/x}", {{"x", "yes"}}, ""},
        {"{#a}{#b}B{/b}{/a}", {{"a", "no"}, {"b", "yes"}}, ""},
        {"{#a}A{/b}C{/a}D", {{"a", "yes"}}, "ACD"},
        {"{!comment with } and {x}!}{web_login}", {}, "Login"},
        {"before{!unclosed", {}, "before"},
        {"{unterminated", {}, "{unterminated"},
    };
    // The names of 128 and 129 characters would swamp a failure message, hence the cut to 40.
    for (const auto& c : cases) EXPECT_EQ(render(c.text, c.variables), c.expected) << c.text.substr(0, 40);
}

TEST_F(PageTemplatesTest, MalformedTemplatesAreLoggedNotShown) {
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    PageVariables variables;
    // One template sets off all four messages. The blank ends the first tag's name early, so
    // 'name' is what gets logged; {/b} arrives while a is open; a is never closed, which leaves
    // the stack filled at the end. The missing variable is reported although it stands inside the
    // section of the unset a.
    render("{name more}{#a}{/b}{@missing}", variables);
    const std::string log = capture.readFromStart();
    EXPECT_NE(log.find("skipped what looks like a tag, but does not conform to constraints: 'name'"), std::string::npos);
    EXPECT_NE(log.find("invalid bracket sequence: expecting 'a', got 'b'"), std::string::npos);
    EXPECT_NE(log.find("unresolved tag reference: '@missing'"), std::string::npos);
    EXPECT_NE(log.find("conditions stack in invalid state upon completion"), std::string::npos);
}

TEST_F(PageTemplatesTest, OutputStopsAtTheEndOfTheReplyBuffer) {
    httpd::Request request("GET", std::nullopt, false, {}, "");
    // Leaves room for exactly two bytes, so of "abcdef" only "ab" fits. The result counts the
    // bytes written, not those offered.
    request.write(std::string(httpd::Request::kReplyBufferSize - 2, 'h'));
    PageVariables variables;
    EXPECT_EQ(send_html_chunk(request, "abcdef", variables), 2u);
    EXPECT_EQ(request.reply().substr(request.reply().size() - 2), "ab");
}

TEST_F(PageTemplatesTest, EscapeHtmlEscapesAndBreaksLines) {
    // A valid character reference is kept, but the ampersand of a malformed one is escaped. The
    // order of line-end characters matters: "\r\n" gives two breaks, "\n\r" only one. A reference
    // to a line feed becomes a break too, and UTF-8 bytes pass unchanged.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;"},
        {"&#x41; &#xZZ;", "&#x41; &amp;#xZZ;"},
        {"one\ntwo", "one<br/>\ntwo"},
        {"one\r\ntwo", "one<br/>\n<br/>\ntwo"},
        {"one\n\rtwo", "one<br/>\ntwo"},
        {"tab\there", "tab&#x09;here"},
        {"Quorl 1.0 \xC3\xBC", "Quorl 1.0 \xC3\xBC"},
        {"kept&#x0A;break", "kept<br/>\nbreak"},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeHtml(c.text), c.expected) << c.text;
}

TEST_F(PageTemplatesTest, LinkifyMakesLinksOfWebAddressesOnly) {
    // The query string belongs to the link; the blank after it ends the address.
    EXPECT_EQ(linkifyUrls("see https://example.com/a?b=1 and more"),
              "see <a href=\"https://example.com/a?b=1\" target=\"_blank\">https://example.com/a?b=1</a> and more");
    EXPECT_EQ(linkifyUrls("ftp://example.com plain"), "ftp://example.com plain");
}

TEST_F(PageTemplatesTest, LanguageSelectorSelectsTheCurrentLanguage) {
    // The option values carry no encoding, so "de_DE.UTF-8" has to select the plain "de_DE".
    Messages::setLocale("de_DE.UTF-8");
    const std::string selector = makeLanguageSelector(true);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(selector.rfind("<select name=\"login_locale\" onChange=\"submit()\">\n", 0), 0u) << selector;
    EXPECT_NE(selector.find("        <option value=\"de_DE\" selected>"), std::string::npos) << selector;
    EXPECT_NE(selector.find("        <option value=\"en_US\">"), std::string::npos) << selector;
    // Four blanks and the nine characters of the closing tag make 13, so not even a line end may
    // follow it.
    EXPECT_EQ(selector.substr(selector.size() - 13), "    </select>");
    Messages::setLocale("en_US");
    EXPECT_NE(makeLanguageSelector(false).find("<option value=\"en_US\" selected>"), std::string::npos);
    EXPECT_EQ(makeLanguageSelector(false).find("onChange"), std::string::npos);
}

}  // namespace
