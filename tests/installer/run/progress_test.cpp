/*
 * Checks the progress record, the stop state and the hook through which the package layer reaches
 * both. Static Progress operations change one shared record, which the tests read back as a copy
 * through record(). The stop state moves from none to requested, possibly taken, and then stopped;
 * checkTermination raises the cancellation on the way and resetTermination starts over. Both
 * outlast single calls, so tests that walk through several cases set a known starting point in
 * each round. The last test drives the same record and state through RunProgress instead.
 */
#include "installer/run/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "packages/run_progress.h"
#include "installer/run/installer_run_progress.h"
#include "installer/run/products_progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/raised_error.h"

namespace {

using testsupport::raisedBy;

// Captures every log level. After each test the capture is dropped and the lock count must be back
// at zero, so an operation that keeps its lock fails the test that called it.
class ProgressTest : public InstallerRunFixture {
protected:
    void SetUp() override {
        InstallerRunFixture::SetUp();
        captureEveryLevel();
    }
    void TearDown() override {
        capture_.reset();
        EXPECT_EQ(0, Lock::heldCount()) << "every operation gives lock 2 back";
        InstallerRunFixture::TearDown();
    }

    // Returns a copy made while the Progress object still exists, so later operations do not
    // change what a test has already read.
    static ProgressRecord record() {
        Progress hold;
        return hold.data();
    }
};

// Steps from lead byte to lead byte and fails when the last character would run past the end. For
// 79 bytes of two-byte characters it reaches index 78, needs 80 bytes and says false. Continuation
// bytes are not looked at.
bool isWholeUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > text.size()) return false;
        i += length;
    }
    return true;
}

// --- The record ----------------------------------------------------------------------------------

TEST_F(ProgressTest, RecordOfAFreshProcessIsEmpty) {
    const ProgressRecord r = record();
    EXPECT_EQ(0, r.stage);
    EXPECT_EQ(0, r.stage_n);
    EXPECT_EQ(0, r.step);
    EXPECT_EQ(0, r.step_n);
    // The joined string is empty only when all five texts are.
    EXPECT_EQ("", r.stageId + r.stageTitle + r.stepId + r.stepTitle + r.error);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.failed);
}

TEST_F(ProgressTest, EachStageHasItsIdAndTranslatedTitle) {
    struct Case {
        int stage;
        const char* id;
        const char* titleKey;
    };
    // Five stages are numbered from 0, so the stage count in the record is 4, the highest number.
    // The last title does not follow the key pattern of the others.
    const Case cases[] = {{0, "init", "progress_stage_init"},
                          {1, "prep", "progress_stage_prep"},
                          {2, "resolv", "progress_stage_resolv"},
                          {3, "download", "progress_stage_download"},
                          {4, "inst", "install_start"}};
    for (const auto& c : cases) {
        Progress::stage(c.stage, 7);
        const ProgressRecord r = record();
        EXPECT_EQ(c.stage, r.stage);
        EXPECT_EQ(4, r.stage_n);
        EXPECT_EQ(c.id, r.stageId);
        EXPECT_EQ(translate(c.titleKey), r.stageTitle);
        EXPECT_EQ(7, r.step_n);
    }
    // The loop compares one translation with another and would pass even if a key were missing
    // from the catalogue. This literal title, left by stage 4, would not.
    EXPECT_EQ("Starting the installation", record().stageTitle);
}

TEST_F(ProgressTest, StageClearsTheStepAndBothFlagsButKeepsTheErrorText) {
    Progress::stage(2, 3);
    Progress::step("a", "first");
    // Sets both the finished and the failed flag along with the text. The next stage drops the
    // flags but leaves the text.
    Progress::fail("disk full");
    Progress::stage(3, 5);

    const ProgressRecord r = record();
    EXPECT_EQ(0, r.step);
    EXPECT_EQ(5, r.step_n);
    EXPECT_EQ("", r.stepId);
    EXPECT_EQ("", r.stepTitle);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ("disk full", r.error);
}

TEST_F(ProgressTest, StageOutsideTheTableKeepsThePreviousIdAndTitle) {
    // The values lie just above the table, far above it and below it. The number is stored as
    // given and the step count is replaced as usual; only the id and title have no entry to come
    // from.
    for (int outside : {5, 17, -1}) {
        // Brings the id back to "prep" in each round, so that a title left by an earlier round
        // cannot decide the result.
        Progress::stage(1, 2);
        Progress::step("s", "t");
        Progress::stage(outside, 9);
        const ProgressRecord r = record();
        EXPECT_EQ(outside, r.stage);
        EXPECT_EQ(4, r.stage_n);
        EXPECT_EQ("prep", r.stageId) << outside;
        EXPECT_EQ(translate("progress_stage_prep"), r.stageTitle);
        EXPECT_EQ(0, r.step);
        EXPECT_EQ(9, r.step_n);
    }
}

TEST_F(ProgressTest, StepsBeyondTheExpectedCountRaiseIt) {
    Progress::stage(3, 2);
    // The expected count starts at 2 and follows the step once it is passed: steps 1 and 2 leave
    // it alone, steps 3 and 4 raise it to 3 and 4. A step number is therefore never above its
    // count.
    const int expectedStepN[] = {2, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        Progress::step("download", "file " + std::to_string(i));
        const ProgressRecord r = record();
        EXPECT_EQ(i + 1, r.step);
        EXPECT_EQ(expectedStepN[i], r.step_n);
    }
    EXPECT_EQ("download", record().stepId);
    EXPECT_EQ("file 3", record().stepTitle);
}

TEST_F(ProgressTest, FinishAndFailSetTheFlags) {
    Progress::fail("broken");
    EXPECT_TRUE(record().finished);
    EXPECT_TRUE(record().failed);
    EXPECT_EQ("broken", record().error);
    // Finishing after a failure clears the failed flag and leaves the record finished, so the last
    // of the two calls decides.
    Progress::finish();
    EXPECT_TRUE(record().finished);
    EXPECT_FALSE(record().failed);
}

// Which text of the record each limit applies to.
enum class Field { stepId, stepTitle, error };

// Sends the text through the operation that owns the field, with a short constant for the other
// text, so that just one limit is at work.
void store(Field field, const std::string& text) {
    switch (field) {
        case Field::stepId: Progress::step(text, "title"); break;
        case Field::stepTitle: Progress::step("id", text); break;
        case Field::error: Progress::fail(text); break;
    }
}

std::string stored(const ProgressRecord& r, Field field) {
    switch (field) {
        case Field::stepId: return r.stepId;
        case Field::stepTitle: return r.stepTitle;
        case Field::error: return r.error;
    }
    // Needed because the switch has no default, and control must not run off the end of a function
    // that returns a value.
    return "";
}

TEST_F(ProgressTest, TextsAreCutToTheirLimitsOnWholeCharacters) {
    struct Case {
        Field field;
        std::size_t limit;
    };
    const Case cases[] = {{Field::stepId, 79}, {Field::stepTitle, 4095}, {Field::error, 8095}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const std::string exact(c.limit, 'x');
        store(c.field, exact);
        EXPECT_EQ(exact, stored(record(), c.field)) << "a text at the limit is kept whole";

        // Far above the limit, and in single-byte characters, so the cut falls exactly at the
        // limit.
        store(c.field, std::string(c.limit + 921, 'y'));
        EXPECT_EQ(std::string(c.limit, 'y'), stored(record(), c.field));

        // Two-byte characters from the start: the limit (odd) falls inside one of them.
        std::string accents;
        while (accents.size() < c.limit + 10) accents += "\xC3\xA9";
        store(c.field, accents);
        const std::string cut = stored(record(), c.field);
        // One byte less than the limit: for 79 bytes, 39 whole characters take 78 and the first
        // half of the fortieth is dropped.
        EXPECT_EQ(c.limit - 1, cut.size());
        EXPECT_TRUE(isWholeUtf8(cut));
    }
    // Stage titles come from the catalogue and pass the same cut.
    Progress::stage(0, 1);
    EXPECT_LE(record().stageTitle.size(), ProgressRecord::kTitleLimit);
}

// The limit counts bytes. In "a" plus the euro sign the sign takes bytes 1 to 3, so limits 2 and 3
// both fall inside it and leave "a", while 4 keeps it whole. A character longer than the limit
// leaves an empty text: the four-byte one with limit 3. Continuation bytes without a lead are cut
// at the limit, here 2 + 4 = 6 bytes.
TEST_F(ProgressTest, CutBacksOffToTheStartOfASplitCharacter) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::string euro = "\xE2\x82\xAC";       // three bytes
    const std::string smile = "\xF0\x9F\x98\x80";  // four bytes
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"a" + euro, 2, "a"},
        {"a" + euro, 3, "a"},
        {"a" + euro, 4, "a" + euro},
        {"ab" + smile, 5, "ab"},
        {"ab" + smile, 6, "ab" + smile},
        {smile, 3, ""},
        {"", 0, ""},
        // Not UTF-8 at all: cut plainly rather than lose the text.
        {"ab\x80\x80\x80\x80\x80\x80", 6, "ab\x80\x80\x80\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, cutAtCharacter(c.text, c.limit)) << c.text;
}

// The numbers in the lines come from the record: stage 3 of 4 with 7 steps expected, then step 1
// of 7.
TEST_F(ProgressTest, StageAndStepLogTheirDebugLines) {
    Progress::stage(3, 7);
    Progress::step("download", "Downloading x");
    const std::string log = logged();
    EXPECT_NE(std::string::npos,
              log.find("Progress::stage: --- 3/4 (7 steps) " + translate("progress_stage_download") + "\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("Progress::step: 1/7 Downloading x\n")) << log;
}

TEST_F(ProgressTest, ProgressStepCountsAndShowsTheTitleToTheUser) {
    // With a new capture at level 0 the debug lines of stage and step stay out, so the log must
    // equal the title alone.
    setLogThreshold(LogOutput::capture, 0);
    capture_ = std::make_unique<LogCapture>();
    Progress::stage(4, 2);
    progressStep("pkg", "Installing the web server");
    EXPECT_EQ("Installing the web server\n", logged());
    EXPECT_EQ(1, record().step);
}

TEST_F(ProgressTest, OperationsThatCannotTakeTheLockLogAndKeepTheRecord) {
    Progress::stage(1, 4);
    // The lock is reset before its directory is replaced by a plain file, after which it cannot be
    // taken again.
    Lock::reset();
    const auto kernel = root_ / "kernel";
    std::filesystem::remove_all(kernel);
    std::ofstream(kernel) << "not a directory";
    // Discards the lines of the first stage call, so that the search below covers the four failing
    // operations.
    logged();

    Progress::stage(2, 1);
    Progress::step("a", "b");
    Progress::finish();
    Progress::fail("x");
    const std::string log = logged();
    // Each operation handles the lock failure itself and names itself in the log; an exception
    // reaching the caller would fail the test.
    for (const char* operation : {"stage", "step", "finish", "fail"})
        EXPECT_NE(std::string::npos,
                  log.find(std::string("Progress::") + operation + "() was interrupted by exception\n"))
            << log;

    // The obstacle has to go before record() creates a Progress. The record then still shows stage
    // 1 from before the failure, with no step and no finish.
    std::filesystem::remove(kernel);
    const ProgressRecord r = record();
    EXPECT_EQ(1, r.stage);
    EXPECT_EQ(0, r.step);
    EXPECT_FALSE(r.finished);
}

// --- The stop state ------------------------------------------------------------------------------

enum class Stop { none, requested, taken, stopped };

// Reaches a state by walking through the ones before it with the public operations. ASSERT_TRUE
// returns only from this helper, which is why it has to be void.
void bringTo(Stop state) {
    resetTermination();
    if (state == Stop::none) return;
    requestTermination();
    if (state == Stop::requested) return;
    ASSERT_TRUE(takeTerminationRequest());
    if (state == Stop::taken) return;
    EXPECT_THROW(checkTermination(), error);
}

// Reads the state through the operations (and may move it on).
Stop observe() {
    // The order matters. isTerminated changes nothing, so it goes first. The take has to precede
    // the check, because the check raises both for a requested and for a taken stop and could not
    // tell them apart. Afterwards a requested stop has become taken, and a taken one stopped.
    if (isTerminated()) return Stop::stopped;
    if (takeTerminationRequest()) return Stop::requested;
    try {
        checkTermination();
    } catch (const error&) {
        return Stop::taken;
    }
    return Stop::none;
}

enum class Op { request, take, check, reset };

// Covers all four operations from all four states. A take succeeds only on a waiting request. A
// check raises from requested and from taken, then passes once stopped. A new request does not
// bring a taken or stopped state back, and reset returns to none from anywhere.
TEST_F(ProgressTest, StopStateMovesOnlyAsItsTableSays) {
    struct Case {
        Stop from;
        Op op;
        Stop to;
        bool result;
    };
    // result: take's answer, or whether check raised.
    const Case cases[] = {
        {Stop::none, Op::request, Stop::requested, false}, {Stop::requested, Op::request, Stop::requested, false},
        {Stop::taken, Op::request, Stop::taken, false},    {Stop::stopped, Op::request, Stop::stopped, false},
        {Stop::none, Op::take, Stop::none, false},         {Stop::requested, Op::take, Stop::taken, true},
        {Stop::taken, Op::take, Stop::taken, false},       {Stop::stopped, Op::take, Stop::stopped, false},
        {Stop::none, Op::check, Stop::none, false},        {Stop::requested, Op::check, Stop::stopped, true},
        {Stop::taken, Op::check, Stop::stopped, true},     {Stop::stopped, Op::check, Stop::stopped, false},
        {Stop::none, Op::reset, Stop::none, false},        {Stop::requested, Op::reset, Stop::none, false},
        {Stop::taken, Op::reset, Stop::none, false},       {Stop::stopped, Op::reset, Stop::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << int(c.from) << " op " << int(c.op));
        bringTo(c.from);
        bool result = false;
        switch (c.op) {
            case Op::request: requestTermination(); break;
            case Op::take: result = takeTerminationRequest(); break;
            case Op::check: try { checkTermination();
                } catch (const error&) {
                    result = true;
                }
                break;
            case Op::reset: resetTermination(); break;
        }
        EXPECT_EQ(c.result, result);
        // Comes before observe(), which may itself move the state to stopped.
        EXPECT_EQ(c.to == Stop::stopped, isTerminated());
        EXPECT_EQ(c.to, observe());
    }
}

TEST_F(ProgressTest, StopRequestBecomesUserCanceledAtTheNextInterruptionPoint) {
    // Without a request the check passes and leaves the state alone.
    checkTermination();
    EXPECT_FALSE(isTerminated());

    requestTermination();
    // The cancellation counts as a user error. Its class and its three numbers are pinned here one
    // by one.
    const error canceled = raisedBy([] { checkTermination(); });
    EXPECT_EQ(translate("user_canceled") + "\n", canceled.text());
    EXPECT_EQ(kErrorUser, canceled.getClass());
    EXPECT_EQ(2, canceled.getAgain());
    EXPECT_EQ(2, canceled.getState());
    EXPECT_EQ(1, canceled.getSupport());
    EXPECT_TRUE(isTerminated());
    EXPECT_NE(std::string::npos,
              logged().find("\nQuorl Installer process has received termination signal and stopped working.\n"));
    checkTermination();  // stopped stays stopped and passes
}

TEST_F(ProgressTest, FirstSignalNumberOfARequestIsTheOneLogged) {
    // The first number is kept: 15 appears in the log although 2 came later. A request without a
    // number leaves the bracketed part out of the line.
    requestTermination(15);
    requestTermination(2);
    EXPECT_THROW(checkTermination(), error);
    EXPECT_NE(std::string::npos,
              logged().find(" process has received termination signal and stopped working (signal number 15).\n"));

    resetTermination();
    requestTermination();
    EXPECT_THROW(checkTermination(), error);
    EXPECT_NE(std::string::npos, logged().find(" stopped working.\n")) << "reset forgets the signal number";
}

TEST_F(ProgressTest, WorkerSeesARequestFromAnotherThread) {
    std::atomic<bool> running{false};
    std::atomic<bool> canceled{false};
    // The error is caught inside the worker, since an exception leaving a thread's function ends
    // the process.
    std::thread worker([&] {
        try {
            for (;;) {
                running = true;
                checkTermination();
            }
        } catch (const error&) {
            canceled = true;
        }
    });
    while (!running) std::this_thread::yield();
    requestTermination();
    worker.join();
    EXPECT_TRUE(canceled);
    EXPECT_TRUE(isTerminated());
}

// A program the Ctrl-C ended can be reaped before the handler's thread has asked for the stop:
// a failure with an interrupt's exit code waits for it; another code is a failure at once.
TEST_F(ProgressTest, AProgramEndedByTheStopWaitsForTheStopThatArrivesLate) {
    // The request arrives 200 milliseconds after the thread starts, while the call below is given
    // exit code 130 and is expected to wait for it and then raise the cancellation.
    std::thread handler([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        requestTermination(2);
    });
    const error canceled = raisedBy([] { checkStopBehindProgramFailure(130); });
    handler.join();
    EXPECT_EQ(translate("user_canceled") + "\n", canceled.text());
    EXPECT_TRUE(isTerminated());

    // The first half left the state stopped; the second half needs a state with no request, so
    // that a wait would show up as lost time.
    resetTermination();
    const auto start = std::chrono::steady_clock::now();
    checkStopBehindProgramFailure(1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "no stop is awaited";
    EXPECT_FALSE(isTerminated());
}

TEST_F(ProgressTest, OnlyOneOfManyThreadsTakesARequest) {
    // A race between threads need not show in a single run, so the round is repeated. Eight
    // threads compete for one request and exactly one may get it.
    for (int round = 0; round < 20; ++round) {
        resetTermination();
        requestTermination();
        std::atomic<int> takers{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                if (takeTerminationRequest()) ++takers;
            });
        // All threads must be done before the counter is read and before the next round resets the
        // shared state.
        for (auto& t : threads) t.join();
        EXPECT_EQ(1, takers.load());
    }
}

// --- The package layer's hook ---------------------------------------------------------------------

TEST_F(ProgressTest, PackageLayerReachesTheRecordStopStateAndPackageStages) {
    RunProgress* hook = getRunProgress();  // installed by the program's wiring
    ASSERT_NE(nullptr, hook);

    hook->stage(3, 2);
    hook->step("download", "Downloading a");
    EXPECT_EQ(3, record().stage);
    EXPECT_EQ("Downloading a", record().stepTitle);

    hook->packageStage(1, "nobody");  // no per-release progress: nothing to do
    {
        // The hook is not given this object, so the object has to be alive while packageStage is
        // called for the stage to be counted.
        ProductsProgress products;
        products.add_common_package("a");
        hook->packageStage(3, "a");
        std::list<ReleaseProgress> report;
        // Registered after the common package has reached stage 3, yet its release still gets the
        // share, because the sums are made in get_progress: 0 + 3 done of 3 + 3.
        products.add_package("b", std::shared_ptr<Release>(std::make_shared<int>(0), nullptr));
        products.get_progress(report);
        ASSERT_EQ(1u, report.size());
        EXPECT_EQ(50, report.front().percent) << "b at 0 of 3 and the common a at 3 of 3";
    }

    // Passes silently until a stop is requested, then raises and leaves the state stopped, just as
    // checkTermination does.
    passInterruptionPoint();
    requestTermination();
    EXPECT_THROW(passInterruptionPoint(), error);
    EXPECT_TRUE(isTerminated());
}

}  // namespace
