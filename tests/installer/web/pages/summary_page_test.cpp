// The summary page: what each product row says, which tiles it enables, and that every text of
// the update source reaches the browser as text.
#include "installer/web/pages/summary_page.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

#include "system/tinybind.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/page_call.h"

namespace {

using testsupport::answer;

class SummaryPageTest : public InstallerRunFixture {
protected:
    std::string rows(const std::string& productsXml, unsigned& flags) {
        TiXmlDocument document;
        tinybind::parseText(document, productsXml);
        std::string text;
        flags = 0;
        renderProductRows(*document.RootElement(), text, flags);
        return text;
    }

    testsupport::PageCaller browser;
};

TEST_F(SummaryPageTest, ReleasesDecideTheNotesAndTheTiles) {
    const struct {
        const char* releases;
        const char* currentVersion;  // null: not installed
        unsigned flags;
        const char* shown;
    } cases[] = {
        {"", nullptr, kCanInstallOrUpgrade, "(not installed)"},
        {"<release id=\"a\" action=\"upgrade\" version=\"11.0\"/><release id=\"b\" action=\"upgrade\" version=\"12.0\" "
         "details_url=\"http://example.test/12\"/>",
         "10.0", kCanInstallOrUpgrade, "v. 12.0 <a href=\"http://example.test/12\""},
        {"<release id=\"a\" action=\"update\" version=\"10.0\" num_of_not_installed_components=\"0\"/>", "10.0",
         kCanUpdateComponents, "Updates available"},
        {"<release id=\"a\" action=\"up2date\" version=\"10.0\" num_of_not_installed_components=\"2\" "
         "uninstall_support=\"true\"/>",
         "10.0", kCanAddComponents | kCanRemoveComponents, "v. 10.0"},
        {"<release id=\"a\" action=\"upgrade\" version=\"11.0\"/><release id=\"b\" version=\"12.0\"/>", "10.0",
         kCanInstallOrUpgrade, nullptr},
    };
    for (const auto& c : cases) {
        unsigned flags = 0;
        const std::string current = c.currentVersion ? std::string(" current_version=\"") + c.currentVersion + "\"" : "";
        const std::string text =
            rows("<products><product name=\"Quorl\" id=\"quorl\"" + current + "><releases>" + c.releases +
                     "</releases></product></products>",
                 flags);
        EXPECT_EQ(flags, c.flags) << c.releases;
        if (c.shown)
            EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        else
            EXPECT_EQ(text, "") << c.releases;
    }
}

TEST_F(SummaryPageTest, ForeignTextsAreTextAndOnlyWebAddressesLink) {
    unsigned flags = 0;
    const std::string text = rows(
        "<products><product name=\"&quot;'&gt;&lt;img src=x onerror=window.pwned=1&gt;\" id=\"q'&quot;)\">"
        "<product_site src=\"javascript:window.pwned=1\"/><releases>"
        "<release id=\"r\" action=\"upgrade\" version=\"&lt;b&gt;1\" details_url=\"javascript:window.pwned=2\"/>"
        "</releases></product></products>",
        flags);
    EXPECT_EQ(text.find("<img"), std::string::npos) << text;
    EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
    EXPECT_EQ(text.find("javascript:"), std::string::npos) << text;
    EXPECT_NE(text.find("prod_id=q%27%22%29"), std::string::npos) << text;
}

TEST_F(SummaryPageTest, AFailedAnswerShowsTheErrorAndDisablesEveryTile) {
    browser.backend.answers = {"<zolvane status=\"error\" error_message=\"catalogue &lt;broken&gt;\"/>"};
    const std::string page = browser.get(&showSummaryPage);
    EXPECT_NE(page.find("msg-error"), std::string::npos);
    EXPECT_NE(page.find("catalogue &lt;broken&gt;"), std::string::npos);
    EXPECT_NE(page.find("install_upgrade_product disabled"), std::string::npos);
    EXPECT_NE(page.find("add_remove_components disabled"), std::string::npos);
    EXPECT_NE(page.find("update_components disabled"), std::string::npos);
}

// While the catalogue is read the page says so, with what the reading told (the loop's HTML),
// disables every tile and comes again by itself.
TEST_F(SummaryPageTest, ACatalogueStillReadIsShownWithWhatItsReadingToldAndReloads) {
    browser.backend.answers = {answer("loading", "<console>Reading the catalogue of http://127.0.0.1:9/&lt;br /&gt;\n"
                                                 "Trying &amp;lt;it&amp;gt; again 2 more time(s)</console>")};
    const std::string page = browser.get(&showSummaryPage);
    EXPECT_NE(page.find("Please wait..."), std::string::npos) << page;
    EXPECT_NE(page.find("Reading the catalogue of http://127.0.0.1:9/<br />"), std::string::npos) << page;
    EXPECT_NE(page.find("Trying &lt;it&gt; again 2 more time(s)"), std::string::npos) << page;
    EXPECT_NE(page.find("<meta http-equiv=\"refresh\""), std::string::npos) << page;
    EXPECT_NE(page.find("install_upgrade_product disabled"), std::string::npos);
    EXPECT_EQ(page.find("(not installed)"), std::string::npos) << "no list that claims nothing is there";
}

TEST_F(SummaryPageTest, NoProductsIsTheSystemsOwnMessageWithItsLink) {
    browser.backend.answers = {answer("ok", "<products/>"),
                               answer("warning", "<products/><warning>&lt;a href=\"x\"&gt;source&lt;/a&gt;</warning>")};
    const std::string page = browser.get(&showSummaryPage);
    EXPECT_NE(page.find("<a href=\"preferences.html\">"), std::string::npos) << page;
    EXPECT_EQ(page.find("&lt;br&gt;"), std::string::npos) << page;
    const std::string warned = browser.get(&showSummaryPage);
    EXPECT_NE(warned.find("<a href=\"preferences.html\">"), std::string::npos) << warned;
    EXPECT_EQ(warned.find("<a href=\"x\""), std::string::npos) << "the source's markup stays harmless: " << warned;
}

TEST_F(SummaryPageTest, TheRequestCarriesTheSessionAndTheLinksTheirTiles) {
    browser.backend.answers = {answer(
        "ok", "<products><product name=\"Quorl\" id=\"quorl\"><releases><release id=\"r\" action=\"install\" "
              "version=\"17.5\"/></releases></product></products>")};
    const std::string page = browser.get(&showSummaryPage);
    EXPECT_NE(browser.backend.requests.front().find("command value=\"get_releases_list\" session_id=\""),
              std::string::npos);
    EXPECT_NE(page.find("<a href=\"iup.html\">"), std::string::npos);
    EXPECT_NE(page.find("get_disabled_product_icon?prod_id=quorl"), std::string::npos);
}

}  // namespace
