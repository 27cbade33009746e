/*
 * Drives the log through its public functions and checks what reaches the console, the notify
 * buffer, the file, the capture, and the memory buffer that holds text until a file opens. A
 * LogLine sends its pieces at one level, ends the line when it is destroyed, and reaches the
 * outputs whose threshold is at least that level. Timestamps and nesting marks are meant for the
 * file, not for the other readers. The log's state is shared by the whole process, and
 * resetLogState also puts thresholds and clock back, so a test that resets midway must set them
 * again.
 */
#include "system/log.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <thread>

#include "platform/machine/clock.h"
#include "system/version.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using testsupport::readFile;

namespace pt = boost::posix_time;

// The stamp that fixedClock produces, 29 bytes long with its trailing space. Tests that need lines
// of an exact length count on that size.
const std::string kStamp = "[2015-08-04 14:44:38.000007] ";

// Must agree with kStamp. The seven microseconds show that the fraction is padded to six digits.
pt::ptime fixedClock() {
    return pt::ptime(boost::gregorian::date(2015, 8, 4), pt::time_duration(14, 44, 38) + pt::microseconds(7));
}

class LogTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        // With -1 not even level 0 reaches the console. Tests that look at the console raise the
        // threshold again.
        setLogThreshold(LogOutput::console, -1);
        setLogClock(&fixedClock);
        // openLogFile does not create missing folders, so the folder has to exist before a test
        // opens the log.
        std::filesystem::create_directories(host("C:\\logs"));
    }

    void openLog(bool truncate = true) { openLogFile(kLogPath, truncate); }
    std::string logFileText() const { return readFile(host(kLogPath)); }

    // A level-0 line of exactly `length` bytes in the file (timestamp, filler, "\n").
    static void writeFileLine(std::size_t length, char filler = 'x') {
        // For 100 bytes the filler is 100 - 29 - 1 = 70. The length must be at least 30, or the
        // unsigned subtraction wraps around. The count holds outside any nesting and when no line
        // has been left open.
        LogLine(0) << std::string(length - kStamp.size() - 1, filler);
    }

    const std::string kLogPath = "C:\\logs\\zolvane3.log";
};

// ---- where a piece goes ----------------------------------------------------------------------

struct RoutingCase {
    // A lower level is more important: a piece passes when its level is not above an output's
    // threshold.
    int level;
    int consoleThreshold;
    // The expected results for the default thresholds of the other outputs: notify takes levels up
    // to 1, the file up to 2, the capture level 0.
    bool toConsole, toNotify, toFile, toCapture;
};

// Found by GoogleTest through the argument type; it makes a failing case readable.
void PrintTo(const RoutingCase& c, std::ostream* os) {
    *os << "level " << c.level << ", console threshold " << c.consoleThreshold;
}

class LogRoutingTest : public LogTest, public ::testing::WithParamInterface<RoutingCase> {};

TEST_P(LogRoutingTest, PieceReachesExactlyTheOutputsWhoseThresholdItMeets) {
    const RoutingCase c = GetParam();
    openLog();
    setLogThreshold(LogOutput::console, c.consoleThreshold);
    LogCapture capture;
    testing::internal::CaptureStdout();
    // The temporary ends with this statement, which adds the newline and hands the line to the
    // file, so the outputs can be read right after it.
    LogLine(c.level) << "piece";
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(console, c.toConsole ? "piece\n" : "");
    EXPECT_EQ(getNotifyBufferText(), c.toNotify ? "piece\n" : "");
    EXPECT_EQ(logFileText(), c.toFile ? kStamp + "piece\n" : "");
    EXPECT_EQ(capture.readNewLines(), c.toCapture ? "piece\n" : "");
}

// The last case differs from the first in the console threshold alone, and the console alone loses
// the piece.
INSTANTIATE_TEST_SUITE_P(DefaultThresholds, LogRoutingTest,
                         ::testing::Values(RoutingCase{0, 0, true, true, true, true},
                                           RoutingCase{1, 0, false, true, true, false},
                                           RoutingCase{2, 0, false, false, true, false},
                                           RoutingCase{3, 0, false, false, false, false},
                                           // web interface announced: the console is silent
                                           RoutingCase{0, -1, false, true, true, true}));

TEST_F(LogTest, ConsoleOnStandardErrorKeepsStandardOutputFree) {
    setLogThreshold(LogOutput::console, 0);
    // Moves ordinary console lines to standard error, not just warnings.
    setLogConsole(LogConsole::standardError);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LogLine(0) << "shown";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(LogTest, WarningReachesStandardErrorAndEveryOtherOutputOfLevelZero) {
    openLog();
    setLogThreshold(LogOutput::console, 0);
    LogCapture capture;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A warning counts as level 0 everywhere, but its console text goes to standard error even
    // while the console is standard output.
    logWarning("careful");
    LogLine(0) << "result";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "careful\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "result\n");
    EXPECT_EQ(getNotifyBufferText(), "careful\nresult\n");
    EXPECT_EQ(logFileText(), kStamp + "careful\n" + kStamp + "result\n");
    EXPECT_EQ(capture.readNewLines(), "careful\nresult\n");

    // A silent console stays silent for warnings too.
    setLogThreshold(LogOutput::console, -1);
    testing::internal::CaptureStderr();
    logWarning("unseen");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogTest, DebugThresholdLetsLevelThreeIntoTheFile) {
    openLog();
    // The file stops at level 2 by default, so level 3 text needs this step.
    setLogThreshold(LogOutput::file, 3);
    LogLine(3) << "DEBUG: x";
    EXPECT_EQ(logFileText(), kStamp + "DEBUG: x\n");
}

// ---- the file line ---------------------------------------------------------------------------

TEST_F(LogTest, TimestampHasDateTimeAndSixFractionDigits) {
    EXPECT_EQ(logTimestamp(), kStamp);
    // A null clock goes back to the machine's own time. Just the shape of the stamp is checked
    // then.
    setLogClock(nullptr);
    EXPECT_TRUE(std::regex_match(logTimestamp(), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] )")));
}

// The text of a second is made once and kept: each stamp must still show the second the clock
// shows, whether the clock stayed in it, moved on, or another thread stamped in between.
struct MachineClockCase {
    // Added to the time of the case before it, so the order of the cases matters: 0.250000 +
    // 0.500007 + 0.249993 gives exactly the next full second.
    std::chrono::microseconds advance;
    std::string stamp;
};

TEST_F(LogTest, TimestampShowsTheSecondTheMachineClockShows) {
    using namespace std::chrono;
    setLogClock(nullptr);
    // 2015-08-04 23:59:58.250000 UTC (tests run with TZ=UTC)
    machine::setTestClock(system_clock::time_point(seconds(1438732798)) + milliseconds(250));
    const MachineClockCase cases[] = {
        {microseconds(0), "[2015-08-04 23:59:58.250000] "},
        {microseconds(500007), "[2015-08-04 23:59:58.750007] "},  // same second
        {microseconds(249993), "[2015-08-04 23:59:59.000000] "},  // the next one
        {microseconds(999999), "[2015-08-04 23:59:59.999999] "},
        {microseconds(1), "[2015-08-05 00:00:00.000000] "},  // the next day
        {hours(24 * 30), "[2015-09-04 00:00:00.000000] "},   // a month on, same time of day
    };
    auto now = system_clock::time_point(seconds(1438732798)) + milliseconds(250);
    for (const MachineClockCase& c : cases) {
        now += c.advance;
        machine::setTestClock(now);
        EXPECT_EQ(logTimestamp(), c.stamp);
    }
}

// Each thread is joined before the clock moves, so the stamps cannot race. The main thread stamps
// second 39 between the two threads, and its last stamp must show 40, a second that another thread
// was first to stamp.
TEST_F(LogTest, TimestampOfAnotherThreadShowsItsOwnSecond) {
    using namespace std::chrono;
    setLogClock(nullptr);
    const auto start = system_clock::time_point(seconds(1438699478));  // 2015-08-04 14:44:38 UTC
    machine::setTestClock(start);
    std::string first, second;
    std::thread([&] { first = logTimestamp(); }).join();
    machine::setTestClock(start + seconds(1));
    EXPECT_EQ(logTimestamp(), "[2015-08-04 14:44:39.000000] ");
    machine::setTestClock(start + seconds(2));
    std::thread([&] { second = logTimestamp(); }).join();
    EXPECT_EQ(first, "[2015-08-04 14:44:38.000000] ");
    EXPECT_EQ(second, "[2015-08-04 14:44:40.000000] ");
    EXPECT_EQ(logTimestamp(), "[2015-08-04 14:44:40.000000] ");
}

TEST_F(LogTest, EmptyTextIsWrittenAsEmptyMarker) {
    openLog();
    LogLine(2) << "";
    // The marker replaces each empty piece, not just an empty line, so "a", "" and "b" give
    // "a~emptyb".
    LogLine(2) << "a" << std::string() << "b";
    EXPECT_EQ(logFileText(), kStamp + "~empty\n" + kStamp + "a~emptyb\n");
}

TEST_F(LogTest, LineWithoutNewlineIsContinuedByTheNextLine) {
    openLog();
    // The false leaves the line open: no newline is added, and the next line goes on without a
    // timestamp of its own.
    LogLine(2, false) << "first ";
    LogLine(2) << "second";
    LogLine(2) << "third";
    EXPECT_EQ(logFileText(), kStamp + "first second\n" + kStamp + "third\n");
}

TEST_F(LogTest, FilteredLineLeavesTheTimestampAsItWas) {
    openLog();
    LogLine(2, false) << "a";
    // The end of a filtered line neither writes a newline nor asks for a new timestamp, so "b"
    // still joins "a".
    LogLine(3) << "DEBUG: hidden";
    LogLine(2) << "b";
    EXPECT_EQ(logFileText(), kStamp + "ab\n");
}

TEST_F(LogTest, NewlineInsideTextDoesNotArmTheTimestamp) {
    openLog();
    // The next timestamp depends on how a LogLine ends, not on the characters in its text. This
    // line was left open, so "c" gets no stamp although it starts on a new row.
    LogLine(2, false) << "a\nb\n";
    LogLine(2) << "c";
    EXPECT_EQ(logFileText(), kStamp + "a\nb\nc\n");
}

// Each level of nesting gives one mark, taken from the depth at the time of the line. Increases
// and decreases must balance, or later lines keep the marks.
TEST_F(LogTest, NestingMarksFollowTheTimestamp) {
    openLog();
    increaseLogNestingDepth();
    increaseLogNestingDepth();
    LogLine(2) << "nested";
    decreaseLogNestingDepth();
    LogLine(2) << "less";
    decreaseLogNestingDepth();
    LogLine(2) << "top";
    EXPECT_EQ(logNestingDepth(), 0);
    EXPECT_EQ(logFileText(), kStamp + "##nested\n" + kStamp + "#less\n" + kStamp + "top\n");
}

TEST_F(LogTest, FilteredLineLeavesItsMarksBeforeTheNextTimestamp) {
    openLog();
    increaseLogNestingDepth();
    increaseLogNestingDepth();
    LogLine(2) << "first";
    LogLine(3) << "DEBUG: hidden";
    LogLine(2) << "next";
    // The filtered line leaves its two marks without text or newline, so they stand before the
    // stamp of the next line, which then adds its own two.
    EXPECT_EQ(logFileText(), kStamp + "##first\n" + "##" + kStamp + "##next\n");
}

// A nested resolution makes thousands of filtered lines: their marks reach the file with the next
// line that writes, not in a write each, and are not lost when the file closes before one comes.
TEST_F(LogTest, MarksOfFilteredLinesReachTheFileWithTheNextLine) {
    openLog();
    increaseLogNestingDepth();
    LogLine(2) << "first";
    // Three filtered lines at depth 1 leave three marks. They wait in memory, so the file is
    // unchanged until the next written line.
    for (int line = 0; line < 3; ++line) LogLine(3) << "DEBUG: hidden";
    EXPECT_EQ(logFileText(), kStamp + "#first\n");
    LogLine(2) << "next";
    EXPECT_EQ(logFileText(), kStamp + "#first\n###" + kStamp + "#next\n");

    LogLine(3) << "DEBUG: hidden at the end";
    decreaseLogNestingDepth();
    // Opening another file closes the first one, and the mark still waiting is written to the
    // first file before that. It was made at depth 1, so the decrease above does not take it away.
    openLogFile("C:\\logs\\other.log", true);
    EXPECT_EQ(logFileText(), kStamp + "#first\n###" + kStamp + "#next\n#");
}

TEST_F(LogTest, NestingMarksNeverReachTheOtherOutputs) {
    increaseLogNestingDepth();
    // Logged at depth 1 but before a file is open, so the memory buffer takes it without a mark
    // and the file later shows it without one.
    LogLine(1) << "before the file";
    openLog();
    LogCapture capture;
    LogLine(0) << "shown";
    EXPECT_EQ(getNotifyBufferText(), "before the file\nshown\n");
    EXPECT_EQ(capture.readNewLines(), "shown\n");
    EXPECT_EQ(logFileText(), kStamp + "before the file\n" + kStamp + "#shown\n");
}

// ---- whole lines for the readers of the file ---------------------------------------------------

TEST_F(LogTest, ALineIsWholeInTheFileTheMomentItEnds) {
    openLog();
    increaseLogNestingDepth();
    std::string seenInside;
    {
        LogLine line(2);
        line << "one " << 2 << " three";
        // Reads while the line is still alive. What it has gathered so far must not be in the file
        // yet.
        seenInside = logFileText();  // a second handle, as a reader of the tail has
    }
    const std::string whole = kStamp + "#one 2 three\n";
    EXPECT_EQ(seenInside, "") << "a line in the making is never in the file in pieces";
    EXPECT_EQ(logFileText(), whole);

    LogLine(2, false) << "left open";
    EXPECT_EQ(logFileText(), whole + kStamp + "#left open") << "a line left open is written as far as it goes";
    // Raw text that brings its own newline. It joins the open line, so no timestamp comes between
    // them.
    writeLogText(2, " and ended\n");
    EXPECT_EQ(logFileText(), whole + kStamp + "#left open and ended\n");
    decreaseLogNestingDepth();
}

TEST_F(LogTest, LinesHeldTogetherReachTheFileWholeWhenTheOutermostHolderEnds) {
    openLog();
    LogLine(2) << "before";
    const std::string before = kStamp + "before\n";
    std::string seenInside, seenAfterInner;
    {
        // While a holder lives, finished lines stay in memory. Holders nest, and the end of the
        // outermost one writes the text.
        LogLinesTogether together;
        LogLine(2) << "first";
        {
            LogLinesTogether inner;
            LogLine(3) << "filtered";
            LogLine(2) << "second";
        }
        seenAfterInner = logFileText();
        // Even a line left open waits for the holder; without a holder it would be written as soon
        // as its LogLine ended.
        LogLine(2, false) << "third";
        seenInside = logFileText();
    }
    EXPECT_EQ(seenAfterInner, before) << "an inner holder leaves the lines to the outer one";
    EXPECT_EQ(seenInside, before);
    EXPECT_EQ(logFileText(), before + kStamp + "first\n" + kStamp + "second\n" + kStamp + "third");
    // That the line is still open is remembered across the delayed write, so this text joins
    // "third".
    LogLine(2) << " ended";
    EXPECT_EQ(logFileText(), before + kStamp + "first\n" + kStamp + "second\n" + kStamp + "third ended\n");
}

TEST_F(LogTest, LinesHeldTogetherAreWrittenWhenTheirMakingFails) {
    openLog();
    try {
        LogLinesTogether together;
        LogLine(2) << "made";
        // Leaving the block by an exception destroys the holder, and its destructor writes what
        // was made so far.
        throw std::runtime_error("failed between the lines");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(logFileText(), kStamp + "made\n");
}

// A gatherer delays file writes across many lines, including those a LogLinesTogether inside it
// has finished holding. Other outputs are not held back by it.
TEST_F(LogTest, LinesGatheredReachTheFileWhenTheLastGathererEndsAndTheConsoleAtOnce) {
    openLog();
    setLogThreshold(LogOutput::console, 0);
    LogLine(2) << "before";
    const std::string before = kStamp + "before\n";
    increaseLogNestingDepth();
    std::string seenInside, seenAfterInner;
    testing::internal::CaptureStdout();
    {
        LogFileWritesGathered gathered;
        LogLine(0) << "shown";
        {
            LogFileWritesGathered inner;
            // Filtered, but at depth 1 it still leaves one mark. That is the lone "#" before the
            // stamp of "held" in the expected text.
            LogLine(3) << "DEBUG: hidden";
            {
                LogLinesTogether together;
                LogLine(2) << "held";
            }
        }
        seenAfterInner = logFileText();
        LogLine(2, false) << "left open";
        seenInside = logFileText();
    }
    const std::string console = testing::internal::GetCapturedStdout();
    decreaseLogNestingDepth();

    EXPECT_EQ(console, "shown\n");
    EXPECT_EQ(seenAfterInner, before) << "an inner gatherer leaves the lines to the outer one";
    EXPECT_EQ(seenInside, before);
    EXPECT_EQ(logFileText(), before + kStamp + "#shown\n#" + kStamp + "#held\n" + kStamp + "#left open");
}

TEST_F(LogTest, GatheredLinesReachTheFileWholeOnceAWritesWorthWaits) {
    openLog();
    constexpr std::size_t kLine = 1000;
    std::string seenInside;
    {
        LogFileWritesGathered gathered;
        // 70 lines of 1000 bytes are more than the gatherer lets wait, so a part must be in the
        // file before it ends. The length of 1000 makes whole lines easy to check: the size must
        // be a multiple of it.
        for (int line = 0; line < 70; ++line) writeFileLine(kLine);
        seenInside = logFileText();
    }
    EXPECT_FALSE(seenInside.empty()) << "no more than a write's worth waits";
    EXPECT_LT(seenInside.size(), 70 * kLine);
    EXPECT_EQ(seenInside.size() % kLine, 0u) << "only whole lines are written";
    EXPECT_EQ(logFileText().size(), 70 * kLine);
}

TEST_F(LogTest, GatheredLinesReachTheirFileBeforeItIsReadOrAnotherOpens) {
    openLog();
    LogCapture capture;
    LogFileWritesGathered gathered;
    LogLine(2) << "first";
    // Asking for the tail first writes the lines still waiting, though the gatherer is alive.
    EXPECT_EQ(capture.readLogFileTail(1000), kStamp + "first\n");
    LogLine(2) << "second";
    // The waiting line belongs to the first file and must be written there before the switch; the
    // new file starts empty.
    openLogFile("C:\\logs\\other.log", true);
    EXPECT_EQ(logFileText(), kStamp + "first\n" + kStamp + "second\n");
    EXPECT_EQ(readFile(host("C:\\logs\\other.log")), "");
}

TEST_F(LogTest, ReadersInsideALineSeeWhatItHoldsSoFar) {
    openLog();
    LogCapture capture;
    LogLine line(0);
    line << "partial";
    // A plain reader of the file would not see the unfinished line. The capture's own reader does,
    // and can be called by the thread that is still making the line.
    EXPECT_EQ(capture.readLogFileTail(1000), kStamp + "partial");
}

TEST_F(LogTest, ConsoleGetsEachLineOnTheStreamChosenForIt) {
    setLogThreshold(LogOutput::console, 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        LogLine line(0);
        line << "out ";
        // Logged in the middle of another line of the same thread. The stream belongs to each
        // line, so the outer one goes on to standard output after the warning.
        logWarning("warned");
        line << "still out";
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warned\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "out still out\n");
}

// ---- opening the file ------------------------------------------------------------------------

TEST_F(LogTest, TextLoggedBeforeOpeningIsCopiedToTheTopOfTheFile) {
    LogLine(2) << "early";
    // The file's threshold already applies while text waits in memory, so level 3 is dropped here
    // and not at the time of opening.
    LogLine(3) << "DEBUG: dropped";
    EXPECT_EQ(getLogMemoryBufferText(), kStamp + "early\n");
    EXPECT_EQ(getLogFilePath(), "");

    openLog();
    LogLine(2) << "late";
    EXPECT_EQ(getLogFilePath(), kLogPath);
    // Opening moves the text: once it is in the file, the memory buffer is empty.
    EXPECT_EQ(getLogMemoryBufferText(), "");
    EXPECT_EQ(logFileText(), kStamp + "early\n" + kStamp + "late\n");
}

TEST_F(LogTest, TruncateKeepsOnlyThisRunOtherwiseTheRunIsAppended) {
    for (bool truncate : {true, false}) {
        SCOPED_TRACE(truncate);
        {
            std::ofstream earlier(host(kLogPath), std::ios::binary | std::ios::trunc);
            earlier << "earlier run\n";
        }
        // Closes the log of the pass before, so that the file is opened anew. It also resets
        // threshold and clock, hence the two calls after it.
        resetLogState();
        setLogThreshold(LogOutput::console, -1);
        setLogClock(&fixedClock);
        openLog(truncate);
        LogLine(2) << "this run";
        EXPECT_EQ(logFileText(), (truncate ? "" : "earlier run\n") + kStamp + "this run\n");
    }
}

TEST_F(LogTest, UnopenableFileLosesFileTextButOtherOutputsWork) {
    LogLine(1) << "buffered";
    // The folder is missing, so opening fails and returns false. The text held in memory is given
    // up rather than kept for a later file.
    EXPECT_FALSE(openLogFile("C:\\missing\\dir\\zolvane3.log", true));
    LogLine(1) << "after";
    EXPECT_EQ(getNotifyBufferText(), "buffered\nafter\n");
    EXPECT_EQ(getLogMemoryBufferText(), "");
    EXPECT_FALSE(std::filesystem::exists(host("C:\\missing\\dir\\zolvane3.log")));
}

TEST_F(LogTest, AFileThatCannotTakeMoreLosesItsTextButOtherOutputsWork) {
    // On Linux this device can be opened, but each write to it fails as if the disk were full, so
    // the failure comes after a successful opening.
    ASSERT_TRUE(openLogFile("/dev/full", false));
    LogCapture capture;
    LogLine(1) << "lost";
    LogLine(1) << "lost too";
    EXPECT_EQ(getNotifyBufferText(), "lost\nlost too\n");
    EXPECT_EQ(capture.readLogFileTail(1000), "") << "a failed file has no tail to read";
}

TEST_F(LogTest, AnotherWriterAppendingToTheSameFileKeepsItsLines) {
    openLog(false);
    LogLine(2) << "first";
    {
        std::ofstream other(host(kLogPath), std::ios::binary | std::ios::app);
        other << "another process\n";
    }
    // Must land at the current end of the file. Writing at a remembered position would overwrite
    // the other writer's line.
    LogLine(2) << "second";
    EXPECT_EQ(logFileText(), kStamp + "first\nanother process\n" + kStamp + "second\n");
}

// ---- inserters -------------------------------------------------------------------------------

TEST_F(LogTest, InsertersFormatAsADefaultTextStream) {
    // Each inserter is paired with its exact text. Numbers follow the stream defaults, so
    // 3.14159265 is cut to six digits as 3.14159. Container elements are each written as a space
    // and the quoted text, with the marker for an empty one, and an empty container writes
    // nothing.
    const std::vector<std::pair<std::function<void(LogLine&)>, std::string>> cases = {
        {[](LogLine& l) { l << "text" << std::string("s"); }, "texts"},
        {[](LogLine& l) { l << 'c'; }, "c"},
        {[](LogLine& l) { l << -42 << ' ' << 42u << ' ' << -9000000000LL << ' ' << std::size_t{7}; },
         "-42 42 -9000000000 7"},
        {[](LogLine& l) { l << 3.14159265 << ' ' << 0.5; }, "3.14159 0.5"},
        {[](LogLine& l) { l << true << false; }, "truefalse"},
        {[](LogLine& l) { l << std::endl; }, "\n"},
        {[](LogLine& l) { l << boost::format("%s=%d") % "n" % 5; }, "n=5"},
        {[](LogLine& l) { l << Version("2:1.0-3"); }, "2:1.0-3"},
        {[](LogLine& l) {
             l << std::list<std::string>{"a", "", "b"};
         },
         " 'a' '~empty' 'b'"},
        {[](LogLine& l) { l << std::vector<std::string>{"v"}; }, " 'v'"},
        {[](LogLine& l) {
             l << std::set<std::string>{"z", "y"};
         },
         " 'y' 'z'"},
        {[](LogLine& l) { l << std::list<std::string>{}; }, ""},
    };
    for (const auto& [insert, expected] : cases) {
        // Empties the notify buffer, so each case is compared with its own text alone.
        resetLogState();
        setLogThreshold(LogOutput::console, -1);
        {
            // Level 1 reaches the notify buffer, and the open line adds no newline to the text
            // under test.
            LogLine line(1, false);
            insert(line);
        }
        EXPECT_EQ(getNotifyBufferText(), expected);
    }
}

TEST_F(LogTest, PointerIsWrittenAsAnAddress) {
    int value = 0;
    std::ostringstream expected;
    // How a pointer is printed depends on the standard library, so the expected text is made by a
    // stream instead of being written out.
    expected << static_cast<const void*>(&value);
    LogLine(1, false) << &value;
    EXPECT_EQ(getNotifyBufferText(), expected.str());
}

// Counts how often it is formatted. The count is a pointer because the inserter takes the value as
// const.
struct CountedFormatting {
    int* count;
};
std::ostream& operator<<(std::ostream& os, const CountedFormatting& value) {
    ++*value.count;
    return os << "formatted";
}

TEST_F(LogTest, ValueOfALineThatReachesNoOutputIsNotFormatted) {
    int count = 0;
    // No output takes level 3 by default, so the inserter must not run. The level 2 line below
    // shows that the counter works.
    LogLine(3) << CountedFormatting{&count};
    EXPECT_EQ(count, 0);
    LogLine(2) << CountedFormatting{&count};
    EXPECT_EQ(count, 1);
    EXPECT_EQ(getLogMemoryBufferText(), kStamp + "formatted\n");
}

// A run appends to the same file as every run before it: its share stops at the limit, the detail
// first, and one line at the end says how many lines were left out.
TEST_F(LogTest, ARunsShareOfTheFileStopsAtItsLimitWithALineSayingHowMuchWasLeftOut) {
    openLog();
    setLogFileShareLimit(64 * 1024);  // half of it for the detail
    const auto fillerLines = [](int level, int count) {
        // Each line is exactly 100 bytes, so the sizes below tell how many were kept.
        for (int i = 0; i < count; ++i) LogLine(level) << std::string(100 - kStamp.size() - 1, 'd');
    };
    fillerLines(2, 1000);
    const std::size_t detailKept = logFileText().size();
    // The line that crosses the limit is still written whole. Half of 64 KB is 32768 bytes, so 328
    // lines or 32800 bytes of detail are kept.
    EXPECT_GE(detailKept, 32u * 1024);
    EXPECT_LT(detailKept, 32u * 1024 + 100);

    // Past the detail's part, information still goes in; a detail line is not even formatted.
    int count = 0;
    LogLine(2) << CountedFormatting{&count};
    EXPECT_EQ(count, 0);
    LogLine(1) << "information";
    EXPECT_EQ(logFileText().substr(detailKept), kStamp + "information\n");
    // More than the rest of the share can hold. After 32800 bytes of detail and the 41 of the
    // information line, 327 of these lines fit, which ends the run's text at 65541 bytes.
    fillerLines(1, 500);
    const std::size_t kept = logFileText().size();
    EXPECT_GE(kept, 64u * 1024);
    EXPECT_LT(kept, 64u * 1024 + 100);
    LogLine(0) << "left out as well";

    // Closing the file through the reset writes the final line with the count.
    resetLogState();
    const std::string file = readFile(host(kLogPath));
    // The detail, the counted value, the information, the second filler and the last line: 1503 in
    // all.
    const std::size_t linesMade = 1000 + 1 + 1 + 500 + 1;
    // The closing line is itself a line of the file, so it is taken off. With 328 + 1 + 327 = 656
    // lines kept, 847 were left out.
    const std::size_t linesKept = static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')) - 1;
    const std::size_t leftOut = linesMade - linesKept;
    EXPECT_EQ(file.substr(kept), kStamp + "... " + std::to_string(leftOut) +
                                     " more lines of this run were left out of the log: a run writes at most 64 KB "
                                     "to it.\n");
}

// Only a line the file would have taken counts as left out: detail far above the file's threshold
// is made by the million and leaves no trace, so a caller may skip making it.
TEST_F(LogTest, OnlyLinesTheFileWouldTakeCountAsLeftOut) {
    for (const int fileThreshold : {2, 3}) {
        SCOPED_TRACE(fileThreshold);
        setLogThreshold(LogOutput::file, fileThreshold);
        openLog();
        setLogFileShareLimit(1024);  // a share the filler uses up, at either threshold
        const int filler = 5000;
        for (int i = 0; i < filler; ++i) LogLine(1) << std::string(60, 'f');
        // The share is used up by now, yet at threshold 3 a level 3 line still matters because it
        // has to be counted. At threshold 2 a caller may skip it.
        EXPECT_EQ(logLineDoesAnything(3), fileThreshold >= 3);
        const int detail = 5;
        for (int i = 0; i < detail; ++i) LogLine(3) << "detail";

        resetLogState();
        const std::string file = readFile(host(kLogPath));
        const auto linesKept = static_cast<int>(std::count(file.begin(), file.end(), '\n')) - 1;
        // The five detail lines belong to the count in the pass with threshold 3 alone.
        const int leftOut = filler + (fileThreshold >= 3 ? detail : 0) - linesKept;
        EXPECT_NE(file.find("... " + std::to_string(leftOut) + " more lines"), std::string::npos);
    }
}

TEST_F(LogTest, LoggingWhileFormattingAValueDoesNotDeadlock) {
    openLog();
    // The outer LogLine exists before the function on its right runs, so the inner line is made by
    // a thread that is already inside a line.
    LogLine(2) << [] {
        LogLine(1) << "inner";
        return std::string("outer");
    }();
    // The outer line has level 2, which the notify buffer does not take.
    EXPECT_EQ(getNotifyBufferText(), "inner\n");
}

TEST_F(LogTest, PiecesOfOneLineAreNeverInterleavedWithAnotherThreadsLine) {
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Several separate pieces per line give another thread many chances to get in between.
            for (int i = 0; i < kLines; ++i) LogLine(1) << "thread" << t << ' ' << "line" << ' ' << "thread" << t;
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::istringstream lines(getNotifyBufferText());
    std::string line;
    int count = 0;
    // The back-reference demands the same thread number at both ends, so a mix of two threads'
    // pieces does not match.
    const std::regex wholeLine(R"(thread(\d) line thread\1)");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, wholeLine)) << line;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

// Whether a line writes anything is decided without the lock, from a summary that must follow
// every change of the thresholds, the file, the capture and the nesting: a file open takes the
// nesting marks of every line, which a line outside any nesting has none of.
TEST_F(LogTest, ALineWritesSomethingExactlyWhenAnOutputTakesItsLevelOrTheFileItsMarks) {
    // Starts from nothing being written, so each step below shows the effect of its own change.
    for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
        setLogThreshold(output, -1);
    struct Step {
        const char* change;
        std::function<void()> make;
        // Reaching an output means that the text is taken. Writing anything also covers nesting
        // marks, which an open file takes even when its threshold refuses the text.
        bool writesLevel1, reachesLevel1, writesLevel3;
    };
    std::unique_ptr<LogCapture> capture;
    // The steps build on each other. The capture threshold of 3 from the second step is why level
    // 3 is written once a capture runs, and the file opened later keeps its threshold of -1, so it
    // takes marks but no text. The reset at the end brings back the defaults, under which level 1
    // reaches an output and level 3 does not.
    const Step steps[] = {
        {"all outputs off", [] {}, false, false, false},
        {"capture threshold without a capture", [] { setLogThreshold(LogOutput::capture, 3); }, false, false, false},
        {"a capture runs", [&] { capture = std::make_unique<LogCapture>(); }, true, true, true},
        {"the capture ends", [&] { capture.reset(); }, false, false, false},
        {"notify takes level 1", [] { setLogThreshold(LogOutput::notify, 1); }, true, true, false},
        {"notify off again", [] { setLogThreshold(LogOutput::notify, -1); }, false, false, false},
        {"a file opens", [this] { openLog(); }, false, false, false},
        {"a nesting starts", [] { increaseLogNestingDepth(); }, true, false, true},
        {"the nesting ends", [] { decreaseLogNestingDepth(); }, false, false, false},
        {"a nesting starts again", [] { increaseLogNestingDepth(); }, true, false, true},
        {"the log is reset", [] { resetLogState(); }, true, true, false},
    };
    for (const Step& step : steps) {
        step.make();
        EXPECT_EQ(logLineWritesAnything(1), step.writesLevel1) << step.change;
        EXPECT_EQ(logLevelReachesAnyOutput(1), step.reachesLevel1) << step.change;
        EXPECT_EQ(logLineWritesAnything(3), step.writesLevel3) << step.change;
    }
}

TEST_F(LogTest, ALineThatWritesNothingDoesNotWaitForAnotherThreadsLine) {
    // The first promise tells that the writer is inside its line, the second lets it finish.
    std::promise<void> holding;
    std::promise<void> release;
    std::thread writer([&] {
        LogLine line(0);
        line << "held";
        holding.set_value();
        release.get_future().wait();
    });
    holding.get_future().wait();
    // The other thread holds the log for its line; a debug line nobody reads must not wait.
    auto quiet = std::async(std::launch::async, [] { LogLine(3) << "nobody reads this"; });
    // The 30 seconds are a bound for failure, not an expected wait. A failed expectation goes on
    // to the release below; returning here would destroy a thread that was never joined.
    EXPECT_EQ(quiet.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Has to come before the join, because the writer waits for it.
    release.set_value();
    writer.join();
    quiet.wait();
    EXPECT_EQ(getNotifyBufferText(), "held\n");
}

// ---- the capture -----------------------------------------------------------------------------

TEST_F(LogTest, NewLinesAreHandedOutOnlyWhenComplete) {
    openLog();
    LogCapture capture;
    LogLine(0) << "one";
    LogLine(0, false) << "two";
    // "two" has no newline yet and is held back until the line is completed, then handed out
    // whole.
    EXPECT_EQ(capture.readNewLines(), "one\n");
    EXPECT_EQ(capture.readNewLines(), "");
    LogLine(0) << " done";
    EXPECT_EQ(capture.readNewLines(), "two done\n");
    EXPECT_EQ(capture.readNewLines(), "");
}

TEST_F(LogTest, ReadFromStartSendsAtMost256KiBAndNewLinesContinueAfterIt) {
    openLog();
    LogCapture capture;
    // 3000 lines of 100 bytes make 300000, more than the 262144 a single read gives. The changing
    // letter would show a cut at the wrong place.
    for (int i = 0; i < 3000; ++i) LogLine(0) << std::string(99, static_cast<char>('a' + i % 26));
    std::string all;
    for (int i = 0; i < 3000; ++i) all += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
    ASSERT_EQ(all.size(), 300000u);

    const std::string first = capture.readFromStart();
    EXPECT_EQ(first, all.substr(0, 262144));
    // Reading from the start also moves the position for new lines, so the remaining 37856 bytes
    // follow without gap or repetition.
    EXPECT_EQ(capture.readNewLines(), all.substr(262144));
    EXPECT_EQ(capture.readNewLines(), "");
}

TEST_F(LogTest, ReadFromStartNeverSplitsACharacter) {
    openLog();
    LogCapture capture;
    // The two-byte character takes bytes 262144 and 262145, so a cut at the limit would split it.
    // The read stops one byte earlier instead.
    const std::string text = std::string(262143, 'a') + "\xc3\xa9" + "b";
    LogLine(0) << text;
    EXPECT_EQ(capture.readFromStart(), std::string(262143, 'a'));
    // The literal is split because a hex escape would otherwise take the "b" as a further digit.
    EXPECT_EQ(capture.readNewLines(),
              "\xc3\xa9"
              "b\n");
}

TEST_F(LogTest, CaptureEndsWithItsHolderAndANewOneStartsEmpty) {
    openLog();
    {
        LogCapture capture;
        LogLine(0) << "job one";
    }
    // No capture is running, so this line must not turn up in the next one.
    LogLine(0) << "between jobs";
    LogCapture next;
    LogLine(0) << "job two";
    EXPECT_EQ(next.readFromStart(), "job two\n");
}

TEST_F(LogTest, OlderCaptureDoesNotStopTheNewerOne) {
    openLog();
    auto older = std::make_unique<LogCapture>();
    LogCapture newer;
    // Ending the older capture must leave the newer one in place, whatever the order in which
    // holders end.
    older.reset();
    LogLine(0) << "kept";
    EXPECT_EQ(newer.readNewLines(), "kept\n");
}

struct TailCase {
    const char* rule;
    std::vector<std::size_t> lineLengths;  // file lines written after the capture started
    // Signed, so that a request below zero can be tried; it must read nothing.
    long long maxBytes;
    std::size_t expectedFromEnd;  // the answer is this many bytes of the file's end
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.rule; }

class LogTailTest : public LogTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(LogTailTest, TailIsTheEndOfWhatWasWrittenSinceTheCaptureStarted) {
    const TailCase c = GetParam();
    openLog();
    // Lies before the capture's starting point in the file, so no tail may contain it, however
    // large the request.
    LogLine(0) << "before the capture";
    LogCapture capture;
    for (std::size_t length : c.lineLengths) writeFileLine(length);
    const std::string file = logFileText();
    EXPECT_EQ(capture.readLogFileTail(c.maxBytes), file.substr(file.size() - c.expectedFromEnd)) << c.rule;
}

// A tail that starts inside a line skips to the next one: of 5000 bytes the last 950 begin
// mid-line, 50 are skipped and 900 remain. The skip is limited to 300 bytes: with lines of 100,
// 100 and 1000 the last 900 lie inside the long line, so 600 remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTailTest,
    ::testing::Values(TailCase{"5000 bytes, max 950: the last 950 minus the partial first line",
                               std::vector<std::size_t>(50, 100), 950, 900},
                      TailCase{"800 bytes, max 1000: all of it", std::vector<std::size_t>(8, 100), 1000, 800},
                      TailCase{
                          "a partial line longer than 300 bytes: only 300 are skipped", {100, 100, 1000}, 900, 600},
                      TailCase{"max 0: nothing", std::vector<std::size_t>(8, 100), 0, 0},
                      TailCase{"a negative max reads nothing", std::vector<std::size_t>(8, 100), -5, 0},
                      TailCase{"nothing written: nothing", {}, 1000, 0}));

TEST_F(LogTest, TailOfAnAppendedFileStartsWhereTheCaptureStarted) {
    {
        std::ofstream earlier(host(kLogPath), std::ios::binary);
        earlier << "earlier run\n";
    }
    openLog(false);
    LogCapture capture;
    writeFileLine(100);
    // "earlier run\n" has 12 bytes, which is where this capture begins.
    EXPECT_EQ(capture.readLogFileTail(1000), logFileText().substr(12));
}

TEST_F(LogTest, TailOfAHugeRequestIsLimitedTo1MiB) {
    openLog();
    // The lines below make 1200000 bytes, just over 1 MiB. The share is raised so that it does not
    // stop them first.
    setLogFileShareLimit(4 * 1024 * 1024);
    LogCapture capture;
    for (int i = 0; i < 6000; ++i) writeFileLine(200);
    const std::string tail = capture.readLogFileTail(LLONG_MAX);
    EXPECT_LE(tail.size(), static_cast<std::size_t>(LogCapture::kTailLimit));
    // Less than one line of 200 bytes is lost to the partial line at the front, and the tail then
    // starts with a timestamp.
    EXPECT_GT(tail.size(), static_cast<std::size_t>(LogCapture::kTailLimit - 200));
    EXPECT_EQ(tail.front(), '[');
}

TEST_F(LogTest, ReadersOfAStoppedOrFilelessCaptureAnswerEmpty) {
    LogCapture capture;  // the file is not open
    LogLine(0) << "text";
    EXPECT_EQ(capture.readLogFileTail(1000), "");
    // The capture object stays alive after its capture is dropped; its readers must answer with
    // empty text instead of failing.
    resetLogState();  // drops the capture
    setLogThreshold(LogOutput::console, -1);
    LogLine(0) << "more";
    EXPECT_EQ(capture.readNewLines(), "");
    EXPECT_EQ(capture.readFromStart(), "");
}

}  // namespace
