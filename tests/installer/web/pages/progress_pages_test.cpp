// The progress page, its JSON poll, the log download and the two links that change state.
#include "installer/web/pages/progress_pages.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

#include "system/tinybind.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/page_call.h"

namespace {

using testsupport::answer;

class ProgressPagesTest : public InstallerRunFixture {
protected:
    testsupport::PageCaller browser;
};

TEST_F(ProgressPagesTest, ClearAndCancelNeedTheSessionsToken) {
    for (PageHandler handler : {PageHandler(&handleClear), PageHandler(&handleCancel)}) {
        testsupport::PageCaller caller;
        for (const std::optional<std::string>& query :
             {std::optional<std::string>(), std::optional<std::string>("csrf_token="),
              std::optional<std::string>("csrf_token=forged")}) {
            const std::string reply = caller.get(handler, query);
            EXPECT_EQ(reply.rfind("HTTP/1.1 403 Forbidden", 0), 0u) << reply;
        }
        EXPECT_FALSE(caller.backend.asked("clear"));
        EXPECT_FALSE(caller.backend.asked("cancel"));
        caller.backend.answers = {answer("ok", "")};
        const std::string reply = caller.get(handler, "csrf_token=" + caller.token());
        EXPECT_NE(reply.find("URL=/summary.html"), std::string::npos) << reply;
        EXPECT_TRUE(caller.backend.asked("clear") || caller.backend.asked("cancel"));
    }
}

TEST_F(ProgressPagesTest, ACancelThatHasNotStoppedTheJobReturnsToTheCurrentPage) {
    browser.backend.answers = {"<zolvane status=\"error\" error_message=\"not_canceled_yet\"/>",
                               answer("ok", "<page id=\"installation\"/>")};
    const std::string reply = browser.get(&handleCancel, "csrf_token=" + browser.token());
    EXPECT_NE(reply.find("Location: /install_progress.html"), std::string::npos) << reply;
}

TEST_F(ProgressPagesTest, RowsShowForeignTextsAsText) {
    const std::string hostile = "&quot;'&gt;&lt;img src=x onerror=window.pwned=1&gt;";
    browser.backend.answers = {answer(
        "ok", "<products><product id=\"q&quot;'x\" name=\"" + hostile + "\" action=\"install\" version=\"1&lt;2\">"
              "<progress status=\"in_progress\" percentage=\"40\"/></product>"
              "<product id=\"idle\" name=\"n\" action=\"install\" version=\"1\"/></products>")};
    const std::string reply = browser.get(&showInstallProgressPage);
    EXPECT_EQ(reply.find("<img src=x"), std::string::npos);
    EXPECT_NE(reply.find("&quot;&apos;&gt;&lt;img src=x"), std::string::npos);
    EXPECT_NE(reply.find("id=\"q&quot;&#39;x_progress\""), std::string::npos);
    EXPECT_NE(reply.find("prod_id=q%22%27x"), std::string::npos);
    EXPECT_EQ(reply.find("idle_waiting"), std::string::npos);  // a product without progress has no row
    EXPECT_NE(reply.find("id=\"successor\" style=\"display:none\""), std::string::npos);
}

TEST_F(ProgressPagesTest, PercentageIsAJsonArrayOfProductsAndConsole) {
    browser.backend.answers = {answer(
        "ok", "<products><product id=\"quorl\"><progress status=\"in_progress\" percentage=\"40\"/></product>"
              "<product id=\"a&quot;b\"><progress status=\"waiting\"/></product></products>"
              "<console>\"new line\\n\"</console>")};
    const std::string reply = browser.get(&sendPercentage);
    const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
    EXPECT_EQ(body,
              "[[{ \"prodId\": \"quorl\", \"status\": \"in_progress\" , \"percentage\": \"40\"}, "
              "{ \"prodId\": \"a\\u0022b\", \"status\": \"waiting\" }], [{ \"output\": \"new line\\n\"}]]");
}

TEST_F(ProgressPagesTest, TheLogDownloadsAsAFile) {
    browser.backend.answers = {answer("ok", "<log>line one&#x0A;failed</log>")};
    const std::string reply = browser.get(&sendLogDownload);
    EXPECT_NE(reply.find("Content-Disposition: attachment; filename=vondrelis-installation-log.txt"),
              std::string::npos);
    EXPECT_NE(reply.find("\r\n\r\nline one\nfailed"), std::string::npos);
    EXPECT_NE(browser.backend.requests.back().find("size=\"1000000\""), std::string::npos);
}

}  // namespace
