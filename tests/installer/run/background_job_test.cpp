/*
 * Runs the installation job and the self-upgrade task against scripted collaborators and checks
 * their outcome flags, log text and order of steps. Most tests set up a ScriptedWork, let runJob
 * execute the job body on the test's own thread, and then compare the journal, the failure reports
 * and the captured log. The tests about threads start the job for real and rely on its destructor
 * to join. Errors are injected through onInstall, which runs inside the install step, so they
 * travel the same path as a failure of the installation itself.
 */
#include "installer/run/background_job.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "packages/pkg_manager.h"
#include "installer/app/driver.h"
#include "installer/net/downloader.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/run/progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"

namespace {

// The job's collaborators as a script: what each step answers, and a journal of the calls.
class ScriptedWork : public InstallationWork {
public:
    bool hasPackages = true;
    std::vector<bool> patchAnswers;  // one per installPatches call; false when used up
    std::vector<std::string> added;
    std::function<void()> onInstall = [] {};

    std::vector<std::string> journal;
    std::list<std::string> heldSeen;
    std::vector<std::pair<std::string, std::string>> failureReports;

    bool findPackagesToInstall() override {
        journal.push_back("find");
        return hasPackages;
    }
    bool installPatches() override {
        journal.push_back("patches");
        // Answers are used up from the front. With none left the call says false, so a test that
        // sets no answers has no patches installed.
        const bool answer = patchAnswers.empty() ? false : patchAnswers.front();
        if (!patchAnswers.empty()) patchAnswers.erase(patchAnswers.begin());
        return answer;
    }
    void setForceReinstall(bool force) override { journal.push_back(force ? "force" : "no force"); }
    void checkPackageSet(const std::list<std::string>& held) override {
        journal.push_back("check set");
        heldSeen = held;
    }
    // Leaves no entry in the journal, so the expected journals below do not show this call.
    std::vector<std::string> componentsAddedByDependencies() override { return added; }
    void installErrorReportUtility() override { journal.push_back("report utility"); }
    void install() override {
        journal.push_back("install");
        onInstall();
    }
    void reportFailure(const std::string& userText, const std::string& fullText) override {
        journal.push_back("error report");
        failureReports.emplace_back(userText, fullText);
    }
};

class BackgroundJobTest : public InstallerRunFixture {
protected:
    void SetUp() override {
        InstallerRunFixture::SetUp();
        saveCommandLine(std::vector<std::string>{"zolvane"});
    }

    // Runs the job body on this thread, `held` being the packages the user holds; returns the
    // captured level-0 text.
    std::string runJob(ScriptedWork& work, const std::list<std::string>& held = {}) {
        // The job lives only as long as this call, so its flags are copied to the fixture and its
        // capture is read before it is destroyed. An exception that leaves do_job skips the
        // copying and the flags keep their earlier values.
        InstallationThread job(work, held);
        job.do_job();
        finished_ = job.finished();
        success_ = job.success();
        return job.logCapture().readFromStart();
    }

    bool finished_ = false;
    bool success_ = false;
};

TEST_F(BackgroundJobTest, NothingToInstallOrPatchEndsUnsuccessfulWithoutAReport) {
    ScriptedWork work;
    // patchAnswers stays empty, so the patch step answers false as well and the job has nothing to
    // show for its run.
    work.hasPackages = false;
    const std::string log = runJob(work);
    EXPECT_TRUE(finished_);
    EXPECT_FALSE(success_);
    EXPECT_NE(std::string::npos, log.find("Error: " + translate("components_allready_installed"))) << log;
    EXPECT_TRUE(work.failureReports.empty());
}

TEST_F(BackgroundJobTest, PatchesAloneAreASuccess) {
    ScriptedWork work;
    work.hasPackages = false;
    work.patchAnswers = {true};
    // The line with the installation time is looked for with the capture raised to level 2, above
    // the level-0 text that runJob otherwise returns.
    setLogThreshold(LogOutput::capture, 2);
    const std::string log = runJob(work);
    EXPECT_TRUE(finished_);
    EXPECT_TRUE(success_);
    EXPECT_EQ((std::vector<std::string>{"find", "patches"}), work.journal);
    EXPECT_NE(std::string::npos, log.find("Quorl Installer: installation time ")) << log;
}

TEST_F(BackgroundJobTest, InstallationTakesItsStepsInOrder) {
    ScriptedWork work;
    // This answer is never asked for: once packages are found the job goes on to the install step
    // without calling installPatches, and "patches" is absent from the journal below.
    work.patchAnswers = {true};
    work.added = {"mail", "dns"};
    const std::string log = runJob(work, {"php5"});
    EXPECT_TRUE(finished_);
    EXPECT_TRUE(success_);
    // The package set is checked after the reinstall flag is set, and the report utility is in
    // place before the install step that may need a failure reported.
    EXPECT_EQ((std::vector<std::string>{"find", "no force", "check set", "report utility", "install"}), work.journal);
    EXPECT_EQ(std::list<std::string>{"php5"}, work.heldSeen);
    EXPECT_NE(std::string::npos, log.find(translate("added_comps_by_deps") + " 'mail' 'dns'\n")) << log;
}

TEST_F(BackgroundJobTest, FailedInstallationIsReportedOnceItsStepsAreOver) {
    ScriptedWork work;
    work.onInstall = [] { throw error(kErrorPackages, 1, 3, 2) << "package foo failed"; };
    const std::string log = runJob(work);
    EXPECT_TRUE(finished_);
    EXPECT_FALSE(success_);
    EXPECT_EQ((std::vector<std::string>{"find", "no force", "check set", "report utility", "install", "error report"}),
              work.journal);
    // One report for one failure. Its full text is the error's text with a closing newline, while
    // its user text is what the log shows after "Error: ".
    ASSERT_EQ(1u, work.failureReports.size());
    EXPECT_EQ("package foo failed\n", work.failureReports[0].second);
    EXPECT_NE(std::string::npos, log.find("Error: " + work.failureReports[0].first)) << log;
}

// Reporting and showing are decided separately. One tag suppresses the failure report, the other
// suppresses the "Error: " line, and a stop by the user is shown but not reported. In all four
// cases the job still ends as finished and unsuccessful.
TEST_F(BackgroundJobTest, ErrorsAreReportedAndShownAsTheirTagsAndTheStopStateSay) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool reported;
        bool shown;
    };
    const Case cases[] = {
        {"plain error", [] { throw error(kErrorSystem, 1, 1, 2) << "boom"; }, true, true},
        {"nothing to report",
         [] {
             error e(kErrorUser, 1, 1, 1);
             e.addTag(kTagNoReport);
             throw e << "boom";
         },
         false, true},
        {"logged already",
         [] {
             error e(kErrorPackages, 1, 1, 1);
             e.addTag(kTagNotLoggedAgain);
             throw e << "boom";
         },
         true, false},
        {"stopped by the user",
         [] {
             // The request alone throws nothing; the check that follows it raises the cancellation
             // inside the install step.
             requestTermination();
             checkTermination();
         },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stop state outlives a job, and once it is stopped checkTermination passes without
        // raising, so each case has to start from a cleared state.
        resetTermination();
        ScriptedWork work;
        work.onInstall = c.fail;
        const std::string log = runJob(work);
        EXPECT_TRUE(finished_);
        EXPECT_FALSE(success_);
        EXPECT_EQ(c.reported, !work.failureReports.empty());
        EXPECT_EQ(c.shown, log.find("Error: ") != std::string::npos) << log;
    }
}

// The support value becomes 3 only when both conditions hold: the URL starts with the default
// update source and the code is 404. The second row changes only the code and the third only the
// server, and both stay at 2.
TEST_F(BackgroundJobTest, FileMissingOnTheMakersServerNeedsSupport) {
    struct Case {
        std::string url;
        int code;
        int support;
    };
    const Case cases[] = {
        {std::string(kDefaultUpdateSource) + "a/b.msi", 404, 3},
        {std::string(kDefaultUpdateSource) + "a/b.msi", 500, 2},
        {"http://mirror.example/a/b.msi", 404, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ScriptedWork work;
        work.onInstall = [&] {
            http_error failure(c.url, c.code);
            failure << "cannot download";
            throw failure;
        };
        const std::string log = runJob(work);
        // The expected log text is made by building the same error with the wanted support value
        // and taking its report, so the test does not depend on the wording of the report.
        error expected(kErrorRepository, 2, 1, c.support);
        expected << "cannot download";
        EXPECT_NE(std::string::npos, log.find("Error: " + expected.report())) << log;
    }
}

// Exceptions other than the program's own error type are absorbed by the job body: it finishes
// without success, writes a log line and sends no failure report. Throwing an int covers values
// that do not derive from std::exception.
TEST_F(BackgroundJobTest, OtherExceptionsEndTheJobWithALogLine) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* line;
    };
    const Case cases[] = {
        {"resolver unhappy", [] { throw PkgManager::unhappy(); }, "Unexpected 'unhappy' exception caught\n"},
        {"standard exception", [] { throw std::runtime_error("x"); }, "Unexpected exception caught\n"},
        {"anything", [] { throw 42; }, "Unexpected exception caught\n"},
    };
    setLogThreshold(LogOutput::capture, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWork work;
        work.onInstall = c.fail;
        const std::string log = runJob(work);
        EXPECT_TRUE(finished_);
        EXPECT_FALSE(success_);
        EXPECT_NE(std::string::npos, log.find(c.line)) << log;
        EXPECT_TRUE(work.failureReports.empty());
    }
}

// An exit request is not a failure to be absorbed. Called directly, do_job lets it through and the
// job stays unfinished. On the job's own thread it may not escape, since that would end the
// process, so it is kept until the holder calls passOnExit, which throws it again with its code 3.
TEST_F(BackgroundJobTest, ExitRequestPassesTheBodyButNotTheThread) {
    ScriptedWork work;
    work.onInstall = [] { throw driver::SystemExit{3}; };
    {
        InstallationThread job(work);
        EXPECT_THROW(job.do_job(), driver::SystemExit);
        EXPECT_FALSE(job.finished());
    }
    InstallationThread job(work);
    // The exit can be handed on only after the thread is done, so the test polls finished() before
    // it asks.
    job.start();
    while (!job.finished()) std::this_thread::yield();
    EXPECT_FALSE(job.success());
    try {
        job.passOnExit();
        ADD_FAILURE() << "the exit was not handed on";
    } catch (const driver::SystemExit& exit) {
        EXPECT_EQ(3, exit.code);
    }
}

TEST_F(BackgroundJobTest, StartedJobRunsOnItsThreadAndTheHolderWaitsForIt) {
    ScriptedWork work;
    work.patchAnswers = {false};
    setLogThreshold(LogOutput::notify, 3);
    {
        // The inner scope makes the destructor join the thread. Without that join, reading
        // work.journal below would race with the job.
        InstallationThread job(work);
        EXPECT_FALSE(job.finished() || job.success() || job.finalStatusAsked());
        job.start();
        // A second start is refused while the first run goes on undisturbed.
        EXPECT_THROW(job.start(), std::logic_error);
    }  // joins
    EXPECT_EQ("install", work.journal.back()) << "the job ran to its end: the installation step takes the patches too";
    EXPECT_NE(std::string::npos, getNotifyBufferText().find("DEBUG: ~InstallationThread(), after join\n"));
}

TEST_F(BackgroundJobTest, HolderThatNeverStartedDoesNotWait) {
    ScriptedWork work;
    {
        // A destructor that waited here would hang the test, as no thread was ever started; the
        // empty journal shows that the body did not run either.
        InstallationThread job(work);
        job.setFinalStatusAsked();
        EXPECT_TRUE(job.finalStatusAsked());
    }
    EXPECT_TRUE(work.journal.empty());
}

// The task runs on a thread of its own and leaves its outcome in the job record. An error gives
// its text, closing newline included, and the name of its class; another standard exception gives
// its bare message and the class "internal".
TEST_F(BackgroundJobTest, SelfUpgradeRecordTellsTheOutcome) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> download;
        int status;
        std::string text;
        std::string cls;
    };
    const Case cases[] = {
        {"downloaded", [](const std::string&) {}, SelfUpgradeJob::kDone, "", ""},
        {"error", [](const std::string& from) { throw error(kErrorRepository, 2, 1, 2) << "no installer at " << from; },
         SelfUpgradeJob::kFailed, "no installer at http://src/\n", "repository"},
        {"other failure", [](const std::string&) { throw std::runtime_error("bad alloc"); }, SelfUpgradeJob::kFailed,
         "bad alloc", "internal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SelfUpgradeJob job;
        job.sourceLocation = "http://src/";
        // The task holds a pointer to the record, so the join has to come before the record is
        // read and before it goes out of scope.
        std::thread(bg_self_upgrade_task{&job, c.download}).join();
        EXPECT_EQ(c.status, job.status.load());
        EXPECT_EQ(c.text, job.errorText);
        EXPECT_EQ(c.cls, job.errorClass);
    }
}

}  // namespace
