// A page handler's exchange with the command loop, against a backend that gives stored answers:
// what the browser gets for each status, where "/" leads, how warnings and errors show, and
// that a locale from the browser cannot change the request it travels in.
#include "installer/web/pages/backend_answers.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <deque>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "system/error.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"

namespace {

// Answers with the texts it is given, in order, and keeps the requests; raises `error` when it
// has no answer left, as the transport does once the command loop has stopped.
class StoredAnswers : public PageBackend {
public:
    // The text is recorded before the queue is looked at, so a request that ends in the throw can
    // still be read from `requests`; the test of the browser's locale depends on that.
    std::string request(const std::string& text) override {
        requests.push_back(text);
        if (answers.empty()) throw error(kErrorSystem, kAgainLater, kStateStable, kSupportNone) << "no command loop";
        std::string answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::string> answers;
    std::vector<std::string> requests;
};

// `inside` goes in as ready XML without escaping. `attributes` stands directly behind the quote
// that closes the status, so it must bring its own leading blank, as " error_message=..." does.
std::string answerOf(const std::string& status, const std::string& inside = "", const std::string& attributes = "") {
    return "<?xml version=\"1.0\"?><zolvane status=\"" + status + "\"" + attributes + ">" + inside + "</zolvane>";
}

std::string currentPage(const std::string& id) { return answerOf("ok", "<page id=\"" + id + "\"/>"); }

class BackendAnswersTest : public InstallerRunFixture {
protected:
    // The tests read `reply()` from these objects after the handler has run on a PageCall, so the
    // call has to work on them directly and not on a copy.
    httpd::Request get_{"GET", std::nullopt, false, {}, ""};
    httpd::Request post_{"POST", std::nullopt, false, {}, "a=1"};
    StoredAnswers backend_;
};

TEST_F(BackendAnswersTest, CurrentPagePathFollowsTheCommandLoop) {
    // The last three cases fall back to the summary: an id with no page of its own, a status other
    // than "ok" even though "params" would lead to /cp.html, and a root element with the wrong
    // name.
    const struct {
        std::string answer;
        std::string path;
    } cases[] = {
        {currentPage("releases"), "/summary.html"},
        {currentPage("components"), "/select_components.html"},
        {currentPage("examine"), "/examine.html"},
        {currentPage("params"), "/cp.html"},
        {currentPage("installation"), "/install_progress.html"},
        {currentPage("update_components"), "/update_components.html"},
        {currentPage("elsewhere"), "/summary.html"},
        {answerOf("error", "<page id=\"params\"/>"), "/summary.html"},
        {"<other/>", "/summary.html"},
    };
    for (const auto& c : cases) {
        // The assignment replaces the whole queue, so an answer that one case leaves unused cannot
        // reach the next.
        backend_.answers = {c.answer};
        EXPECT_EQ(getCurrentPagePath(backend_), c.path) << c.answer;
    }
    // With the queue empty, `request()` throws, and the path must still come back as the summary
    // instead of the error passing through.
    backend_.answers.clear();
    EXPECT_EQ(getCurrentPagePath(backend_), "/summary.html");  // no command loop
}

TEST_F(BackendAnswersTest, PostAnsweredOkRedirectsToTheCurrentPageAndRendersNothing) {
    // Order matters here: the first answer goes to the form's request, the second to the question
    // about the current page that the redirect needs.
    backend_.answers = {answerOf("ok"), currentPage("installation")};
    PageCall call{post_, backend_};
    TiXmlDocument answer;
    ExchangeOutcome outcome;
    // For a POST the function passed last does the asking, so the text "unused" is not what goes
    // out first. A null result tells the page handler that the reply is already written and there
    // is nothing to render.
    EXPECT_EQ(handleBackendAnswer(call, answer, "unused", outcome,
                                  [](PageCall& page) { return page.backend.request("the form's request"); }),
              nullptr);
    EXPECT_EQ(outcome.status, "redirect");
    EXPECT_EQ(post_.reply(), "HTTP/1.1 303 See Other\r\nLocation: /install_progress.html\r\n\r\n");
    EXPECT_EQ(backend_.requests.front(), "the form's request");
}

TEST_F(BackendAnswersTest, BadValuesShowTheFieldsWarningFirstThenTheAnswersOwn) {
    // A refused form still brings a payload: `products` is the element the page is drawn from
    // again, while the `warning` beside it moves into the outcome's list.
    backend_.answers = {answerOf("bad_values", "<products/><warning>check the port</warning>")};
    PageCall call{post_, backend_};
    TiXmlDocument answer;
    ExchangeOutcome outcome;
    const TiXmlElement* payload = handleBackendAnswer(call, answer, "unused", outcome,
                                                      [](PageCall& page) { return page.backend.request("form"); });
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->ValueStr(), "products");
    EXPECT_EQ(outcome.warnings, (std::vector<std::string>{translate("web_bad_fields_values"), "check the port"}));
}

TEST_F(BackendAnswersTest, FaultyAnswersRaiseTheirText) {
    // The first two cases are errors the backend reports, without and with a text of its own. The
    // other three are not valid answers at all: a wrong root name, a root without a status, and
    // text with no root element.
    const struct {
        std::string answer;
        std::string text;
    } cases[] = {
        {answerOf("error"), "Unknown error occured in backend."},
        {answerOf("error", "", " error_message=\"disk full\""), "disk full"},
        {"<answer status=\"ok\"/>", translate("web_err_pl_responce_wrong_root")},
        {"<zolvane/>", translate("web_err_pl_responce_no_status")},
        {"not xml", translate("web_err_pl_responce_no_root")},
    };
    for (const auto& c : cases) {
        backend_.answers = {c.answer};
        PageCall call{get_, backend_};
        TiXmlDocument answer;
        ExchangeOutcome outcome;
        // The error is caught by hand because its text has to be compared. ADD_FAILURE reports a
        // case that raised nothing and lets the loop go on with the others.
        try {
            handleBackendAnswer(call, answer, "request", outcome);
            ADD_FAILURE() << "no error for " << c.answer;
        } catch (const error& failure) {
            // `text()` ends the message with a line break, which the table leaves out.
            EXPECT_EQ(failure.text(), c.text + "\n") << c.answer;
        }
    }
}

TEST_F(BackendAnswersTest, BadPageSendsTheBrowserToTheCurrentPage) {
    // Both answers name "examine", so the expected path is the same whichever of the two the
    // redirect is built from.
    backend_.answers = {answerOf("bad_page", "<page id=\"examine\"/>"), currentPage("examine")};
    PageCall call{get_, backend_};
    TiXmlDocument answer;
    ExchangeOutcome outcome;
    EXPECT_EQ(handleBackendAnswer(call, answer, "request", outcome), nullptr);
    EXPECT_EQ(get_.reply(), "HTTP/1.1 303 See Other\r\nLocation: /examine.html\r\n\r\n");
}

TEST_F(BackendAnswersTest, MessageBlocksShowAnErrorAloneOrEachWarning) {
    PageVariables variables;
    // Once there is an error text the warnings are dropped, so "ignored" must not show. The error
    // is written as text, with its angle brackets escaped.
    addMessageBlocks(variables, {"ignored"}, "failed <badly>");
    EXPECT_EQ(variables["error_message"], "\t<div class=\"msg-error\">failed &lt;badly&gt;\t</div>\n");

    PageVariables warnings;
    // Three warnings give two blocks, since the empty one is skipped. In the first, the line break
    // becomes a br element and the address a link; the last starts with blanks and a tag, and
    // keeps its markup.
    addMessageBlocks(warnings, {"line one\nsee https://example.com/x", "", "  <b>bold</b>"}, "");
    EXPECT_EQ(warnings["error_message"],
              "\t<div class=\"msg-warning\">line one<br />\nsee <a href=\"https://example.com/x\" "
              "target=\"_blank\">https://example.com/x</a>\t</div>\n"
              "\t<div class=\"msg-warning\">  <b>bold</b>\t</div>\n");
}

TEST_F(BackendAnswersTest, HtmlWarningsFromTheUpdateSourceKeepOnlyHarmlessMarkup) {
    // Permitted tags are written anew with lower-case names and lose their attributes, except for
    // a web address in `href`. Other tags vanish while their text stays, so the script case leaves
    // "alert(1)" as plain words. A link with a refused address remains as a bare "<a>". Entities
    // already present, such as "&#60;", are not escaped a second time, but a lone "&" or "<" is.
    const struct {
        std::string html;
        std::string safe;
    } cases[] = {
        {"<p>Read <a href=\"https://example.com/n?a=1&b=2\" onclick=\"x()\">notes</a></p>",
         "<p>Read <a href=\"https://example.com/n?a=1&amp;b=2\" target=\"_blank\" rel=\"noopener noreferrer\">notes</a></p>"},
        {"<ul><li><EM>one</EM><br/></li></ul>", "<ul><li><em>one</em><br></li></ul>"},
        {"<script>alert(1)</script>", "alert(1)"},
        {"<img src=x onerror=alert(1)>", ""},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href='http://example.com/\"onmouseover=x'>x</a>", "<a>x</a>"},
        {"<b style=\"x\">1 < 2 & 3 > 2 &amp; &#60;</b>", "<b>1 &lt; 2 &amp; 3 &gt; 2 &amp; &#60;</b>"},
        {"<p>unclosed <", "<p>unclosed &lt;"},
    };
    for (const auto& c : cases) EXPECT_EQ(safeWarningHtml(c.html), c.safe) << c.html;
}

TEST_F(BackendAnswersTest, LocaleChangesOnlyWhenTheCommandLoopAcceptsIt) {
    const struct {
        std::deque<std::string> answers;
        const char* locale;
    } cases[] = {
        {{"<zolvane status=\"error\" error_message=\"background installation task in progress\"/>"}, "en_US"},
        {{}, "en_US"},  // no command loop
        {{answerOf("ok")}, "ko_KR"},
    };
    for (const auto& c : cases) {
        // The locale belongs to the whole process, so each case sets its starting point again;
        // otherwise an accepted change would carry over into the next case.
        Messages::setLocale("en_US");
        backend_.answers = c.answers;
        sendSetLocale(backend_, "ko_KR");
        // `rfind` with position 0 only tests whether the locale starts with the expected name. The
        // full value also carries an encoding, as in "ja_JP.UTF-8".
        EXPECT_EQ(Messages::getLocale().rfind(c.locale, 0), 0u) << Messages::getLocale();
    }
}

TEST_F(BackendAnswersTest, LocaleFromTheBrowserCannotChangeTheRequestDocument) {
    // Pasted unescaped into a `name` attribute, this value would close the locale element, add a
    // second command "exit" and open another locale, so the counts below would both be 2 instead
    // of 1.
    const std::string hostile = "de_DE\"/><command value=\"exit\"/><locale name=\"x";
    sendSetLocale(backend_, hostile);  // no command loop: ignored
    ASSERT_EQ(backend_.requests.size(), 1u);
    TiXmlDocument request;
    // The request is parsed back instead of searched as text, because what counts is the document
    // its reader will see, however the quotes are escaped.
    request.Parse(backend_.requests.front().c_str());
    const TiXmlElement* root = request.RootElement();
    ASSERT_NE(root, nullptr);
    int commands = 0, locales = 0;
    for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        commands += child->ValueStr() == "command";
        locales += child->ValueStr() == "locale";
    }
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(locales, 1);
    EXPECT_STREQ(root->FirstChildElement("command")->Attribute("value"), "set_locale");
    // The whole string comes back as one attribute value, so it was escaped and not cut short or
    // rejected.
    EXPECT_EQ(root->FirstChildElement("locale")->Attribute("name"), hostile);

    backend_.answers = {answerOf("ok")};
    sendSetLocale(backend_, "ja_JP");
    EXPECT_EQ(Messages::getLocale(), "ja_JP.UTF-8");
}

}  // namespace
