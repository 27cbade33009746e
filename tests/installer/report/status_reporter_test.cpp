#include "installer/report/status_reporter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

#include "installer/run/progress.h"
#include "system/log.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/mutex_holder_process.h"

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

class StatusReporterTest : public InstallerRunFixture {
protected:
    void TearDown() override {
        EXPECT_EQ(0, Lock::heldCount()) << "the report gives lock 2 back";
        InstallerRunFixture::TearDown();
    }

    static std::string print(const StatusReporter& reporter) {
        std::ostringstream out;
        reporter.put(out);
        return out.str();
    }
};

TEST_F(StatusReporterTest, TextFormShowsWhatTheRecordHolds) {
    const std::string download = translate("progress_stage_download");
    struct Case {
        const char* name;
        std::function<void()> makeRecord;
        std::string expected;
    };
    const Case cases[] = {
        {"fresh process", [] {}, "\nrunning\n\n"},
        {"finished", [] { Progress::finish(); }, "\nrunning\n\nZolvane finished. \n\n"},
        {"failed", [] { Progress::fail("disk full"); }, "\nrunning\n\nZolvane failed: disk full\n\n"},
        {"in a stage",
         [] {
             Progress::stage(3, 7);
             Progress::step("download", "Downloading a.msi");
         },
         "\nrunning\n\nOverall progress: 3/4: - " + download + "\nCurrent step: 1/7: - Downloading a.msi\n"},
        {"failed in a stage",
         [] {
             Progress::stage(3, 2);
             Progress::fail("no network");
         },
         "\nrunning\n\nZolvane failed: no network\n\nOverall progress: 3/4: - " + download +
             "\nCurrent step: 0/2: - \n"},
    };
    for (const auto& c : cases) {
        Progress::reset();
        c.makeRecord();
        EXPECT_EQ(c.expected, print(StatusReporter(Reporter::STATUS_OK, "running"))) << c.name;
    }
}

TEST_F(StatusReporterTest, BusyAnswerCarriesItsPrefix) {
    EXPECT_EQ("\nBUSY: locked\n\n", print(StatusReporter(Reporter::STATUS_BUSY, "locked")));
}

TEST_F(StatusReporterTest, XmlOfAFreshProcessHasZeroNumbersAndEmptyTexts) {
    setXmlOutputMode(true);
    setStatusPrefix("query_");
    EXPECT_EQ(std::string(kDeclaration) +
                  "<zolvane status=\"query_ok\"><progress><stage stage=\"0\" stage_n=\"0\" id=\"\" title=\"\" />"
                  "<step step=\"0\" step_n=\"0\" id=\"\" title=\"\" /></progress></zolvane>\n",
              print(StatusReporter(Reporter::STATUS_OK, "")));
}

TEST_F(StatusReporterTest, XmlOfAFailedRunCarriesFlagsErrorStageAndStep) {
    Progress::stage(1, 3);
    Progress::step("check", "Checking <disk> & memory");
    Progress::fail("no \"space\"");
    setXmlOutputMode(true);
    EXPECT_EQ(std::string(kDeclaration) +
                  "<zolvane status=\"busy\" error_message=\"in use\">"
                  "<progress finished=\"true\" failed=\"true\"><error>no &quot;space&quot;</error>"
                  "<stage stage=\"1\" stage_n=\"4\" id=\"prep\" title=\"" +
                  translate("progress_stage_prep") +
                  "\" /><step step=\"1\" step_n=\"3\" id=\"check\" title=\"Checking &lt;disk&gt; &amp; memory\" />"
                  "</progress></zolvane>\n",
              print(StatusReporter(Reporter::STATUS_BUSY, "in use")));
}

TEST_F(StatusReporterTest, XmlOfAFinishedRunHasOnlyTheFinishedFlag) {
    Progress::finish();
    setXmlOutputMode(true);
    const std::string out = print(StatusReporter(Reporter::STATUS_OK, ""));
    EXPECT_NE(std::string::npos, out.find("<progress finished=\"true\"><stage ")) << out;
    EXPECT_EQ(std::string::npos, out.find("<error>")) << out;
}

TEST_F(StatusReporterTest, ReportWaitsWhileAnotherProcessHoldsTheProgressLock) {
    MutexHolderProcess holder("Global\\VondrelisZOMutexLOCK_2");
    ASSERT_EQ("holding Global\\VondrelisZOMutexLOCK_2", holder.firstLine());

    auto report = std::async(std::launch::async, [] { return print(StatusReporter(Reporter::STATUS_OK, "x")); });
    EXPECT_EQ(std::future_status::timeout, report.wait_for(std::chrono::milliseconds(100)))
        << "the report did not wait for lock 2";
    holder.stop(SIGTERM);
    EXPECT_EQ("\nx\n\n", report.get());
}

TEST_F(StatusReporterTest, ReportAnswersWithinItsBoundWhenTheHolderNeverLetsGo) {
    captureEveryLevel();
    Progress::fail("disk full");
    MutexHolderProcess holder("Global\\VondrelisZOMutexLOCK_2");
    ASSERT_EQ("holding Global\\VondrelisZOMutexLOCK_2", holder.firstLine());

    const auto start = std::chrono::steady_clock::now();
    auto report = std::async(std::launch::async, [] { return print(StatusReporter(Reporter::STATUS_OK, "x")); });
    ASSERT_EQ(std::future_status::ready, report.wait_for(std::chrono::seconds(20))) << "the report waits unbounded";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the report did not wait at all";
    EXPECT_EQ("\nx\n\nZolvane failed: disk full\n\n", report.get()) << "the record this process sees";
    EXPECT_NE(logged().find("The progress record is held by another process"), std::string::npos);
}

}  // namespace
