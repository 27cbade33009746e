/*
 * Starts real shell commands and programs against an emulated Windows drive and checks their exit
 * codes, captured streams, error texts and log lines. Calls that wait for the command can be
 * checked as soon as they return; launched commands run on by themselves, so those tests hold the
 * command back with a gate file or poll with eventually() for a file it writes. Several scripts
 * write such a file under a .part name and rename it, so that a poll that finds it also finds it
 * complete. The default directory, the waiting work and the environment are process-wide and must
 * be set before the command starts.
 */
#include "system/process_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/api/windows.h"
#include "platform/kernel/process_objects.h"
#include "platform/machine/machine.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/log.h"
#include "system/vexception.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/logged_machine_fixture.h"
#include "tests/support/raised_error.h"

namespace fs = std::filesystem;

namespace {

using testsupport::raisedBy;

using testsupport::eventually;
using testsupport::readFile;

class ProcessRunnerTest : public LoggedMachineFixture {
protected:
    // Creates a runnable script at a Windows path, with any directories missing above it. The
    // stream is a temporary, closed at the end of its statement: Linux refuses to execute a file
    // that is still open for writing.
    void writeScript(const std::string& windowsPath, const std::string& body) {
        fs::path file = host(windowsPath);
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    }

    // Gives back only what the command wrote to its output. The exit code is dropped and, as the
    // third argument of runCommand is false, a non-zero one does not raise, so a test that cares
    // about the code has to call runCommand itself.
    std::string outputOf(const std::string& command) {
        std::ostringstream output;
        runCommand(command, false, false, &output);
        return output.str();
    }
};

TEST_F(ProcessRunnerTest, AllThreePipesAreServedAtOnce) {
    const size_t size = 1024 * 1024;
    // The script fills its output, then its error pipe, and reads its input last. Each stream
    // carries 1 MiB, more than a pipe holds, so a parent that finished writing the input before
    // reading would block while the script blocks on its full output. The final count adds 1048576
    // and a line end after the o's; tr removes the padding some versions of wc print.
    writeScript("C:\\tools\\pump.sh", "head -c " + std::to_string(size) +
                                          " /dev/zero | tr '\\0' o\n"
                                          "head -c " +
                                          std::to_string(size) +
                                          " /dev/zero | tr '\\0' e >&2\n"
                                          "wc -c | tr -d ' '");
    std::istringstream input(std::string(size, 'i'));
    std::ostringstream output, errorOutput;
    POpen child("\"C:\\tools\\pump.sh\"", input, output, errorOutput);
    EXPECT_EQ(child.communicate(false), 0u);
    EXPECT_EQ(output.str(), std::string(size, 'o') + std::to_string(size) + "\n");
    EXPECT_EQ(errorOutput.str(), std::string(size, 'e'));
}

// Without input, both outputs are served from one thread: a command filling its error pipe before
// it writes its output, or the other way round, never stalls; output written by a program the
// command left running is read to its end.
TEST_F(ProcessRunnerTest, BothOutputsAreServedWhateverTheirOrder) {
    const std::string size = std::to_string(1024 * 1024);
    struct Case {
        std::string body;
        std::string output, error;
    };
    // In the last row the shell exits at once, but the subshell in the background still holds both
    // pipes. End of file comes only when the last writer closes them, about 0.2 seconds later, so
    // a reader that stopped at the shell's exit would lose "late" and "later".
    const std::vector<Case> cases = {
        {"head -c " + size + " /dev/zero | tr '\\0' e >&2; head -c " + size + " /dev/zero | tr '\\0' o",
         std::string(1024 * 1024, 'o'), std::string(1024 * 1024, 'e')},
        {"head -c " + size + " /dev/zero | tr '\\0' o; head -c " + size + " /dev/zero | tr '\\0' e >&2",
         std::string(1024 * 1024, 'o'), std::string(1024 * 1024, 'e')},
        {"(sleep 0.2; echo late; echo later >&2) & echo early", "early\nlate\n", "later\n"},
    };
    for (const Case& c : cases) {
        writeScript("C:\\tools\\outputs.sh", c.body);
        std::istringstream input;
        std::ostringstream output, errorOutput;
        POpen child("\"C:\\tools\\outputs.sh\"", input, output, errorOutput);
        EXPECT_EQ(child.communicate(false), 0u) << c.body;
        EXPECT_EQ(output.str(), c.output) << c.body;
        EXPECT_EQ(errorOutput.str(), c.error) << c.body;
    }
}

std::string homeDirectory() { return "C:\\Home"; }

TEST_F(ProcessRunnerTest, CommandRunsInItsOwnDirectoryElseTheDefaultOneElseTheCurrentOne) {
    for (const char* directory : {"C:\\Home", "C:\\Other", "C:\\Current"}) fs::create_directories(host(directory));
    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Current"));
    // Where each way of starting a command runs it, the command printing its directory.
    const std::vector<std::pair<const char*, std::function<std::string()>>> ways = {
        {"POpen", [] {
             std::istringstream noInput;
             std::ostringstream output, errors;
             POpen("pwd -P", noInput, output, errors).communicate(false);
             return output.str();
         }},
        {"runCommand", [this] { return outputOf("pwd -P"); }},
        {"getCommandOutput", [] { return getCommandOutputLine("pwd -P") + "\n"; }},
    };
    // pwd -P prints the path with symbolic links resolved, so the expected path has to be made
    // canonical too; otherwise the comparison would fail wherever the test root lies below a link.
    auto in = [this](const char* directory) { return fs::canonical(host(directory)).string() + "\n"; };
    for (const auto& [way, directoryOf] : ways) EXPECT_EQ(directoryOf(), in("C:\\Current")) << way;
    // The same three ways are run again with nothing changed but the default, which shows that the
    // default takes precedence over the current directory, still C:\Current.
    setDefaultCommandDirectory(&homeDirectory);
    for (const auto& [way, directoryOf] : ways) EXPECT_EQ(directoryOf(), in("C:\\Home")) << way;

    std::istringstream noInput;
    std::ostringstream inOther, errors;
    // homeDirectory is still set as the default here, so a result of C:\Other shows that a
    // directory given to POpen wins over it.
    POpen("pwd -P", noInput, inOther, errors, "C:\\Other").communicate(false);
    EXPECT_EQ(inOther.str(), in("C:\\Other"));
}

// Stands in for a default directory that cannot be looked up. It raises a vexception, while
// callers of the runner expect an error, so the test using it also covers the conversion from one
// to the other.
std::string unreadableDirectory() {
    throw vexception(L"Access is denied.", VExceptionFrame{L"Unable to open key", "homeDirectory", 7});
}

TEST_F(ProcessRunnerTest, ADefaultDirectoryThatCannotBeFoundIsAStartFailure) {
    setDefaultCommandDirectory(&unreadableDirectory);
    // Only runCommand is wrapped, because the directory function is called when a command starts
    // and not when it is registered. The resulting error must keep the original reason and add the
    // place where the start failed.
    error failure = raisedBy([] { runCommand("true", false, false); });
    EXPECT_EQ(failure.getClass(), kErrorSystem);
    EXPECT_NE(failure.text().find("Access is denied."), std::string::npos) << failure.text();
    EXPECT_NE(failure.text().find("execute command(POpen::Impl::Impl"), std::string::npos) << failure.text();
}

TEST_F(ProcessRunnerTest, OutputLinesDropCarriageReturnsAndKeepEmptyLines) {
    struct Case {
        std::string command;
        std::list<std::string> lines;
    };
    // Text is split at each line feed, so a final line feed leaves an empty last entry:
    // "one\r\ntwo\r\n" gives three entries. Carriage returns vanish even inside a line, as "x\ry"
    // shows. A command that succeeds without output still gives one empty entry, which tells it
    // apart from a failed command, whose list is empty.
    const std::vector<Case> cases = {
        {"printf 'one\\r\\ntwo\\r\\n'", {"one", "two", ""}},
        {"true", {""}},
        {"printf 'a\\n\\nb'", {"a", "", "b"}},
        {"printf 'x\\ry'", {"xy"}},
    };
    for (const auto& c : cases) EXPECT_EQ(getCommandOutput(c.command), c.lines) << c.command;
    EXPECT_EQ(getCommandOutput("printf '%s'", "joined"), std::list<std::string>{"joined"});
}

TEST_F(ProcessRunnerTest, FailingCommandGivesNoLinesAndAUserLevelMessage) {
    LogCapture capture;
    EXPECT_TRUE(getCommandOutput("echo partial; echo trouble >&2; exit 3").empty());
    std::string logged = capture.readNewLines();
    // rfind with position 0 can match only at the very start, so this checks that the logged text
    // begins with "Execute " and has no prefix before it.
    EXPECT_EQ(logged.rfind("Execute ", 0), 0u) << logged;
    // The exit code stands in brackets, followed by the output and then the error output. The
    // empty line between them comes from the line end of "partial" itself plus one added as
    // separator.
    EXPECT_NE(logged.find("failed[3]: partial\n\ntrouble"), std::string::npos) << logged;

    // A failed command yields an empty list and so has no first line to return; the caller gets an
    // error that names the command instead of an empty string.
    error failure = raisedBy([] { getCommandOutputLine("exit 3"); });
    EXPECT_EQ(failure.text(), "No data received from the exit 3 utility.\n");
    EXPECT_EQ(getCommandOutputLine("printf 'first\\r\\nsecond\\r\\n'"), "first");
}

TEST_F(ProcessRunnerTest, NonZeroExitRaisesNamingTheCommandAsGiven) {
    // The third argument decides what a non-zero exit becomes: with false the 2 is returned, with
    // true it is raised. The raised error has class 0, whereas a command that could not be started
    // gives kErrorSystem even with false.
    EXPECT_EQ(runCommand("exit 2", false, false), 2u);
    error failure = raisedBy([] { runCommand("exit 2", false, true); });
    EXPECT_EQ(failure.text(), "Command (exit 2) exited with non-zero status (2).\n");
    EXPECT_EQ(failure.getClass(), 0);
}

TEST_F(ProcessRunnerTest, PasswordsStayOutOfMessagesAndTheLog) {
    // The line that quotes the command is written only at a detailed level. Without the higher
    // threshold it would be missing, and the search for Secret2 would succeed without proving
    // anything; the last check of the test makes sure that the line is there.
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    // The word after the script of sh -c merely becomes its $0, so the password is part of the
    // command text without changing what runs.
    error failure = raisedBy([] { runCommand("sh -c 'exit 2' password=Secret1", false, true); });
    EXPECT_EQ(failure.text().find("Secret1"), std::string::npos) << failure.text();
    EXPECT_NE(failure.text().find("password=*"), std::string::npos) << failure.text();

    getCommandOutput("sh -c 'exit 4'", "password=Secret2");
    std::string logged = capture.readNewLines();
    EXPECT_EQ(logged.find("Secret2"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Get output from command '"), std::string::npos) << logged;
}

TEST_F(ProcessRunnerTest, ExitCodeAboveTheStatusRangeComesBack) {
    // A POSIX exit status keeps only the low eight bits, so 3010 would arrive as 3010 - 11 * 256 =
    // 194. The script therefore also writes the full number to the file named in
    // ZOLVANE_EXIT_CODE_FILE, and runCommand has to return that one.
    writeScript("C:\\tools\\reboot.sh", "echo 3010 > \"$ZOLVANE_EXIT_CODE_FILE\"; exit 3010");
    EXPECT_EQ(runCommand("C:\\tools\\reboot.sh", false, false), 3010u);
}

TEST_F(ProcessRunnerTest, StartFailuresRaiseSystemErrorsForEveryCaller) {
    struct Case {
        std::string comspec;
        std::string directory;
        std::string mentions;
    };
    // Each row breaks one thing: the first names an interpreter that does not exist, the second a
    // working directory that does not. An empty comspec means that the variable is left as it is.
    const std::vector<Case> cases = {
        {"C:\\nothere\\cmd.exe", "", "execute  /c \"true\""},
        {"", "C:\\missing", "(Error code 267)"},
    };
    for (const auto& c : cases) {
        if (!c.comspec.empty()) setEnv("COMSPEC", c.comspec);
        // The constructor itself starts the command, so the error comes from there and
        // communicate() is never needed.
        error failure = raisedBy([&] {
            std::istringstream noInput;
            std::ostringstream output;
            POpen("true", noInput, output, output, c.directory);
        });
        EXPECT_EQ(failure.getClass(), kErrorSystem);
        EXPECT_EQ(failure.getAgain(), 1);
        EXPECT_EQ(failure.getSupport(), 2);
        EXPECT_NE(failure.text().find(c.mentions), std::string::npos) << failure.text();
        EXPECT_NE(failure.text().find("execute command(POpen::Impl::Impl"), std::string::npos) << failure.text();
        // The calls below take no directory, so only a broken interpreter can make them fail.
        if (c.comspec.empty()) continue;
        EXPECT_EQ(raisedBy([] { runCommand("true", false, false); }).getClass(), kErrorSystem);
        EXPECT_EQ(raisedBy([] { launchCommand("true"); }).getClass(), kErrorSystem);
        // Puts the interpreter back, so that the next row fails because of its directory and not
        // because of COMSPEC.
        setEnv("COMSPEC", "C:\\Windows\\System32\\cmd.exe");
    }
}

TEST_F(ProcessRunnerTest, InterpreterIsCmdExeWhenComspecIsUnset) {
    EXPECT_EQ(getEnv("COMSPEC"), "C:\\Windows\\System32\\cmd.exe");
    // A null value removes the variable altogether, which differs from setting it to an empty
    // text.
    SetEnvironmentVariableW(L"COMSPEC", nullptr);
    EXPECT_EQ(outputOf("echo interpreted"), "interpreted\n");
}

TEST_F(ProcessRunnerTest, CommandTextReachesTheShellAsWritten) {
    writeScript("C:\\Program Files\\Quorl\\args.exe", "printf '<%s>' \"$@\"");
    struct Case {
        std::string command;
        std::string output;
    };
    // The second row both starts and ends with a quote. If that outer pair were stripped, the path
    // would break at its blank and C:\Program would be taken as the command.
    const std::vector<Case> cases = {
        {"printf '%s|' \"a b\" c", "a b|c|"},
        {"\"C:\\Program Files\\Quorl\\args.exe\" one \"two three\"", "<one><two three>"},
        {"echo \"quoted\" && echo second", "quoted\nsecond\n"},
        {"echo $((6 * 7))", "42\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(outputOf(c.command), c.output) << c.command;
}

TEST_F(ProcessRunnerTest, LostOutputIsAFailureNeverASuccess) {
    // A stream without a buffer is in a bad state from the start, so every write to it fails. The
    // last check uses the same stream with a command that prints nothing and gets 0: the failure
    // comes from output that was really lost, not from the state of the stream.
    std::ostream broken(nullptr);  // takes nothing
    EXPECT_EQ(runCommand("echo something", false, false, &broken), kCommandCommunicationFailed);
    EXPECT_EQ(raisedBy([&] { runCommand("echo something", false, true, &broken); }).getClass(), kErrorSystem);
    EXPECT_EQ(runCommand("true", false, false, &broken), 0u);  // nothing to lose
}

TEST_F(ProcessRunnerTest, LaunchedCommandRunsOnDetachedAndIsReaped) {
    // The command loops until the gate file appears. As the test creates it only after
    // launchCommand has returned, the check that no pid file exists yet does not depend on timing.
    fs::path gate = root_ / "gate";
    fs::path pidFile = root_ / "pid";
    fs::path streams = root_ / "streams";
    // $$ is the launched interpreter itself (it becomes the shell).
    launchCommand("while [ ! -e '" + gate.string() +
                  "' ]; do sleep 0.01; done; echo \"$(readlink /proc/$$/fd/1)\" > '" + streams.string() +
                  "'; echo $$ > '" + pidFile.string() + ".part'; mv '" + pidFile.string() + ".part' '" +
                  pidFile.string() + "'");
    EXPECT_FALSE(fs::exists(pidFile));  // returned while the command still waits
    std::ofstream(gate) << "";
    ASSERT_TRUE(eventually([&] { return fs::exists(pidFile); }));
    // The command writes this file before it renames the pid file into place, so it is complete by
    // now. The target /dev/null shows that the launched command does not hold on to this process's
    // output.
    EXPECT_EQ(readFile(streams), "/dev/null\n");
    std::string pid = readFile(pidFile);
    // Removes the line end that echo added, since the number becomes part of a path below.
    pid.pop_back();
    // A process that has ended keeps its entry in /proc until its parent waits for it. The entry
    // going away therefore shows that the command was reaped and not just finished.
    EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + pid); })) << "process " << pid << " left behind";
}

TEST_F(ProcessRunnerTest, LaunchedCommandGetsItsWholeInputWithoutHoldingTheCaller) {
    fs::path gate = root_ / "gate";
    fs::path received = root_ / "received";
    fs::path done = root_ / "done";
    std::string input(512 * 1024, 'r');  // far more than a pipe holds
    input += "end\n";
    // The returned future is dropped at once, so its destructor must not wait for the delivery:
    // the command reads nothing before the gate exists, and the gate is created further down. A
    // blocking destructor, such as that of a future from std::async, would hang here.
    launchCommand("while [ ! -e '" + gate.string() + "' ]; do sleep 0.01; done; cat > '" + received.string() +
                      "'; touch '" + done.string() + "'",
                  input);
    EXPECT_FALSE(fs::exists(received));  // returned before the command read anything
    std::ofstream(gate) << "";
    ASSERT_TRUE(eventually([&] { return fs::exists(done); }));
    EXPECT_EQ(readFile(received), input);
}

TEST_F(ProcessRunnerTest, InputTheCommandRefusesIsRaisedOnceItEndedNamingOnlyItsSize) {
    // Has to come before the launch: the later search for the password in the log means something
    // only if the detailed lines were captured too.
    captureEveryLevel();
    fs::path ended = root_ / "ended";
    // More than a pipe holds, so the write is still going on when the command closes its input.
    const std::string input = "report with s3cretPassword\n" + std::string(512 * 1024, 'r');
    // The command closes its input at once but lives on for 0.3 seconds and creates the file at
    // its end. The write fails early, yet get() may raise only after the command has ended, which
    // the existence of the file proves.
    std::future<void> delivery = launchCommand("exec 0<&-; sleep 0.3; touch '" + ended.string() + "'", input);
    error failure = raisedBy([&] { delivery.get(); });
    EXPECT_TRUE(fs::exists(ended)) << "raised while the command still ran";
    EXPECT_EQ(failure.getClass(), kErrorSystem);
    // The first line has 27 characters and the filler 524288, so the text to find is "(524315
    // bytes)". Messages and log describe the input by this size because the content may hold a
    // password.
    const std::string size = "(" + std::to_string(input.size()) + " bytes)";
    EXPECT_NE(failure.text().find("Unable to write process's input stream " + size), std::string::npos)
        << failure.text();
    EXPECT_NE(failure.text().find("launch command"), std::string::npos) << failure.text();
    EXPECT_EQ(failure.text().find("s3cret"), std::string::npos);
    const std::string log = logged();
    EXPECT_NE(log.find(size), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(ProcessRunnerTest, DeliveryOfTakenInputOrOfNoInputEndsWithoutError) {
    EXPECT_NO_THROW(launchCommand("cat > /dev/null", std::string("fed\n")).get());
    // Even without input the future must be a valid one, as calling get() on an empty future is
    // not allowed.
    EXPECT_NO_THROW(launchCommand("true").get());
}

TEST_F(ProcessRunnerTest, EchoCopiesTheStreams) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::istringstream input("fed\n");
    std::ostringstream output, errorOutput;
    POpen("cat; echo warned >&2", input, output, errorOutput).communicate(true);
    // Both captures end before the first check; a failure reported earlier would go into the
    // captured text instead of the test's output.
    std::string echoedOut = testing::internal::GetCapturedStdout();
    std::string echoedErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.str(), "fed\n");
    EXPECT_EQ(echoedOut, "fed\n");
    // The fed text is also expected on the error side, although the command wrote it to its
    // output: the echo of the input goes there, which keeps the echoed output an exact copy of the
    // command's own.
    EXPECT_NE(echoedErr.find("fed\n"), std::string::npos);
    EXPECT_NE(echoedErr.find("warned\n"), std::string::npos);
}

// Closes every handle to a child process opened after `before`, as a stray CloseHandle elsewhere
// in the program would; handles are numbered upwards and never reused.
void closeChildProcessHandlesOpenedAfter(HANDLE before) {
    // A mutex made now marks the upper end of the range, as `before` marks the lower one. Handle
    // values grow in steps of 4, and both ends are left out of the loop. The function takes over
    // `before` and closes it, so the caller must not use that handle again.
    HANDLE after = CreateMutexW(nullptr, FALSE, nullptr);
    for (auto value = reinterpret_cast<uintptr_t>(before) + 4; value < reinterpret_cast<uintptr_t>(after); value += 4)
        if (machine::objectAs<machine::ProcessObject>(reinterpret_cast<HANDLE>(value)))
            CloseHandle(reinterpret_cast<HANDLE>(value));
    CloseHandle(after);
    CloseHandle(before);
}

// The work done while commands run: pieces counted, each a millisecond long.
std::atomic<int> piecesDone{0};
// Has to be set before a command starts and left alone while it runs, because pieceOfWork reads it
// during that time without any locking.
int piecesWanted = 0;
// Returns whether more work is left. With three pieces wanted, the calls count 1, 2 and 3 and
// return true, true and false; the false tells the runner to stop asking.
bool pieceOfWork() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ++piecesDone < piecesWanted;
}

TEST_F(ProcessRunnerTest, WorkWhileWaitingRunsWhileTheCommandRunsAndIsDroppedOnceDone) {
    // The counters outlive a test, so each test that uses them starts by setting both.
    piecesDone = 0;
    piecesWanted = 3;
    setWorkWhileWaiting(&pieceOfWork);
    // The command outlasts the work: all of it is done, and the command's output still comes back.
    EXPECT_EQ(outputOf("sleep 0.3; echo ran"), "ran\n");
    // Three pieces take a few milliseconds of the 0.3 seconds. If finished work were still
    // registered, the second command would push the count past 3.
    EXPECT_EQ(piecesDone, 3);
    // Done work is not asked for again.
    EXPECT_EQ(outputOf("sleep 0.05; echo again"), "again\n");
    EXPECT_EQ(piecesDone, 3);
}

TEST_F(ProcessRunnerTest, WorkWhileWaitingStopsWhenTheCommandEndsAndGoesOnWithTheNext) {
    piecesDone = 0;
    piecesWanted = 1000000;
    setWorkWhileWaiting(&pieceOfWork);
    EXPECT_EQ(runCommand("exit 4", false, false), 4u);
    // The whole work would take at least 1000 seconds. A thousand pieces stand for a full second,
    // a wide margin for a command that exits at once.
    const int afterShortCommand = piecesDone;
    EXPECT_LT(afterShortCommand, 1000);  // the wait ended with the command, not with the work
    EXPECT_EQ(outputOf("sleep 0.1; echo next"), "next\n");
    EXPECT_GT(piecesDone, afterShortCommand);
    // This work never returned false, so it is still registered and would go on during the next
    // command; it has to be taken out by hand.
    setWorkWhileWaiting(nullptr);
}

TEST_F(ProcessRunnerTest, AFailedWaitRaisesOnlyOnceThePumpsAreDone) {
    // Must be created before the child, so that the child's handle has a higher number and falls
    // into the range that is closed. The closing in turn has to happen between the constructor and
    // communicate(), so that the command starts normally and only the wait finds its handle gone.
    HANDLE before = CreateMutexW(nullptr, FALSE, nullptr);
    std::istringstream input("fed\n");
    std::ostringstream output, errorOutput;
    POpen child("cat; echo warned >&2", input, output, errorOutput);
    closeChildProcessHandlesOpenedAfter(before);
    error failure = raisedBy([&] { child.communicate(false); });
    EXPECT_NE(failure.text().find("Wait for process execution end"), std::string::npos) << failure.text();
    // The pumps write into these streams: they must have finished, with everything the command wrote.
    EXPECT_EQ(output.str(), "fed\n");
    EXPECT_EQ(errorOutput.str(), "warned\n");
}

TEST_F(ProcessRunnerTest, LaunchedProgramGetsItsArgumentsWithoutAnyShellExpansion) {
    fs::path written = root_ / "arguments";
    fs::path planted = root_ / "planted";
    const std::vector<std::string> hostile = {
        "$(touch '" + planted.string() + "')", "a b\\\"c", "; touch '" + planted.string() + "'", "`id`", "%PATH%", ""};
    // The word "sh" after the script becomes its $0. Without it the first hostile argument would
    // take that place and be missing from "$@". The script itself only prints "$@" in quotes, so
    // nothing in it expands the arguments a second time.
    std::vector<std::string> arguments = {"/bin/sh", "-c",
                                          "printf '[%s]\\n' \"$@\" > '" + written.string() + ".part'; mv '" +
                                              written.string() + ".part' '" + written.string() + "'",
                                          "sh"};
    arguments.insert(arguments.end(), hostile.begin(), hostile.end());
    launchProgram(arguments);
    ASSERT_TRUE(eventually([&] { return fs::exists(written); }));
    std::string expected;
    for (const auto& argument : hostile) expected += "[" + argument + "]\n";
    // printf repeats its format for each argument, so there must be six bracketed lines, the last
    // of them [] for the empty argument. The planted file would exist only if a shell on the way
    // had run one of the touch commands.
    EXPECT_EQ(readFile(written), expected);
    EXPECT_FALSE(fs::exists(planted));
}

TEST_F(ProcessRunnerTest, AProgramRunDirectlyStartsInItsDirectoryAndFailuresNameTheShownCommand) {
    writeScript("C:\\tools\\where.sh", "pwd");
    fs::create_directories(host("C:\\work dir"));
    std::istringstream input;
    std::ostringstream output, errorOutput;
    // The vector is what really runs, the text after it is what messages show. The caller has to
    // mask that text itself; the failing start below checks that the real arguments do not slip
    // into the error.
    POpen child(std::vector<std::string>{"C:\\tools\\where.sh", "--password=secret"}, "where.sh --password=*", input,
                output, errorOutput, "C:\\work dir");
    EXPECT_EQ(child.communicate(false), 0u);
    EXPECT_EQ(output.str(), host("C:\\work dir").string() + "\n");

    std::ostringstream none;
    error failure = raisedBy([&] {
        POpen(std::vector<std::string>{"C:\\tools\\missing.exe", "--password=secret"}, "missing.exe --password=*",
              input, none, none, "");
    });
    EXPECT_EQ(failure.getClass(), kErrorSystem);
    EXPECT_NE(failure.text().find("execute missing.exe --password=*"), std::string::npos) << failure.text();
    EXPECT_EQ(failure.text().find("secret"), std::string::npos);
}

TEST_F(ProcessRunnerTest, LaunchedProgramInheritsWhatThisProcessSetInItsEnvironment) {
    // The service mode hands its one-time secret to the web interface this way.
    fs::path written = root_ / "inherited";
    // launchProgram is given no variables, so the value can reach the child only through the
    // environment of this process.
    setEnv("ZOLVANE_TEST_INHERITED", "secretvalue");
    launchProgram({"/bin/sh", "-c",
                   "printf %s \"$ZOLVANE_TEST_INHERITED\" > '" + written.string() + ".part'; mv '" + written.string() +
                       ".part' '" + written.string() + "'"});
    ASSERT_TRUE(eventually([&] { return fs::exists(written); }));
    EXPECT_EQ(readFile(written), "secretvalue");
    setEnv("ZOLVANE_TEST_INHERITED", "");
}

TEST_F(ProcessRunnerTest, AWatchedProgramTellsWhetherItEndedSoonAndWhatItSaidOnTheWay) {
    // The service mode's web interface that cannot open its port ends at once, with its reason.
    WatchedProgram failing = launchWatchedProgram({"/bin/sh", "-c", "echo cannot open port 8447 >&2; exit 3"});
    EXPECT_EQ(failing.waitForEnd(10000), std::optional<DWORD>(3));
    EXPECT_EQ(failing.errorOutput(), "cannot open port 8447\n");

    // exec turns the shell into sleep, so the watched process itself lives for two seconds. The
    // first wait gives up after 100 ms with no value, and the second returns the exit code, which
    // shows that a wait that ran out can be repeated.
    WatchedProgram running = launchWatchedProgram({"/bin/sh", "-c", "echo started >&2; exec sleep 2"});
    EXPECT_EQ(running.waitForEnd(100), std::nullopt);
    EXPECT_EQ(running.errorOutput(), "");  // nothing to tell while it runs
    EXPECT_EQ(running.waitForEnd(10000), std::optional<DWORD>(0));
}

TEST_F(ProcessRunnerTest, AWatchedProgramHasComeUpOnlyOnceItWritesToItsOutput) {
    // A slow start that fails is a failure, however long it took to get there.
    WatchedProgram slowFailure = launchWatchedProgram({"/bin/sh", "-c", "sleep 1.5; echo cannot open port >&2; exit 1"});
    // The message on the error output does not count as coming up; the wait goes on until the
    // program ends and gives its code.
    EXPECT_EQ(slowFailure.waitForOutputOrEnd(60000), std::optional<DWORD>(1));
    EXPECT_EQ(slowFailure.errorOutput(), "cannot open port\n");

    // Had the wait gone on past its output, it would have seen this program end.
    WatchedProgram announcing = launchWatchedProgram({"/bin/sh", "-c", "echo listening; exec sleep 3"});
    // No value means either that output appeared or, as for the silent program below, that the
    // limit passed. A caller cannot tell the two apart from this result alone.
    EXPECT_EQ(announcing.waitForOutputOrEnd(60000), std::nullopt);

    WatchedProgram silent = launchWatchedProgram({"/bin/sh", "-c", "exec sleep 3"});
    EXPECT_EQ(silent.waitForOutputOrEnd(200), std::nullopt);  // still starting when the limit passes
}

TEST_F(ProcessRunnerTest, AProgramRunDirectlyGetsItsArgumentsAsTheyAreAndItsOutputComesBack) {
    fs::path planted = root_ / "planted";
    const std::vector<std::string> hostile = {"$(touch '" + planted.string() + "')", "a b\\\"c", "`id`", "%PATH%", ""};
    // Unlike a launched program, this one is waited for, so exit code, output and error output can
    // be compared directly, without a file and without polling. An empty argument that got lost
    // would leave four lines instead of five.
    std::vector<std::string> arguments = {"/bin/sh", "-c", "printf '[%s]\\n' \"$@\"; echo oops >&2; exit 4", "sh"};
    arguments.insert(arguments.end(), hostile.begin(), hostile.end());
    std::istringstream input;
    std::ostringstream output, errors;
    POpen program(arguments, input, output, errors, "");
    EXPECT_EQ(program.communicate(false), 4u);
    std::string expected;
    for (const auto& argument : hostile) expected += "[" + argument + "]\n";
    EXPECT_EQ(output.str(), expected);
    EXPECT_EQ(errors.str(), "oops\n");
    EXPECT_FALSE(fs::exists(planted));
}

TEST_F(ProcessRunnerTest, AProgramWaitedForGetsItsOwnVariablesAndNoDescriptorOfThisProcess) {
    fs::path written = root_ / "child";
    // What this process holds open (the log file, a file of the machine) stays out of the child.
    openLogFile("C:\\log.txt", false);
    LogLine(1) << "the log is open";
    std::ifstream held(root_ / "machine.conf");
    setEnv("ZOLVANE_TEST_SHARED", "shared");
    // The child sends its output to a file, as the call hands none back. Its first line holds the
    // two variables, and each further line the target of one open descriptor. The call returns
    // only after the child has ended, so the file can be read at once.
    const std::string script = "exec > '" + written.string() +
                               "'; printf '%s|%s\\n' \"$ZOLVANE_TEST_SHARED\" "
                               "\"$ZOLVANE_TEST_ADDED\"; for fd in /proc/$$/fd/*; do readlink \"$fd\"; done; exit 3";
    EXPECT_EQ(runProgramAndWait({"/bin/sh", "-c", script}, {{"ZOLVANE_TEST_ADDED", "for the child"}}), 3u);
    std::istringstream lines(readFile(written));
    std::string variables, descriptor;  // the targets of the child's descriptors follow
    std::getline(lines, variables);
    EXPECT_EQ(variables, "shared|for the child");
    while (std::getline(lines, descriptor)) {
        EXPECT_EQ(descriptor.find("log.txt"), std::string::npos) << descriptor;
        EXPECT_EQ(descriptor.find("machine.conf"), std::string::npos) << descriptor;
    }
    // The extra variable was meant for the child alone and must not have been set in this process.
    EXPECT_EQ(getEnv("ZOLVANE_TEST_ADDED"), "");
    setEnv("ZOLVANE_TEST_SHARED", "");

    EXPECT_THROW(runProgramAndWait({"C:\\absent.exe"}), error);
}

}  // namespace
