// The preferences page: its form from "get_preferences", its request from a POST, a locked
// source that stays as it is, the password field, and every shown value escaped.
#include "installer/web/pages/preferences_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/installer/installer_fixture.h"
#include "tests/support/page_call.h"

namespace {

using testsupport::answer;

// A locked mirror source and a proxy login. Unescaped, the password reads s"cret<, so it holds
// characters that must be escaped again wherever it is written as an attribute.
constexpr const char* kStored =
    "<preferences><source type=\"mirror\" locked=\"true\"><mirror src=\"http://mirror.test/q\"/>"
    "<source path=\"\"/><target path=\"C:\\dl\"/></source><proxy use=\"true\" host=\"proxy.test\" port=\"3128\">"
    "<auth use=\"true\" user=\"me\" password=\"s&quot;cret&lt;\"/></proxy></preferences>";

// Each test queues the backend's answers before it calls the page, then examines the returned page
// or the requests the backend recorded.
class PreferencesPageTest : public InstallerRunFixture {
protected:
    testsupport::PageCaller browser;
};

TEST_F(PreferencesPageTest, TheSavedPasswordNeverReachesThePage) {
    browser.backend.answers = {answer("ok", kStored)};
    const std::string page = browser.get(&showPreferencesPage);
    EXPECT_NE(page.find("<input type=\"password\" class=\"input-text\" name=\"proxy_pwd\" value=\"\""),
              std::string::npos)
        << page;
    // These four letters are the same in the raw and the escaped password, so one search finds
    // either form.
    EXPECT_EQ(page.find("cret"), std::string::npos) << page;
    // A locked source still shows its address, but in a disabled field, which a browser does not
    // send back.
    EXPECT_NE(page.find("name=\"mirror_url\" value=\"http://mirror.test/q\" required disabled"), std::string::npos);
    EXPECT_NE(page.find("<option value=\"mirror\" selected>"), std::string::npos);
    EXPECT_NE(page.find("id=\"source_locked_note\""), std::string::npos);
}

TEST_F(PreferencesPageTest, AnEmptyPasswordFieldKeepsTheSavedPassword) {
    // For the empty field, the stored password must come back in the request escaped exactly once:
    // neither raw nor with its ampersands escaped a second time.
    const struct {
        std::string posted;
        std::string saved;
    } cases[] = {
        {"", "s&quot;cret&lt;"},
        {"n3w", "password=\"n3w\""},
    };
    for (const auto& c : cases) {
        // A new caller for each case, so that request 1 below is this case's save and not one from
        // the case before.
        testsupport::PageCaller caller;
        caller.backend.answers = {answer("ok", kStored), answer("ok", ""), answer("ok", "<page id=\"releases\"/>")};
        caller.post(&showPreferencesPage, "use_proxy=true&proxy_host=proxy.test&proxy_port=3128&proxy_auth=true&"
                                          "proxy_user=me&proxy_pwd=" + c.posted);
        // Stops the test here if no save was sent; at(1) would otherwise throw. Request 0 reads
        // the stored preferences, request 1 saves them.
        ASSERT_GE(caller.backend.requests.size(), 2u);
        EXPECT_NE(caller.backend.requests.at(1).find(c.saved), std::string::npos) << caller.backend.requests.at(1);
    }
}

TEST_F(PreferencesPageTest, ALockedSourceIsSavedAsItWasReported) {
    // The disabled source fields are not posted; a forged one changes nothing either.
    browser.backend.answers = {answer("ok", kStored), answer("ok", ""), answer("ok", "<page id=\"releases\"/>")};
    // The source type and path are forged here, while the target directory is not covered by the
    // lock. After decoding, the directory is " C:\new " and the password " p w ", each with a
    // blank at both ends.
    const std::string reply = browser.post(
        &showPreferencesPage, "srctype=local&source_path=%2Ftmp%2Fx&target_path=+C%3A%5Cnew+&use_proxy=true&"
                              "proxy_host=proxy.test&proxy_port=3128&proxy_auth=true&proxy_user=me&proxy_pwd=+p+w+");
    EXPECT_NE(reply.find("303 See Other"), std::string::npos) << reply;
    const std::string& request = browser.backend.requests.at(1);
    // The mirror and the empty path come from the stored answer, not from the form. The target is
    // the posted one with its outer blanks removed.
    EXPECT_NE(request.find("<source type=\"mirror\"><mirror src=\"http://mirror.test/q\" /><source path=\"\" />"
                           "<target path=\"C:\\new\" />"),
              std::string::npos)
        << request;
    // Blanks can be part of a password, so unlike the directory it is saved untrimmed.
    EXPECT_NE(request.find("password=\" p w \""), std::string::npos) << request;
    // The stored preferences report no ports, so the save must not make up an element for them.
    EXPECT_EQ(request.find("<ports"), std::string::npos);
}

TEST_F(PreferencesPageTest, RefusedValuesAreMarkedWithTheirTextEscaped) {
    // The second answer refuses the save and places an error element inside each refused field.
    // The one for the proxy login is empty.
    browser.backend.answers = {
        answer("ok", "<preferences><source type=\"quorl\"/></preferences>"),
        answer("bad_values",
               "<preferences><source type=\"quorl\"><target path=\"&lt;x&gt;\"><error>no &lt;b&gt;such</error>"
               "</target></source><proxy use=\"true\" host=\"h\" port=\"&quot;80\"><auth use=\"true\" user=\"u\">"
               "<error/></auth></proxy></preferences>")};
    const std::string page = browser.post(&showPreferencesPage, "target_path=x");
    EXPECT_NE(page.find("<div class=\"label form-error\"><span class=\"field-name\">Directory"), std::string::npos)
        << page;
    EXPECT_NE(page.find("<div class=\"form-error-description\">no &lt;b&gt;such</div>"), std::string::npos);
    // The form shows the value from the refusal, not the posted "x".
    EXPECT_NE(page.find("name=\"target_path\" value=\"&lt;x&gt;\""), std::string::npos);
    EXPECT_NE(page.find("name=\"proxy_port\" value=\"&quot;80\""), std::string::npos);
    EXPECT_EQ(page.find("<b>such"), std::string::npos);
    // An error without text still marks its field, with an empty description.
    EXPECT_NE(page.find("<div class=\"form-error-description\"></div>"), std::string::npos);
}

TEST_F(PreferencesPageTest, AnAnswerWithoutPreferencesDisablesTheSave) {
    // This answer carries no preferences to fill the form with, so the page is shown with its save
    // button switched off.
    browser.backend.answers = {answer("start_self_upgrade", "")};
    const std::string page = browser.get(&showPreferencesPage);
    EXPECT_NE(page.find("<button type=\"submit\" disabled>"), std::string::npos) << page;
}

}  // namespace
