// The product selection page: the releases offered and preselected, the script data of the
// installation types, the request a POST sends, and every foreign text escaped.
#include "installer/web/pages/product_selection_page.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

#include "system/tinybind.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/page_call.h"

namespace {

using testsupport::answer;

class ProductSelectionPageTest : public InstallerRunFixture {
protected:
    std::vector<ReleaseChoice> choices(const std::string& releases, const std::string& currentVersion = "") {
        TiXmlDocument document;
        tinybind::parseText(document, "<releases>" + releases + "</releases>");
        std::vector<ReleaseChoice> result;
        collectReleaseChoices(*document.RootElement(), currentVersion, result);
        return result;
    }

    testsupport::PageCaller browser;
};

TEST_F(ProductSelectionPageTest, NewerReleasesAreOfferedAndOnePreselected) {
    const struct {
        std::string releases, currentVersion, options;
    } cases[] = {
        {"<release id=\"a\" version=\"11.5\"/><release id=\"b\" version=\"12.0\"/><release id=\"c\" version=\"12.5\"/>",
         "12.0", "<option value=\"c\" selected=\"\">12.5</option>"},
        {"<release id=\"a\" version=\"1.0\" selected=\"true\"/><release id=\"b\" version=\"2.0\"/>", "",
         "<option value=\"a\" selected=\"\">1.0</option><option value=\"b\">2.0</option>"},
        {"<release id=\"a\" version=\"1.0\"/><release id=\"b\" version=\"2.0\"/><release id=\"c\" version=\"2.0\"/>", "",
         "<option value=\"a\">1.0</option><option value=\"b\" selected=\"\">2.0</option><option value=\"c\">2.0</option>"},
        {"<release id=\"a\" version=\"3.0\" name=\"\" display_tag=\"beta\"/>", "",
         "<option value=\"a\" selected=\"\">3.0 (beta)</option>"},
        {"<release id=\"a&quot;\" version=\"1\" name=\"&lt;i&gt;\"/>", "",
         "<option value=\"a&quot;\" selected=\"\">&lt;i&gt;</option>"},
    };
    for (const auto& c : cases) EXPECT_EQ(renderReleaseOptions(choices(c.releases, c.currentVersion)), c.options);
}

TEST_F(ProductSelectionPageTest, ForeignTextsStayTextInMarkupAndScript) {
    const std::string hostile = "&quot;'&gt;&lt;img src=x onerror=window.pwned=1&gt;&lt;/script&gt;";
    browser.backend.answers = {answer(
        "warning", "<products><product name=\"" + hostile + "\" id=\"q'x\"><releases><release id=\"r'1\" version=\"1\" "
                   "name=\"" + hostile + "\" display_tag=\"" + hostile + "\"><installation_types><type name=\"" +
                   hostile + "\" description=\"" + hostile + "\"/></installation_types></release></releases></product>"
                   "</products><bestwith_info><product description=\"" + hostile + "\" version=\"1\"><bestwith "
                   "description=\"" + hostile + "\" version=\"2\" instead_of=\"3\"/></product></bestwith_info>")};
    const std::string page = browser.get(&showProductSelectionPage);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos) << page;
    EXPECT_EQ(page.find("</script>"), page.rfind("</script>")) << "a foreign text ended the script element";
    EXPECT_NE(page.find("prodSelect('q\\u0027x');"), std::string::npos);
    EXPECT_NE(page.find("new Option('\\u0022\\u0027\\u003E\\u003Cimg"), std::string::npos) << page;
    EXPECT_NE(page.find("prod_id=q%27x"), std::string::npos);
    EXPECT_NE(page.find("class=\"msg-warning\"><p>"), std::string::npos);  // the bestwith notice
}

TEST_F(ProductSelectionPageTest, ThePostNamesTheTickedProductsWithTheirRelease) {
    browser.backend.answers = {answer("ok", ""), answer("ok", "<page id=\"components\"/>")};
    const std::string reply = browser.post(
        &showProductSelectionPage,
        "customer_feedback_required=1&selected_products=quorl+other&rel_quorl=r175&itypes_quorl=&preview_quorl=true&"
        "rel_other=");
    EXPECT_NE(reply.find("Location: /select_components.html"), std::string::npos) << reply;
    const std::string& request = browser.backend.requests.front();
    EXPECT_NE(request.find("<products customer_feedback_enabled=\"false\"><product id=\"quorl\" release_id=\"r175\" "
                           "customize=\"true\" /></products>"),
              std::string::npos)
        << request;
}

TEST_F(ProductSelectionPageTest, AnOldControlPanelWarnsOfTheDowngrade) {
    browser.backend.answers = {answer(
        "ok", "<products customer_feedback_required=\"true\"><product name=\"Panel\" id=\"panel\" "
              "current_version=\"9.5\"><releases><release id=\"r\" version=\"10.1\"/></releases></product></products>")};
    const std::string page = browser.get(&showProductSelectionPage);
    EXPECT_NE(page.find("<div class=\"msg-warning\">"), std::string::npos);
    EXPECT_NE(page.find("name=\"customer_feedback_enabled\" value=\"1\" checked"), std::string::npos);
    EXPECT_NE(page.find("<select name=\"rel_panel\" id=\"rels_panel\" disabled>"), std::string::npos);
}

}  // namespace
