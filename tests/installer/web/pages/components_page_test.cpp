// The component pages: the tree as script data, the dependency lists, and the selection a POST
// sends.
#include "installer/web/pages/components_page.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

#include "system/tinybind.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/page_call.h"

namespace {

using testsupport::answer;

// One product with each kind of node: a plain group, a set of alternatives, and a `note` that is
// neither. Several attributes are left out on purpose of the defaults, such as `installed` on
// "bind", and one description holds escaped angle brackets.
constexpr const char* kTree =
    "<products><product id=\"quorl\" name=\"Quorl\" uninstall_support=\"true\"><components>"
    "<group name=\"mail\" description=\"Mail\"><component id=\"smtp\" description=\"SMTP &lt;server&gt;\" "
    "action=\"up2date\" installed=\"true\" uninstall_support=\"true\"/></group>"
    "<alternative_components name=\"dns\" description=\"Name server\" selected=\"true\">"
    "<component id=\"bind\" description=\"BIND\" action=\"install\" markedForInstall=\"true\"/></alternative_components>"
    "<note/></components></product></products>";

class ComponentsPageTest : public InstallerRunFixture {
protected:
    testsupport::PageCaller browser;
};

TEST_F(ComponentsPageTest, TheTreeBecomesScriptData) {
    TiXmlDocument document;
    tinybind::parseText(document, kTree);
    // Flags missing in the XML come out as false, for example `required` on both components. The
    // parser turns "&lt;server&gt;" into real brackets and the script data escapes them again. The
    // `note` element leaves no trace.
    EXPECT_EQ(productToJs(*document.RootElement()->FirstChildElement("product")),
              "\"quorl\": {\n name: \"Quorl\",\n uninstall: true,\n components: [\n"
              "  { type: 'group', id: \"mail\", name: \"Mail\", components: [\n"
              "    { type: 'component', id: \"smtp\", name: \"SMTP &lt;server&gt;\", action: \"up2date\", "
              "installed: true, required: false, uninstallSupport: true, markedForInstall: false, "
              "markedForRemove: false}  ]\n  },\n"
              "   { type: 'radiogroup', id: \"dns\", name: \"Name server\", selected: true, components: [\n"
              "    { type: 'component', id: \"bind\", name: \"BIND\", action: \"install\", installed: false, "
              "required: false, uninstallSupport: false, markedForInstall: true, markedForRemove: false}  ]\n   }"
              " ]\n}\n");
}

TEST_F(ComponentsPageTest, ModesDifferInCommandAndSwitches) {
    // Updating and adding send the same command, so the two switches alone tell the page's script
    // which of them it serves. Each expected text spans two lines of the page, indentation
    // included, so both the order and the spacing of the switches count.
    const struct {
        PageHandler handler;
        const char* command;
        const char* switches;
    } cases[] = {
        {&handleSelectComponentsPage, "get_components_list",
         "var updateComponentsByDefault = true;\n        var updateComponentsMode = false;"},
        {&handleUpdateComponentsPage, "get_components_for_update",
         "var updateComponentsByDefault = true;\n        var updateComponentsMode = true;"},
        {&handleAddComponentsPage, "get_components_for_update",
         "var updateComponentsByDefault = false;\n        var updateComponentsMode = false;"},
    };
    for (const auto& c : cases) {
        // A new caller for each case keeps `asked()` from finding a command that an earlier case
        // sent, and gives the clear link a token of its own to match.
        testsupport::PageCaller caller;
        caller.backend.answers = {answer("ok", kTree)};
        const std::string page = caller.get(c.handler);
        EXPECT_TRUE(caller.backend.asked(c.command)) << c.command;
        EXPECT_NE(page.find(c.switches), std::string::npos) << c.command;
        EXPECT_NE(page.find("href=\"clear.html?csrf_token=" + caller.token() + "\""), std::string::npos);
    }
}

TEST_F(ComponentsPageTest, DependencyListsAreTextAndOnlyThoseGivenShow) {
    // A "warning" status still draws the page. The conflict entry's description is an image tag
    // once the XML is parsed, and the install entry's description is empty.
    browser.backend.answers = {answer(
        "warning", std::string(kTree) + "<dependencies_info><component description=\"&lt;img src=x&gt;\" type=\"conflict\"/>"
                                        "<component description=\"\" type=\"install\"/></dependencies_info>")};
    const std::string page = browser.get(&handleSelectComponentsPage);
    // The description must reach the page escaped again; the check after this one makes sure that
    // no copy of it slips in as a real tag.
    EXPECT_NE(page.find("<b>&lt;img src=x&gt;</b>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("web_components_deps_intro1"), std::string::npos);
}

TEST_F(ComponentsPageTest, ThePostSendsTheChosenStates) {
    // The first answer accepts the form, the second names the page that follows: "params" leads to
    // /cp.html.
    browser.backend.answers = {answer("ok", ""), answer("ok", "<page id=\"params\"/>")};
    // "+" is a blank in form data, so `quorl_components` lists three ids, and the state of each is
    // read from the field named after product and id. The empty state of "dns" produces no
    // component element, and `force_old_patch_mark` by itself gives confirm="false".
    const std::string reply = browser.post(
        &handleSelectComponentsPage,
        "force_old_patch_mark=true&product_list=quorl&quorl_components=smtp+bind+dns&quorl_smtp=remove&quorl_bind=install"
        "&quorl_dns=");
    EXPECT_NE(reply.find("Location: /cp.html"), std::string::npos);
    // The first request is the form's own. It is compared as literal text, so the order of the
    // elements and the blank before "/>" count too.
    EXPECT_NE(browser.backend.requests.front().find(
                  "<reinstall_old_patch confirm=\"false\" /><products><product id=\"quorl\"><components>"
                  "<component id=\"smtp\" state=\"remove\" /><component id=\"bind\" state=\"install\" />"
                  "</components></product></products>"),
              std::string::npos)
        << browser.backend.requests.front();
}

TEST_F(ComponentsPageTest, ARefusedPostShowsThePageAgainUnderTheRefusal) {
    // The refusal uses up the first answer; the second serves the new question for the tree, which
    // the page needs because the refused POST brought none.
    browser.backend.answers = {"<zolvane status=\"error\" error_message=\"dependency &lt;missing&gt;\"/>",
                               answer("ok", kTree)};
    const std::string reply =
        browser.post(&handleSelectComponentsPage, "product_list=quorl&quorl_components=bind&quorl_bind=install");
    // Exactly two requests: the form and the new list. A question about the current page would be
    // a third and would mean that the handler tried to redirect.
    ASSERT_EQ(browser.backend.requests.size(), 2u);
    EXPECT_TRUE(browser.backend.requests.back().find("get_components_list") != std::string::npos);
    EXPECT_NE(reply.find("<div class=\"msg-error\">dependency &lt;missing&gt;"), std::string::npos) << reply;
    EXPECT_NE(reply.find("name: \"BIND\""), std::string::npos) << "the tree as it stands: " << reply;
    // The ">" straight after the blank shows that the button carries no further attribute, such as
    // one that disables it.
    EXPECT_NE(reply.find("id=\"continue_button\" >"), std::string::npos) << "a new choice can be posted: " << reply;
}

TEST_F(ComponentsPageTest, ConfirmationsOfTheCancelLinkBreakTheirLine) {
    browser.backend.answers = {answer("ok", kTree)};
    const std::string reply = browser.get(&handleSelectComponentsPage);
    // "&#10;" is a line break inside an attribute. The second check looks for the two characters
    // backslash and "n", which must not be left over from the message text.
    EXPECT_NE(reply.find("not finished.&#10;Cancel anyway?"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("\\nCancel"), std::string::npos);
}

}  // namespace
