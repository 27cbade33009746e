// The settings page: a field per setting type, every foreign text escaped so that a value comes
// back as it was, no password sent to the browser, and the form read back into
// "set_component_params".
#include "installer/web/pages/settings_page.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

#include "httpd/http_request.h"
#include "system/tinybind.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/page_call.h"

namespace {

using testsupport::answer;

constexpr const char* kHostile = "&quot;'&gt;&lt;img src=x onerror=window.pwned=1&gt;&lt;/script&gt;";

class SettingsPageTest : public InstallerRunFixture {
protected:
    // The settings answer for one product whose component holds `settings`.
    static std::string settingsAnswer(const std::string& settings, const std::string& status = "ok") {
        return answer(status,
                      "<products><product id=\"quorl\" name=\"Quorl\"><components>"
                      "<component id=\"core\" description=\"Core\"><settings>" +
                          settings + "</settings></component></components></product></products>");
    }

    // The page for one product whose component holds `settings`.
    std::string page(const std::string& settings, const std::string& status = "ok") {
        browser.backend.answers = {settingsAnswer(settings, status)};
        return browser.get(&handleSettingsPage);
    }

    // The request the POST of `form` sends, the settings in force being `settings`.
    std::string posted(const std::string& form, const std::string& settings = "") {
        browser.backend.answers = {settingsAnswer(settings), answer("bad_values", "")};
        browser.post(&handleSettingsPage, form);
        return browser.backend.requests.back();
    }

    testsupport::PageCaller browser;
};

TEST_F(SettingsPageTest, FieldsFollowTheSettingType) {
    const struct {
        const char* setting;
        const char* field;
        bool listed;
    } cases[] = {
        {"<setting id=\"port\" type=\"integer\" value=\"8880\"><name>Port</name></setting>",
         "<input type=\"text\" class=\"input-text\" name=\"quorl_port\" id=\"quorl_port\" value=\"8880\">", true},
        {"<setting id=\"admin_password\" type=\"password\" value=\"\"/>",
         "<input type=\"password\" class=\"input-text\" name=\"quorl_admin_password\"", true},
        {"<setting id=\"use_ssl\" type=\"boolean\" value=\"true\"/>",
         "value=\"true\" checked><input type=\"hidden\" name=\"quorl_use_ssl\" value=\"false\">", true},
        {"<setting id=\"ip\" type=\"local-ip\" value=\"b\"><choice id=\"a\"><name>A</name></choice>"
         "<choice id=\"b\"><name>B</name></choice></setting>",
         "<option value=\"b\" selected>B</option>", true},
        {"<setting id=\"note\" type=\"static-text\" value=\"Read me\"/>", "<span class=\"param\">Read me</span>",
         false},
        {"<setting id=\"inner\" type=\"internal\" value=\"x\"/>", "", true},
    };
    for (const auto& c : cases) {
        const std::string html = page(c.setting);
        EXPECT_NE(html.find(c.field), std::string::npos) << c.setting << "\n" << html;
        const bool listed = html.find("name=\"quorl_parameters\" value=\"\"") == std::string::npos;
        EXPECT_EQ(listed, c.listed) << c.setting;
    }
}

TEST_F(SettingsPageTest, ForeignTextsAreEscapedAndValuesComeBackWhole) {
    const std::string html = page(std::string("<setting id=\"s\" type=\"string\" value=\"") + kHostile +
                                  "\"><name>" + kHostile + "</name><error>" + kHostile +
                                  "</error></setting><setting id=\"m\" type=\"string\" value=\"a&#10;&quot;b\"/>"
                                  "<setting id=\"e\" type=\"enum\" value=\"x\"><choice id=\"x\"><name>" +
                                  kHostile + "</name></choice></setting>",
                                  "bad_values");
    EXPECT_EQ(html.find("<img src=x"), std::string::npos) << html;
    EXPECT_EQ(html.find("pwned=1></script>"), std::string::npos) << html;
    EXPECT_NE(html.find("value=\"&quot;&#39;&gt;&lt;img src=x"), std::string::npos) << html;
    EXPECT_NE(html.find("label form-error"), std::string::npos);
    // A value of several lines goes into a text area, which keeps its line feed.
    EXPECT_NE(html.find(">a&#10;&quot;b</textarea>"), std::string::npos) << html;
}

TEST_F(SettingsPageTest, NestedSettingsAreListedAndSwitchedByTheirBoolean) {
    const std::string html = page(
        "<setting id=\"use_ssl\" type=\"boolean\" value=\"false\"><settings><setting id=\"cert\" type=\"path\" "
        "value=\"\"/><group><setting id=\"key\" type=\"path\" value=\"\"/></group></settings></setting>");
    EXPECT_NE(html.find("value=\"use_ssl cert key \""), std::string::npos) << html;
    EXPECT_NE(html.find("getElementById('quorl_cert')"), std::string::npos);
    EXPECT_NE(html.find("getElementById('quorl_key')"), std::string::npos);
    EXPECT_NE(html.find("handleClick_quorl_use_ssl(document.getElementById('quorl_use_ssl'));"), std::string::npos);
}

TEST_F(SettingsPageTest, TheFormIsPostedWithEveryListedSetting) {
    const struct {
        std::string form;
        std::string expected;
    } cases[] = {
        // A cleared box posts only its hidden "false"; a ticked one posts "true" first.
        {"product_list=quorl+&quorl_parameters=use_ssl+port+&quorl_use_ssl=false&quorl_port=8880",
         "<setting id=\"use_ssl\" value=\"false\" /><setting id=\"port\" value=\"8880\" />"},
        {"product_list=quorl&quorl_parameters=use_ssl&quorl_use_ssl=true&quorl_use_ssl=false",
         "<setting id=\"use_ssl\" value=\"true\" />"},
        {"product_list=quorl&quorl_parameters=empty", "<setting id=\"empty\" value=\"\" />"},
        {"product_list=quorl&quorl_parameters=v&quorl_v=%22%3C%0Aend", "&quot;&lt;&#x0A;end"},
        // A text area's line breaks come as CR LF: the value goes back with its line feeds.
        {"product_list=quorl&quorl_parameters=v&quorl_v=a%0D%0Ab", "value=\"a&#x0A;b\""},
    };
    for (const auto& c : cases) {
        browser.backend.requests.clear();
        EXPECT_NE(posted(c.form).find(c.expected), std::string::npos) << c.form << "\n"
                                                                      << browser.backend.requests.back();
    }
}

TEST_F(SettingsPageTest, APasswordNeverGoesToTheBrowserAndAnEmptyFieldKeepsIt) {
    // A default the server made, or a value typed and refused: neither is in the page.
    const std::string inForce =
        "<setting id=\"stats_password\" type=\"password\" value=\"Gen3rated-Secret\"><error>Too simple</error>"
        "</setting><setting id=\"note\" type=\"string\" value=\"\"/>";
    const std::string html = page(inForce, "bad_values");
    EXPECT_EQ(html.find("Gen3rated-Secret"), std::string::npos) << html;
    EXPECT_NE(html.find("name=\"quorl_stats_password\" id=\"quorl_stats_password\" value=\"\""), std::string::npos)
        << html;
    EXPECT_NE(html.find("Too simple"), std::string::npos);

    const struct {
        std::string form;
        std::string expected;
    } cases[] = {
        {"product_list=quorl&quorl_parameters=stats_password+note&quorl_stats_password=&quorl_note=",
         "<setting id=\"stats_password\" value=\"Gen3rated-Secret\" /><setting id=\"note\" value=\"\" />"},
        {"product_list=quorl&quorl_parameters=stats_password&quorl_stats_password=Typed-Pa55",
         "<setting id=\"stats_password\" value=\"Typed-Pa55\" />"},
        // A field the browser did not post (its box cleared) is as one left empty.
        {"product_list=quorl&quorl_parameters=stats_password",
         "<setting id=\"stats_password\" value=\"Gen3rated-Secret\" />"},
    };
    for (const auto& c : cases) {
        browser.backend.requests.clear();
        const std::string request = posted(c.form, inForce);
        EXPECT_NE(request.find("set_component_params"), std::string::npos) << request;
        EXPECT_NE(request.find(c.expected), std::string::npos) << c.form << "\n" << request;
    }
}

TEST_F(SettingsPageTest, AProductWithoutNameIsAnInternalError) {
    browser.backend.answers = {answer("ok", "<products><product id=\"quorl\"/></products>")};
    const std::string page = browser.get(&handleSettingsPage);
    EXPECT_NE(page.find("<div class=\"msg-error\">Internal error occured"), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"/summary.html\""), std::string::npos) << "a way back: " << page;
}

}  // namespace
