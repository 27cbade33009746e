/*
 * Tests process creation, pipes, process and thread handles, and the command interpreter of the
 * platform layer, with shell scripts standing in for Windows programs. Most tests that start
 * something go through ProcessTest::run, which connects three pipes, feeds the input, drains both
 * outputs at once and returns an Outcome. The interpreter is tested in two layers: first the
 * functions that turn command text into words or shell scripts, then whole cmd lines run as
 * processes. The host's /bin/sh often serves as the reference: the same command is run with and
 * without it, and the results must agree. A process id above 1 << 22 marks a command that was
 * answered without starting a host process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/api/windows.h"
#include "platform/kernel/process_interpreter.h"
#include "platform/kernel/process_objects.h"
#include "platform/machine/handles.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

// What run() collected. When the start failed, a default Outcome comes back with the failure
// already recorded, so an exit code of 0 alone does not show that something ran.
struct Outcome {
    DWORD exitCode = 0;
    std::string output;
    std::string error;
    DWORD processId = 0;
};

// Reads until ReadFile fails, which happens once the last write end is closed. The caller has to
// close its own copy of the write end first, or this never returns. The pipe handle stays the
// caller's.
std::string readAll(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr)) text.append(buffer, got);
    return text;
}

class ProcessTest : public MachineRootFixture {
protected:
    // A shell script standing in for a program of the machine.
    void writeScript(const std::string& windowsPath, const std::string& body) {
        fs::path file = host(windowsPath);
        fs::create_directories(file.parent_path());
        // The unnamed stream is closed at the end of this statement, so the script is complete
        // before it is started; a file still open for writing could not be executed. An existing
        // script of the same path is replaced, which lets a loop reuse one path.
        std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
    }

    // Starts the command line with pipes as its standard streams, feeds `input`, collects both
    // outputs and waits for the end. Fails the test when the process does not start.
    Outcome run(const std::wstring& commandLine, const std::string& input = "", LPCWSTR directory = nullptr,
                LPVOID environment = nullptr, DWORD flags = 0) {
        // CreatePipe makes both ends inheritable or neither, so they all start out inheritable and
        // the ends this process keeps are taken back below.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
        EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inheritable, 0));
        EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inheritable, 0));
        EXPECT_TRUE(CreatePipe(&errRead, &errWrite, &inheritable, 0));
        // If the child inherited the write end of its own input, it would hold that pipe open
        // itself and never see the input end.
        for (HANDLE own : {inWrite, outRead, errRead}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = errWrite;
        // CreateProcessW takes the command line as a writable buffer, so it gets a copy.
        std::wstring line = commandLine;
        PROCESS_INFORMATION information{};
        BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, environment, directory,
                                      &startup, &information);
        // Saved at once, because closing the handles below may change the last error.
        DWORD startError = GetLastError();
        // Closed whether or not the start succeeded. While this process held outWrite or errWrite,
        // readAll would wait for an end that never comes.
        for (HANDLE childEnd : {inRead, outWrite, errWrite}) CloseHandle(childEnd);
        Outcome outcome;
        if (!started) {
            for (HANDLE own : {inWrite, outRead, errRead}) CloseHandle(own);
            ADD_FAILURE() << "not started, error " << startError;
            return outcome;
        }
        // A pipe holds a limited amount, so input, output and errors have to move at the same
        // time. If one thread served them in turn, a child blocked on a full error pipe and a
        // parent blocked on the input would wait for each other.
        std::thread writer([&] {
            DWORD written = 0;
            WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
            // Gives the child the end of its input; a script that runs cat would not finish
            // without it.
            CloseHandle(inWrite);
        });
        // This thread writes outcome.error while the calling thread writes outcome.output. They
        // are separate members, so no lock is needed, and the join comes before anyone reads them.
        std::thread errorReader([&] { outcome.error = readAll(errRead); });
        outcome.output = readAll(outRead);
        writer.join();
        errorReader.join();
        // Waits after both outputs were drained, so the child cannot be stuck on a full pipe here.
        EXPECT_EQ(WaitForSingleObject(information.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &outcome.exitCode));
        outcome.processId = information.dwProcessId;
        for (HANDLE handle : {outRead, errRead, information.hProcess, information.hThread}) CloseHandle(handle);
        return outcome;
    }

    // The Win32 code of a start that must fail.
    DWORD startFailure(LPCWSTR applicationName, const std::wstring& commandLine, LPCWSTR directory) {
        std::wstring line = commandLine;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION information{};
        SetLastError(0);
        if (CreateProcessW(applicationName, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                           &information)) {
            // The program started against expectation. It is waited for and its handles are
            // closed, and the 0 returned matches none of the error codes a caller expects.
            WaitForSingleObject(information.hProcess, INFINITE);
            CloseHandle(information.hProcess);
            CloseHandle(information.hThread);
            return 0;
        }
        return GetLastError();
    }
};

TEST_F(ProcessTest, ChildReadsItsInputAndWritesBothOutputs) {
    writeScript("C:\\tools\\echo.sh", "cat; echo oops >&2; exit 4");
    // The script's cat copies until the input ends, so this also checks that the child sees the
    // write end closed.
    Outcome outcome = run(L"C:\\tools\\echo.sh", "line one\nline two\n");
    EXPECT_EQ(outcome.output, "line one\nline two\n");
    EXPECT_EQ(outcome.error, "oops\n");
    EXPECT_EQ(outcome.exitCode, 4u);
}

TEST_F(ProcessTest, ArgumentsFollowTheWindowsRules) {
    writeScript("C:\\tools\\args.sh", "for a; do printf '[%s]' \"$a\"; done");
    // Backslashes count only in front of a quote. One makes the quote literal, so c\"d gives c"d.
    // Four before a quote give two and let the quote open a quoted part, so e\\\\"f g" gives e\\f
    // g. The empty pair of quotes at the end is still an argument.
    Outcome outcome = run(L"\"C:\\tools\\args.sh\" \"a b\" c\\\"d e\\\\\\\\\"f g\" \"\"");
    EXPECT_EQ(outcome.output, "[a b][c\"d][e\\\\f g][]");
}

TEST_F(ProcessTest, ExitCodeFileGivesCodesAboveTheStatusRange) {
    struct Case {
        std::string body;
        DWORD expected;
    };
    // A host exit status keeps 8 bits, so 3010 arrives as 194, which is 3010 - 11 * 256. The file
    // is believed when its low byte equals the status: 3010 with status 194 gives 3010, while 3010
    // with status 0 gives 0. A child ended by a signal counts as 128 plus the signal number.
    const std::vector<Case> cases = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"echo 3010 > \"$ZOLVANE_EXIT_CODE_FILE\"; exit 3010", 3010},
        {"echo 3010 > \"$ZOLVANE_EXIT_CODE_FILE\"; exit 0", 0},     // low byte disagrees: stale
        {"echo garbage > \"$ZOLVANE_EXIT_CODE_FILE\"; exit 5", 5},  // unreadable: the status
        {"kill -9 $$", 128 + 9},
    };
    for (const auto& c : cases) {
        writeScript("C:\\tools\\code.sh", c.body);
        EXPECT_EQ(run(L"C:\\tools\\code.sh").exitCode, c.expected) << c.body;
    }
}

// Our cmd.exe run by a script of the machine, sharing the script's exit code file.
TEST_F(ProcessTest, InterpreterExitWritesTheCodeFileOnlyWhereTheStatusCannotTellTheCode) {
    struct Case {
        std::string body;
        DWORD expected;
    };
    const std::string cmd = "\"$ZOLVANE_COMMAND_INTERPRETER\" /c ";
    const std::string file = "\"$ZOLVANE_EXIT_CODE_FILE\"";
    // 3010 and 1641 do not fit into a status, so the interpreter has to write the file for them.
    // In the third case the file already holds 3010, whose low byte is 194: if the interpreter
    // left it there, its own exit 194 would be read as 3010. The last script ends with 0 only if
    // no file exists after exit 7.
    const std::vector<Case> cases = {
        {cmd + "exit 3010", 3010},
        {cmd + "\"exit /b 1641\"", 1641},
        {"echo 3010 > " + file + "; " + cmd + "exit 194", 194},  // a stale code with the same low byte loses
        {cmd + "exit 7; [ ! -e " + file + " ]", 0},              // the status holds 7: no file
    };
    for (const auto& c : cases) {
        writeScript("C:\\tools\\nested.sh", c.body);
        EXPECT_EQ(run(L"C:\\tools\\nested.sh").exitCode, c.expected) << c.body;
    }
}

// A batch file that does nothing but exit is answered by the interpreter as "exit N" is, with no
// shell started (and, started from here, no program at all); any other batch file runs through
// the shell. The exit code is the same both ways.
TEST_F(ProcessTest, ABatchFileThatOnlyExitsNeedsNoShell) {
    struct Case {
        std::string lines;
        DWORD expected;
        bool answeredByTheInterpreter;
    };
    // Comments, blank lines, "@echo off" and one exit may be answered directly, and a comment may
    // even follow the exit. Any other line hands the file to the shell, also a line after the exit
    // that would never run, and so does a file without an exit.
    const std::vector<Case> cases = {
        {"@rem Passes on every system.\r\nexit 0\r\n", 0, true},
        {"@echo off\r\n:: a note\r\n\r\n@exit /b 3010\r\n", 3010, true},
        {"rem before\nexit 2\nrem after\n", 2, true},
        {"echo checked\r\nexit 1\r\n", 1, false},
        {"exit 1\r\necho never\r\n", 1, false},
        {"rem nothing to do\r\n", 0, false},
    };
    fs::create_directories(host("C:\\checks"));
    for (const Case& c : cases) {
        std::ofstream(host("C:\\checks\\check.cmd"), std::ios::binary) << c.lines;
        const std::wstring line = L"cmd /c C:\\checks\\check.cmd";
        const auto outcome = machine::interpreterOutcome(line);
        // Stops the test here, because the next line looks into the value.
        ASSERT_TRUE(outcome.has_value()) << c.lines;
        // The outcome holds a number when the interpreter knows the exit code already, and its
        // other alternative when something has to be run.
        EXPECT_EQ(std::holds_alternative<unsigned long>(*outcome), c.answeredByTheInterpreter) << c.lines;
        EXPECT_EQ(run(line).exitCode, c.expected) << c.lines;
    }
}

// A command whose code this process knows beforehand ends as it starts, without a host process:
// both handles are signalled with the code at once, and its id is none a host process can have.
// Given an environment block of its own, the interpreter starts as a program and answers alike.
TEST_F(ProcessTest, ACommandOnlyExitingEndsAtItsStartWithoutAProcess) {
    // The environment block is the one thing the two kinds of start differ in: null takes the
    // short way, a block of its own makes the interpreter a real process.
    const auto start = [](LPVOID environment) {
        std::wstring line = L"cmd.exe /c exit 3010";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION information{};
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, environment, nullptr, &startup,
                                   &information));
        return information;
    };
    PROCESS_INFORMATION answered = start(nullptr);
    // A timeout of 0 does not wait, so the handle must be signalled by the time CreateProcessW
    // returns.
    EXPECT_EQ(WaitForSingleObject(answered.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(answered.hThread, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(answered.hProcess, &code));
    EXPECT_EQ(code, 3010u);
    // Linux process ids do not go beyond 1 << 22, that is 4194304, so a larger id cannot collide
    // with a real process.
    EXPECT_GT(GetProcessId(answered.hProcess), DWORD{1} << 22);
    // Started while the first handle is still open: two answered commands must not share an id.
    PROCESS_INFORMATION again = start(nullptr);
    EXPECT_NE(GetProcessId(answered.hProcess), GetProcessId(again.hProcess));
    CloseHandle(again.hProcess);
    CloseHandle(again.hThread);
    EXPECT_TRUE(TerminateProcess(answered.hProcess, 9));  // over already: the code stays
    EXPECT_TRUE(GetExitCodeProcess(answered.hProcess, &code));
    EXPECT_EQ(code, 3010u);
    CloseHandle(answered.hProcess);
    CloseHandle(answered.hThread);

    // The written \0 ends the only entry and the literal's own terminator ends the block. It is
    // read as bytes, since the start passes no CREATE_UNICODE_ENVIRONMENT.
    char block[] = "ZOLVANE_TEST=1\0";
    PROCESS_INFORMATION started = start(block);
    // This time a host process exists, so its id lies in the range of real ones.
    EXPECT_LT(GetProcessId(started.hProcess), DWORD{1} << 22);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(started.hProcess, &code));
    EXPECT_EQ(code, 3010u);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
}

// Every thread waiting for the same child, by any of its handles and with or without a timeout,
// sees it end with the same code, and the child is reaped once.
TEST_F(ProcessTest, SeveralWaitersOfOneProcessAllGetItsExitCode) {
    // The script blocks on its input, which lets the test start all waiters before the child can
    // end. It then reports 3010 through the code file, with the matching low byte 194 as its
    // status.
    writeScript("C:\\tools\\slow.sh", "read line; echo 3010 > \"$ZOLVANE_EXIT_CODE_FILE\"; exit 194");
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &inheritable, 0));
    // The child must not hold the write end of its own input.
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    std::wstring line = L"C:\\tools\\slow.sh";
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &information));
    CloseHandle(inRead);
    HANDLE duplicate = machine::duplicateHandle(information.hProcess);

    struct Waiter {
        HANDLE handle;
        // 0 polls in a tight loop and 5 waits in short slices; both repeat until the process has
        // ended.
        DWORD slice;  // milliseconds per wait, INFINITE for one wait
        DWORD exitCode = 0;
    };
    // Two waiters share one handle, two use a duplicate, and one waits on the thread handle, with
    // endless, short and zero timeouts among them. Whichever notices the end first must leave the
    // exit code for the others.
    std::vector<Waiter> waiters = {{information.hProcess, INFINITE},
                                   {information.hProcess, INFINITE},
                                   {duplicate, INFINITE},
                                   {information.hProcess, 5},
                                   {duplicate, 0},
                                   {information.hThread, INFINITE}};
    std::vector<std::thread> threads;
    // Each thread writes to its own element by reference, so the vector must not grow while the
    // threads run.
    for (Waiter& waiter : waiters)
        threads.emplace_back([&waiter, process = information.hProcess] {
            while (WaitForSingleObject(waiter.handle, waiter.slice) == static_cast<DWORD>(WAIT_TIMEOUT)) {}
            // The code is asked of the process handle even by the waiter on the thread handle,
            // because GetExitCodeProcess needs a process.
            GetExitCodeProcess(process, &waiter.exitCode);
        });
    DWORD written = 0;
    // The line that lets the script go on to its exit.
    ASSERT_TRUE(WriteFile(inWrite, "go\n", 3, &written, nullptr));
    CloseHandle(inWrite);
    for (std::thread& thread : threads) thread.join();

    for (const Waiter& waiter : waiters) EXPECT_EQ(waiter.exitCode, 3010u) << "slice " << waiter.slice;
    // A process that ended but was not reaped keeps its entry in /proc, so a missing entry shows
    // that one of the waiters collected it.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(information.dwProcessId))) << "not reaped";
    for (HANDLE handle : {duplicate, information.hProcess, information.hThread}) CloseHandle(handle);
}

TEST_F(ProcessTest, StartFailuresGiveTheirCodes) {
    writeScript("C:\\tools\\ok.sh", "exit 0");
    // The file exists but has no execute permission, which is what turns its start into
    // ERROR_ACCESS_DENIED.
    std::ofstream(host("C:\\tools\\plain.txt")) << "not a program\n";
    struct Case {
        LPCWSTR application;
        std::wstring commandLine;
        LPCWSTR directory;
        DWORD expected;
    };
    // A missing file in an existing directory and a missing directory give different codes. An
    // application name, when given, is what gets looked up, and the command line is not searched
    // for a program. A working directory that is missing or is a file gives ERROR_DIRECTORY
    // although the program itself could run.
    const std::vector<Case> cases = {
        {nullptr, L"C:\\Windows\\missing.exe", nullptr, ERROR_FILE_NOT_FOUND},
        {nullptr, L"C:\\nothere\\missing.exe", nullptr, ERROR_PATH_NOT_FOUND},
        {nullptr, L"no-such-program-of-zolvane", nullptr, ERROR_FILE_NOT_FOUND},
        {L"C:\\tools\\none.exe", L" /c x", nullptr, ERROR_FILE_NOT_FOUND},
        {nullptr, L"C:\\tools\\ok.sh", L"C:\\missing", ERROR_DIRECTORY},
        {nullptr, L"C:\\tools\\ok.sh", L"C:\\tools\\plain.txt", ERROR_DIRECTORY},
        {nullptr, L"C:\\tools\\plain.txt", nullptr, ERROR_ACCESS_DENIED},
        {nullptr, L"", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startFailure(c.application, c.commandLine, c.directory), c.expected)
            << platform::toUtf8(c.commandLine);
}

TEST_F(ProcessTest, BareNamesAreFoundInSystem32WithExeAppended) {
    writeScript("C:\\Windows\\System32\\zolvane-probe.exe", "echo probed");
    // The name without an extension gets ".exe" added; the one that has it is kept, and its
    // upper-case letters still find the lower-case file.
    EXPECT_EQ(run(L"zolvane-probe").output, "probed\n");
    EXPECT_EQ(run(L"ZOLVANE-PROBE.exe").output, "probed\n");
}

TEST_F(ProcessTest, WorkingDirectoryIsMapped) {
    fs::create_directories(host("C:\\Work Dir"));
    writeScript("C:\\tools\\pwd.sh", "pwd -P");
    // The directory is given in lower case with forward slashes and still has to reach "Work Dir".
    // The script's pwd -P and canonical() both resolve links, so the two texts can be compared.
    Outcome outcome = run(L"C:\\tools\\pwd.sh", "", L"c:/work dir");
    EXPECT_EQ(outcome.output, fs::canonical(host("C:\\Work Dir")).string() + "\n");
}

TEST_F(ProcessTest, GivenEnvironmentBlockIsTheChildsWithTheMachineKept) {
    writeScript("C:\\tools\\env.sh", "printf '%s|%s|%s' \"$ONLY_HERE\" \"$HOME\" \"$ZOLVANE_MACHINE_ROOT\"");
    // One null ends the entry and the second ends the block.
    std::wstring block = std::wstring(L"ONLY_HERE=yes") + L'\0' + L'\0';
    Outcome outcome = run(L"C:\\tools\\env.sh", "", nullptr, block.data(), CREATE_UNICODE_ENVIRONMENT);
    // HOME is empty because a given block replaces the environment of this process. The machine
    // root is passed on although the block does not name it, so the child still works on the same
    // machine.
    EXPECT_EQ(outcome.output, "yes||" + root_.string());

    // The same block as bytes: without CREATE_UNICODE_ENVIRONMENT it is read as narrow text.
    std::string ansi = std::string("ONLY_HERE=ansi") + '\0' + '\0';
    EXPECT_EQ(run(L"C:\\tools\\env.sh", "", nullptr, ansi.data()).output, "ansi||" + root_.string());
}

TEST_F(ProcessTest, VariablesSetInThisProcessReachTheChild) {
    SetEnvironmentVariableW(L"ZOLVANE_PROBE_VALUE", L"from parent");
    writeScript("C:\\tools\\env.sh", "printf '%s' \"$ZOLVANE_PROBE_VALUE\"");
    EXPECT_EQ(run(L"C:\\tools\\env.sh").output, "from parent");
    // A null value removes the variable, so later tests in this process do not inherit it.
    SetEnvironmentVariableW(L"ZOLVANE_PROBE_VALUE", nullptr);
}

TEST_F(ProcessTest, NewConsoleFlagsStartTheChildInItsOwnSession) {
    // Field 6 of /proc/<pid>/stat is the session: a session leader's is its own process id.
    writeScript("C:\\tools\\session.sh", "set -- $(cat /proc/$$/stat); [ \"$6\" = \"$$\" ] && echo own || echo shared");
    struct Case {
        DWORD flags;
        std::string expected;
    };
    // Without flags the script stays in the session it was started from, so field 6 is another
    // process's id. Each of the three flags has to make it a session leader.
    const std::vector<Case> cases = {
        {0, "shared"}, {CREATE_NO_WINDOW, "own"}, {CREATE_NEW_CONSOLE, "own"}, {DETACHED_PROCESS, "own"}};
    for (const auto& c : cases)
        EXPECT_EQ(run(L"C:\\tools\\session.sh", "", nullptr, nullptr, c.flags).output, c.expected + "\n") << c.flags;
}

TEST_F(ProcessTest, RunningProcessIsStillActiveUntilTerminated) {
    // exec puts sleep in the shell's place, so the termination reaches the one process there is
    // and leaves no sleeping child behind.
    writeScript("C:\\tools\\wait.sh", "exec sleep 60");
    std::wstring line = L"C:\\tools\\wait.sh";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    // STILL_ACTIVE is the exit code a process reports while it runs, not an error of the call.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD pid = GetProcessId(information.hProcess);
    EXPECT_EQ(pid, information.dwProcessId);

    EXPECT_TRUE(TerminateProcess(information.hProcess, 42));
    // The handle of the child's main thread is signalled along with the process handle.
    EXPECT_EQ(WaitForSingleObject(information.hThread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(information.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    // The code is the one passed to TerminateProcess, not 128 plus a signal number as for a child
    // killed from outside.
    EXPECT_EQ(code, 42u);
    // Reaped as it ended: no zombie remains under its id.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
    CloseHandle(information.hProcess);
    CloseHandle(information.hThread);
}

TEST_F(ProcessTest, PipeEndsReportTheOtherEndClosed) {
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "abc", 3, &done, nullptr));
    EXPECT_EQ(done, 3u);
    // Closed while three bytes are still unread: they have to be delivered before the end is
    // reported.
    CloseHandle(writeEnd);
    char buffer[8];
    ASSERT_TRUE(ReadFile(readEnd, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "abc");
    // The pipe is empty and has no writer left, so the read fails at once and does not wait.
    EXPECT_FALSE(ReadFile(readEnd, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(readEnd);

    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(readEnd);
    EXPECT_FALSE(WriteFile(writeEnd, "abc", 3, &done, nullptr));  // and no signal ends the process
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    CloseHandle(writeEnd);

    // readEnd was closed above. A closed handle must be refused and not reach some other object.
    EXPECT_FALSE(ReadFile(readEnd, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Peeking tells what waits in the pipe without taking it or waiting, and the pipe's end once the
// writer is gone and nothing is left.
TEST_F(ProcessTest, PeekingAPipeTellsWhatWaitsAndItsEnd) {
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    // 99 is a value no call here should give, so each 0 checked below must have been written by
    // the peek.
    DWORD available = 99, copied = 99, left = 99;
    ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, &copied, &available, &left));
    EXPECT_EQ(available, 0u);  // nothing yet, and no wait for it
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "abcde", 5, &done, nullptr));
    // The earlier peek and this one take nothing: the five bytes are still there when they are
    // read at the end.
    ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, &copied, &available, &left));
    EXPECT_EQ(available, 5u);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(left, 0u);
    char buffer[8];
    // Peeking only counts here; a buffer to copy into is refused with an error and not left
    // silently unfilled.
    EXPECT_FALSE(PeekNamedPipe(readEnd, buffer, sizeof buffer, &copied, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(writeEnd);
    ASSERT_TRUE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 5u);  // what the writer left is still there to read
    ASSERT_TRUE(ReadFile(readEnd, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "abcde");
    // The same call succeeded while five bytes were left; now that they are read, the missing
    // writer makes it fail.
    EXPECT_FALSE(PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    // writeEnd is closed already, so this checks a closed handle and not the peeking of a write
    // end.
    EXPECT_FALSE(PeekNamedPipe(writeEnd, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(readEnd);
}

TEST_F(ProcessTest, NonInheritableStandardHandleGivesTheChildNothing) {
    writeScript("C:\\tools\\say.sh", "echo said");
    HANDLE readEnd, writeEnd;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));  // not inheritable
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Handle inheritance is on for this start, but this one handle is not marked inheritable, so
    // the child must end up without an output.
    startup.hStdOutput = writeEnd;
    std::wstring line = L"C:\\tools\\say.sh";
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &information));
    CloseHandle(writeEnd);
    // Ends because the child got no copy of the write end and this process closed its own. Had the
    // handle been passed on, the text "said" would be here.
    EXPECT_EQ(readAll(readEnd), "");
    WaitForSingleObject(information.hProcess, INFINITE);
    for (HANDLE handle : {readEnd, information.hProcess, information.hThread}) CloseHandle(handle);
}

// Hands its parameter back as the exit code, so each thread can be told apart by a number.
DWORD WINAPI returnParameter(LPVOID parameter) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(parameter)); }

TEST_F(ProcessTest, ThreadHandleIsSignalledWithItsExitCode) {
    HANDLE threads[2] = {CreateThread(nullptr, 0, returnParameter, reinterpret_cast<LPVOID>(7), 0, nullptr),
                         CreateThread(nullptr, 0, returnParameter, reinterpret_cast<LPVOID>(9), 0, nullptr)};
    ASSERT_NE(threads[0], nullptr);
    ASSERT_NE(threads[1], nullptr);
    // Both threads have to end for this wait to succeed, so the exit code below is final.
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    // Asks the second thread, so a code kept once for all threads would show as 7 or fail here.
    EXPECT_TRUE(GetExitCodeThread(threads[1], &code));
    EXPECT_EQ(code, 9u);
    for (HANDLE thread : threads) CloseHandle(thread);
    // A thread without a start routine is refused at once, with no handle given.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// --- The command interpreter ----------------------------------------------------------------

TEST(CommandInterpreterTest, CommandIsTheTextAfterSlashCWithOuterQuotesStripped) {
    struct Case {
        std::wstring line;
        // No value means the line has no /c or /k among its leading switches; an empty text means
        // the switch is there with nothing behind it.
        std::optional<std::wstring> command;
    };
    // When the text after the switch starts with a quote, that quote and the last one go and those
    // between stay: ""C:\a b\x.exe" --y "z"" becomes "C:\a b\x.exe" --y "z". A text such as echo
    // "a" keeps its quotes, as it does not start with one. In "cmd echo /c x" a plain word comes
    // first, so the /c no longer counts.
    const std::vector<Case> cases = {
        {L" /c \"echo hi\"", L"echo hi"},
        {L"cmd.exe /c \"\"C:\\a b\\x.exe\" --y \"z\"\"", L"\"C:\\a b\\x.exe\" --y \"z\""},
        {L"cmd /c echo \"a\"", L"echo \"a\""},
        {L"cmd /C \"x\"", L"x"},
        {L"cmd /k \"x\"", L"x"},
        {L"cmd /d /s /c \"x y\"", L"x y"},
        {L"cmd /c \"echo \"a\" b\"", L"echo \"a\" b"},
        {L"cmd /c \"unterminated", L"unterminated"},
        {L"cmd /cecho hi", L"echo hi"},
        {L"\"C:\\Windows\\System32\\cmd.exe\" /c   \"dir\"", L"dir"},
        {L"cmd /c", L""},
        {L"cmd", std::nullopt},
        {L"cmd echo /c x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::interpreterCommand(c.line), c.command) << platform::toUtf8(c.line);
}

// The words the host shell itself makes of `script`, the program's among them, each in brackets.
std::string wordsByTheShell(const std::string& script) {
    // The process id keeps test programs that run at the same time from sharing the file.
    const fs::path file = fs::temp_directory_path() / ("zolvane-words-" + std::to_string(::getpid()) + ".sh");
    // printf repeats its format for every argument, so each word gets brackets of its own and an
    // empty word shows as "[]". Using a file spares the script another round of quoting on the
    // command line.
    std::ofstream(file) << "printf '[%s]' " << script << "\n";
    FILE* shell = ::popen(("/bin/sh '" + file.string() + "'").c_str(), "r");
    std::string words;
    char buffer[256];
    // When the shell could not be started, nothing is read and the empty result fails the caller's
    // comparison.
    for (size_t got; shell != nullptr && (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
        words.append(buffer, got);
    if (shell != nullptr) ::pclose(shell);
    fs::remove(file);
    return words;
}

// The words are those the shell would hand on, checked against the shell itself.
TEST(CommandInterpreterTest, OnlyAPlainCommandIsRunWithoutTheShell) {
    using Words = std::vector<std::string>;
    struct Case {
        std::string script;
        // No value means the script is left to the shell.
        std::optional<Words> words;
    };
    // Quoted and unquoted pieces without a space between them form one word: c"d e"f gives "cd
    // ef". Quotes take the meaning from characters such as ; and *, which are refused outside
    // them. A dollar sign, a backquote or a backslash is refused inside double quotes too, because
    // the shell still acts on them there.
    const std::vector<Case> cases = {
        {"'/bin/tool' stop w3svc", Words{"/bin/tool", "stop", "w3svc"}},
        {"'/a b/tool'  -x=1\t'c d'e '' a@b%c+d,e:f.g/h_i", Words{"/a b/tool", "-x=1", "c de", "", "a@b%c+d,e:f.g/h_i"}},
        {"'/bin/tool'", Words{"/bin/tool"}},
        {"/bin/tool x", Words{"/bin/tool", "x"}},
        {"tool x", Words{"tool", "x"}},
        {"'/bin/tool' \"a b\" c\"d e\"f \"\" \"'#*~;|&<>()!\"", Words{"/bin/tool", "a b", "cd ef", "", "'#*~;|&<>()!"}},
        {"'/bin/tool' '", std::nullopt},
        {"'/bin/tool' \"a", std::nullopt},
        {"'/bin/tool' $HOME", std::nullopt},
        {"'/bin/tool' \"$HOME\"", std::nullopt},
        {"'/bin/tool' \"`id`\"", std::nullopt},
        {"'/bin/tool' \"a\\\"b\"", std::nullopt},
        {"'/bin/tool' \"a\nb\"", std::nullopt},
        {"'/bin/tool' *.txt", std::nullopt},
        {"'/bin/tool' ~", std::nullopt},
        {"'/bin/tool' a > out", std::nullopt},
        {"'/bin/tool' a; rm x", std::nullopt},
        {"'/bin/tool' a\\ b", std::nullopt},
        {"'/bin/tool' a\nb", std::nullopt},
        {"'/bin/tool' #note", std::nullopt},
        {"'/a'\\''b/tool'", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machine::plainCommandWords(c.script), c.words) << c.script;
        // A refused script never reaches the shell, which matters since one of them contains an
        // rm.
        if (!c.words) continue;
        std::string byTheShell;
        for (const std::string& word : *c.words) byTheShell += "[" + word + "]";
        EXPECT_EQ(wordsByTheShell(c.script), byTheShell) << c.script;
    }
}

// The places are those the shell tries in turn; a directory named twice is tried once.
TEST(CommandInterpreterTest, AProgramIsLookedForInEachDirectoryOfThePathOnce) {
    using Places = std::vector<std::string>;
    struct Case {
        std::string program;
        const char* path;
        Places places;
    };
    // A program with a slash is taken as it is, without the path. A relative entry, an empty one,
    // which a shell reads as the current directory, or one with "%func" empties the whole list,
    // even when a usable entry came before it: "/a:bin" gives nothing, not "/a/tool".
    const std::vector<Case> cases = {
        {"tool", "/a:/b", Places{"/a/tool", "/b/tool"}},
        {"tool", "/a:/a:/b:/a", Places{"/a/tool", "/b/tool"}},
        {"tool", "/a:/a/", Places{"/a/tool", "/a//tool"}},  // another name, as the shell sees it
        {"/bin/tool", "/a:/a", Places{"/bin/tool"}},
        {"tool", nullptr, Places{}},
        {"tool", "/a:bin", Places{}},
        {"tool", "/a::/b", Places{}},
        {"tool", "/a:/b%func", Places{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(machine::programPlaces(c.program, c.path), c.places) << c.program << " in " << (c.path ? c.path : "-");
}

// Only the shell's echo and test in the forms the interpreter can answer exactly are its own.
TEST(CommandInterpreterTest, OnlyPlainEchoAndFileTestsAreAnsweredLikeTheShell) {
    // The lines that look alike differ in how a shell splits them. In "echo a2> log" the 2 belongs
    // to the word a2 and the output is redirected; in "echo a 2> log" it stands alone and names
    // the error stream, which is refused. Options and backslashes are refused as well, because
    // echo commands differ in what they make of them.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"echo a 'b  c'", true},        {"echo", true},                {"echo a>>log", true},
        {"echo a >'/x y/log'", true},   {"echo a2> log", true},        {"test -e x", true},
        {"test ! -d 'a b'", true},      {"test -f ''", true},          {"echo -n a", false},
        {"echo 'a\\nb'", false},      {"echo a 2> log", false},      {"echo a > log b", false},
        {"echo a >> log ;", false},     {"echo a >& 2", false},        {"echo a > $HOME", false},
        {"echo a >", false},            {"echo a > ''", false},        {"echo a >> b > c", false},
        {"echo 'a>b'", true},           {"test -z x", false},          {"test -e", false},
        {"test ! -e a b", false},       {"test -e a -a -e b", false},  {"ECHO a", false},
        {"/bin/echo a", false},         {"test -e x > log", false},    {"test  ! -e x", true},
        {"test '!' -e x", true},        {"test !-e x", false},         {"! test -e x", false},
    };
    for (const auto& [script, answered] : cases)
        EXPECT_EQ(machine::shellBuiltin(script).has_value(), answered) << script;
}

// An echo into what is not a plain file this process can write is the shell's to run, and to
// tell what it says of it; nothing is written meanwhile.
TEST(CommandInterpreterTest, AnEchoIntoAnythingButAWritablePlainFileIsLeftToTheShell) {
    // A device, a file in a missing directory, and a directory. The text of each is accepted by
    // shellBuiltin, so it is left to runShellBuiltin to find out that the target will not do.
    for (const std::string script : {"echo a > /dev/null", "echo a >> /no/such/directory/log", "echo a > /tmp"}) {
        const std::optional<machine::ShellBuiltin> echo = machine::shellBuiltin(script);
        ASSERT_TRUE(echo.has_value()) << script;
        // No value means that the command was not carried out and the shell still has to run it.
        EXPECT_EQ(machine::runShellBuiltin(*echo, {}, -1), std::nullopt) << script;
    }
}

// These tests map text and start no program through CreateProcessW, so they need the machine root
// but not ProcessTest's helpers.
class ShellCommandTest : public MachineRootFixture {};

TEST_F(ShellCommandTest, LeadingDriveProgramBecomesItsQuotedHostPath) {
    fs::create_directories(host("C:\\Program Files\\Quorl"));
    // The file has to exist under its mixed-case name, because the cases below name it in lower
    // case or without its extension.
    std::ofstream(host("C:\\Program Files\\Quorl\\setup.exe")) << "";
    std::string program = host("C:\\Program Files\\Quorl\\setup.exe").string();
    struct Case {
        std::wstring command;
        std::string expected;
    };
    // Quotes decide how far a path goes. Without them it ends at the first space, so C:/Program is
    // mapped alone and "Files/Quorl/setup" remains as plain text. A quoted program without an
    // extension is completed to setup.exe, while the arguments after it keep their own quotes.
    const std::vector<Case> cases = {
        {L"\"C:\\program files\\quorl\\setup.exe\" /q \"a b\"", "'" + program + "' /q \"a b\""},
        {L"C:/Program Files/Quorl/setup /q", "'" + host("C:\\Program").string() + "' Files/Quorl/setup /q"},
        {L"  \"C:\\Program Files\\Quorl\\setup\" /q", "'" + program + "' /q"},
        {L"echo C:\\x", "echo '" + host("C:\\x").string() + "'"},
        {L"/bin/echo 'it''s'", "/bin/echo 'it''s'"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::shellCommand(c.command), c.expected) << platform::toUtf8(c.command);
}

// The host shell would read "C:\dir\log" as "C:dirlog" in the current directory: every drive
// path that is an argument or a redirection's target is the machine's file, in single quotes.
TEST_F(ShellCommandTest, DrivePathsOfArgumentsAndRedirectionsBecomeQuotedHostPaths) {
    fs::create_directories(host("C:\\Program Files\\Quorl"));
    const std::string quorl = host("C:\\Program Files\\Quorl").string();
    const std::string log = host("C:\\VondrelisInstaller\\patch-shell.log").string();
    struct Case {
        std::wstring command;
        std::string expected;
    };
    // A drive path is recognised at the start of a word or after "=" or ",", but not behind
    // another letter, as in xC:\a. Wildcards in a quoted path stay outside the single quotes,
    // since the host shell would otherwise take them literally: \*.t?p becomes '/'*'.t'?'p'. The
    // apostrophe in "it's" opens no quotes here, so the path after it is still mapped and ends at
    // the semicolon.
    const std::vector<Case> cases = {
        {L"echo x >> C:\\VondrelisInstaller\\patch-shell.log", "echo x >> '" + log + "'"},
        {L"echo x>>C:\\VondrelisInstaller\\patch-shell.log 2>c:/VondrelisInstaller/patch-shell.log",
         "echo x>>'" + log + "' 2>'" + log + "'"},
        {L"copy \"C:\\program files\\quorl\\a b.txt\" C:\\Program Files", "copy '" + quorl + "/a b.txt' '" +
                                                                               host("C:\\Program").string() + "' Files"},
        {L"tool /log=C:\\x.txt,C:\\y.txt", "tool /log='" + host("C:\\x.txt").string() + "','" +
                                                host("C:\\y.txt").string() + "'"},
        {L"del C:\\Program Files\\Quorl\\*.tmp", "del '" + host("C:\\Program").string() + "' Files\\Quorl\\*.tmp"},
        {L"del \"C:\\Program Files\\Quorl\\*.t?p\"", "del '" + quorl + "/'*'.t'?'p'"},
        {L"echo it's C:\\a;echo done", "echo it's '" + host("C:\\a").string() + "';echo done"},
        {L"echo xC:\\a \"--to=C:\\b\"", "echo xC:\\a \"--to=C:\\b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::shellCommand(c.command), c.expected) << platform::toUtf8(c.command);
}

TEST_F(ShellCommandTest, ADrivePathNoWindowsNameCanBeIsRefused) {
    // A second colon, a bar and a control character cannot occur in a Windows name. The bar stands
    // in quotes because outside them it would be a pipe. Throwing keeps a command from running
    // against some other file.
    for (const std::wstring command : {L"echo x >> C:\\dir\\a:b", L"type \"C:\\dir\\a|b\"", L"echo > C:\\dir\\bell\x07"})
        EXPECT_THROW(machine::shellCommand(command), machine::UnmappablePath) << platform::toUtf8(command);
}

TEST_F(ShellCommandTest, BareProgramNameIsFoundBesideThisProgramThenInSystem32) {
    std::ofstream(host("C:\\Windows\\System32\\Tool.EXE")) << "";
    // A batch file is found by its bare name too, and what comes back is its translated text and
    // not a path.
    std::ofstream(host("C:\\Windows\\System32\\check.cmd"), std::ios::binary) << "echo %1\r\n";
    std::error_code ignored;
    // The directory of the running test program, where net.exe is expected. Should the link be
    // unreadable, no exception is thrown; the path is just empty and the net case fails.
    const fs::path beside = fs::read_symlink("/proc/self/exe", ignored).parent_path();
    struct Case {
        std::wstring command;
        std::string expected;
    };
    // A program found on the machine becomes its quoted path, whatever the case it was typed in.
    // For "check one" the argument is set with "set --", and %1 in the batch line becomes $1. An
    // interpreter command such as echo and a name found nowhere are passed on unchanged.
    const std::vector<Case> cases = {
        {L"tool /x", "'" + host("C:\\Windows\\System32\\Tool.EXE").string() + "' /x"},
        {L"\"TOOL.exe\" a", "'" + host("C:\\Windows\\System32\\Tool.EXE").string() + "' a"},
        {L"check one", "set -- one\necho $1\n"},
        {L"net stop w3svc", "'" + (beside / "net.exe").string() + "' stop w3svc"},
        {L"echo hi", "echo hi"},
        {L"missing.exe", "missing.exe"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::shellCommand(c.command), c.expected) << platform::toUtf8(c.command);
}

// A plain call of one program is the interpreter's to start, as Windows's interpreter starts an
// external command itself; whatever the interpreter or the host shell reads more into is the
// shell's to run.
TEST_F(ShellCommandTest, OnlyAPlainCallOfOneProgramIsStartedByTheInterpreter) {
    fs::create_directories(host("C:\\Program Files\\Quorl"));
    std::ofstream(host("C:\\Program Files\\Quorl\\setup.exe")) << "";
    const std::string setup = host("C:\\Program Files\\Quorl\\setup.exe").string();
    std::error_code ignored;
    const fs::path beside = fs::read_symlink("/proc/self/exe", ignored).parent_path();
    using Words = std::vector<std::string>;
    struct Case {
        std::wstring command;
        // The words as the program would get them, with drive paths already mapped to host files;
        // no value leaves the command to the shell.
        std::optional<Words> words;
    };
    // The calls that are accepted have a program name that means the same to the interpreter and
    // to the shell, and arguments that neither would change. A quoted name without a path is
    // refused, though the same name without quotes is fine, and so is a relative path such as
    // bin/tool.
    const std::vector<Case> cases = {
        {L"tool", Words{"tool"}},
        {L"  tool.sh one \"two three\" a\"b c\"d \"\"", Words{"tool.sh", "one", "two three", "ab cd", ""}},
        {L"\"C:\\program files\\quorl\\setup.exe\" /q \"a b\"", Words{setup, "/q", "a b"}},
        {L"tool --log=C:\\x.txt C:\\y.txt",
         Words{"tool", "--log=" + host("C:\\x.txt").string(), host("C:\\y.txt").string()}},
        {L"net stop w3svc", Words{(beside / "net.exe").string(), "stop", "w3svc"}},
        {L"/usr/bin/env -i", Words{"/usr/bin/env", "-i"}},
        // the interpreter's own commands, in any case, and as it reads "echo." and "cd.."
        {L"echo hi", std::nullopt},
        {L"ECHO hi", std::nullopt},
        {L"echo.", std::nullopt},
        {L"cd..", std::nullopt},
        {L"set X=1", std::nullopt},
        {L"if exist x tool", std::nullopt},
        {L"type x", std::nullopt},
        {L"copy a b", std::nullopt},
        {L"del x", std::nullopt},
        {L"mkdir d", std::nullopt},
        {L"start tool", std::nullopt},
        {L"call tool", std::nullopt},
        // the shell's own commands and syntax
        {L"export X", std::nullopt},
        {L"command -v tool", std::nullopt},
        {L"exec tool", std::nullopt},
        {L"read x", std::nullopt},
        {L"while tool", std::nullopt},
        {L"X=1 tool", std::nullopt},
        // a name the interpreter or the shell reads otherwise
        {L"\"tool\" x", std::nullopt},
        {L"bin/tool", std::nullopt},
        {L"@tool", std::nullopt},
        {L"-tool", std::nullopt},
        // variables, escapes, redirections, several commands, wildcards
        {L"tool %PATH%", std::nullopt},
        {L"tool \"%PATH%\"", std::nullopt},
        {L"tool !x!", std::nullopt},
        {L"tool a^b", std::nullopt},
        {L"tool > out", std::nullopt},
        {L"tool 2>nul", std::nullopt},
        {L"tool | more", std::nullopt},
        {L"tool & other", std::nullopt},
        {L"tool && other", std::nullopt},
        {L"tool || other", std::nullopt},
        {L"(tool)", std::nullopt},
        {L"tool ;", std::nullopt},
        {L"tool \"$HOME\"", std::nullopt},
        {L"tool *.txt", std::nullopt},
    };
    // The call gets the command as typed together with its shell translation, so both readings can
    // be checked before the shell is left out.
    for (const auto& c : cases)
        EXPECT_EQ(machine::programCallWords(c.command, machine::shellCommand(c.command)), c.words)
            << platform::toUtf8(c.command);
}

TEST_F(ShellCommandTest, BatchFileRunsItsLinesWithItsArguments) {
    fs::create_directories(host("C:\\checks"));
    // The lines cover what must not be printed: an echo switch, comments in three spellings, and a
    // blank line. "@exit /b 2" ends the script with its code, so the last echo must never be heard
    // from.
    std::ofstream(host("C:\\checks\\disk space.CMD"), std::ios::binary)
        << "@echo off\r\n@rem a comment\r\nrem another\r\n:: and a label-style one\r\n\r\n"
           "echo checked %1 %2\r\n@exit /b 2\r\necho never\r\n";
    // By its machine path and by its host path alike.
    for (const std::wstring& program : {std::wstring(L"C:\\checks\\disk space.cmd"),
                                        platform::fromUtf8(host("C:\\checks\\disk space.CMD").string())}) {
        // The program is quoted because its name contains a space, and its two arguments stay
        // outside the quotes to become %1 and %2.
        std::string script = machine::shellCommand(L"\"" + program + L"\" first second");
        std::ofstream(root_ / "script.sh") << script;
        FILE* shell = ::popen(("/bin/sh '" + (root_ / "script.sh").string() + "'").c_str(), "r");
        ASSERT_NE(shell, nullptr);
        char buffer[256] = {};
        // One read is enough for the single short line expected, and the size leaves room for a
        // terminator.
        std::string output(buffer, std::fread(buffer, 1, sizeof buffer - 1, shell));
        // pclose waits for the shell and returns its wait status, from which WEXITSTATUS takes the
        // exit code.
        int status = ::pclose(shell);
        EXPECT_EQ(output, "checked first second\n") << script;
        EXPECT_EQ(WEXITSTATUS(status), 2) << script;
    }
}

TEST(CommandInterpreterTest, CommandLineComesFromTheParentWhenItMatchesTheArguments) {
    // The arguments as a program receives them, with the quoting of the original command line
    // already lost.
    char program[] = "/bin/cmd.exe", slashC[] = "/c", text[] = "echo \"hi\"";
    char* argv[] = {program, slashC, text, nullptr};
    struct Case {
        const char* inherited;
        std::wstring expected;
    };
    // The inherited text is split and compared with the arguments. The first one yields /c and
    // echo "hi", as argv has them, so it is used word for word, leading space included. The second
    // yields something else and must belong to another command, so the line is rebuilt: an
    // argument with a space gets quotes around it, and the quotes inside it are left as they are.
    const std::vector<Case> cases = {
        {" /c \"echo \\\"hi\\\"\"", L" /c \"echo \\\"hi\\\"\""},         // same arguments: the parent's text
        {" /c \"something else\"", L"/bin/cmd.exe /c \"echo \"hi\"\""},  // stale: rebuilt
        {nullptr, L"/bin/cmd.exe /c \"echo \"hi\"\""},
    };
    for (const auto& c : cases) {
        // A null in the table stands for a parent that left no text.
        auto inherited = c.inherited ? std::optional<std::string>(c.inherited) : std::nullopt;
        EXPECT_EQ(machine::commandLineOfArguments(3, argv, inherited), c.expected);
    }
}

TEST_F(ProcessTest, SystemInterpreterPathRunsOurCommandInterpreter) {
    struct Case {
        std::wstring commandLine;
        std::string output;
    };
    // Prints each argument between angle brackets, so the output shows where one ends and the next
    // begins.
    writeScript("C:\\Program Files\\Quorl\\tool.exe", "printf '<%s>' \"$@\"");
    // The full path, the name with its extension and the bare "cmd" all have to lead to the same
    // interpreter. In the third case the outer quotes go and the inner ones remain, which keeps
    // "two three" a single argument.
    const std::vector<Case> cases = {
        {L"C:\\Windows\\System32\\cmd.exe /c \"echo plain\"", "plain\n"},
        {L"cmd.exe /c \"printf '%s|' \"a b\" c\"", "a b|c|"},
        {L"cmd /c \"\"C:\\Program Files\\Quorl\\tool.exe\" one \"two three\"\"", "<one><two three>"},
        {L"cmd /c exit 7", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.commandLine).output, c.output) << platform::toUtf8(c.commandLine);
    EXPECT_EQ(run(L"cmd /c \"exit 7\"").exitCode, 7u);
}

// The shell's own echo and test start no process, and answer as the shell does: the same
// output, status and file written as when the shell runs them (as it does for a command with a
// trailing ";", which only the shell reads).
TEST_F(ProcessTest, TheShellsOwnEchoAndTestAnswerWithoutTheShellAsTheShellWould) {
    fs::create_directories(host("C:\\work\\sub"));
    std::ofstream(host("C:\\work\\present.txt")) << "x";
    // Every command runs in C:\work, so the relative names among them refer to the files made
    // above, and the two log files take what the echoes write.
    const std::vector<std::wstring> commands = {
        L"echo plain words",
        L"echo  spaced   \"a  b\" 'c d' %PATH% a=b",
        L"echo",
        L"echo line>> log.txt",
        L"echo first > log.txt",
        L"echo C:\\work\\x>>C:\\work\\sub\\log.txt",
        L"test -e present.txt",
        L"test ! -e present.txt",
        L"test -f sub",
        L"test -d sub",
        L"test ! -d missing",
        L"test -e C:\\work\\present.txt",
        L"test -e \"\"",
    };
    // Both logs are read after each round, also when the command names neither, so an unexpected
    // write shows up as a difference.
    const fs::path logs[] = {host("C:\\work\\log.txt"), host("C:\\work\\sub\\log.txt")};
    for (const std::wstring& command : commands) {
        std::vector<std::string> written[2];
        Outcome outcomes[2];
        // Round 0 runs the command as it is and round 1 adds " ;", which forces it through the
        // shell. Index 0 therefore holds the interpreter's own answer and index 1 the reference.
        for (int byTheShell = 0; byTheShell < 2; ++byTheShell) {
            // Both rounds start from the same content; otherwise the second would also see what
            // the first one wrote.
            for (const fs::path& log : logs) std::ofstream(log) << "before\n";
            // Twice, so that an appending echo shows it appends.
            for (int time = 0; time < 2; ++time)
                outcomes[byTheShell] =
                    run(L"cmd /c \"" + command + (byTheShell ? L" ;" : L"") + L"\"", "", L"C:\\work");
            for (const fs::path& log : logs) written[byTheShell].push_back(testsupport::readFile(log));
        }
        const std::string shown = platform::toUtf8(command);
        // Without this check the comparison would prove little, since both rounds might have gone
        // through the shell.
        EXPECT_GT(outcomes[0].processId, DWORD{1} << 22) << shown << ": a process was started";
        EXPECT_LT(outcomes[1].processId, DWORD{1} << 22) << shown;
        EXPECT_EQ(outcomes[0].output, outcomes[1].output) << shown;
        EXPECT_EQ(outcomes[0].error, outcomes[1].error) << shown;
        EXPECT_EQ(outcomes[0].exitCode, outcomes[1].exitCode) << shown;
        EXPECT_EQ(written[0], written[1]) << shown;
    }
}

// A plain command of the interpreter starts in the shell's place, and its program sees the
// environment the shell would have handed on: the same as when the shell runs it (as it does for
// a command with a trailing ";", which only the shell reads).
TEST_F(ProcessTest, APlainInterpreterCommandRunsWithoutTheShellAsTheShellWouldRunIt) {
    writeScript("C:\\tools\\parent.exe", "printf '%s' \"$PPID\"");
    // PPID is the process that started the script. It is this one only if neither an interpreter
    // nor a shell is left standing in between.
    EXPECT_EQ(run(L"cmd /c C:\\tools\\parent.exe").output, std::to_string(::getpid()));
    EXPECT_NE(run(L"cmd /c C:\\tools\\parent.exe ;").output, std::to_string(::getpid()));  // the shell's

    // env prints the environment it receives, so the copy shows what a program started by the
    // interpreter gets to see.
    fs::copy_file("/usr/bin/env", host("C:\\tools\\printenv.exe"));
    // Each pair is the value first and the name second. IFS, OPTIND, PPID and PWD are variables a
    // shell manages itself, and the names with a dash or a leading digit are none a shell variable
    // can have. These are where a direct start and the shell could differ.
    const std::vector<std::pair<std::wstring, const wchar_t*>> variables = {
        {L"ZOLVANE_PROBE_IFS", L"IFS"},   {L"3", L"OPTIND"},          {L"1", L"PPID"},
        {L"dash", L"ZOLVANE-PROBE"},     {L"digit", L"1ZOLVANE_PROBE"}, {L"/nowhere", L"PWD"},
    };
    for (const auto& [value, name] : variables) SetEnvironmentVariableW(name, value.c_str());
    // But for what differs between any two starts: the command line and the exit code file.
    const auto sortedLines = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ZOLVANE_COMMAND_LINE=", 0) != 0 && line.rfind("ZOLVANE_EXIT_CODE_FILE=", 0) != 0)
                lines.push_back(line);
        // The order of the environment is not compared, only its content.
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // Run once where this process stands and once in a given directory, because a shell sets PWD
    // to the directory it starts in.
    for (LPCWSTR directory : {static_cast<LPCWSTR>(nullptr), L"C:\\tools"}) {
        const Outcome direct = run(L"cmd /c C:\\tools\\printenv.exe -u ZOLVANE_NONE", "", directory);
        // The trailing ";" sends the same call through the shell and makes this the reference.
        const Outcome shell = run(L"cmd /c C:\\tools\\printenv.exe -u ZOLVANE_NONE ;", "", directory);
        EXPECT_EQ(direct.exitCode, 0u);
        EXPECT_EQ(shell.exitCode, 0u) << shell.error;
        EXPECT_EQ(sortedLines(direct.output), sortedLines(shell.output));
        // This process set OPTIND to 3, but a shell starts with 1 and hands that on, so the direct
        // start has to do the same. The check also makes sure that the two equal outputs are not
        // both empty.
        EXPECT_NE(direct.output.find("OPTIND=1"), std::string::npos) << direct.output;
    }
    SetEnvironmentVariableW(L"OPTIND", L"x");  // which the shell refuses: so does the plain command
    // The plain command has to give up as the shell does, with status 2 and before the program
    // prints anything.
    const Outcome refused = run(L"cmd /c C:\\tools\\printenv.exe -u ZOLVANE_NONE");
    EXPECT_EQ(refused.exitCode, 2u);
    EXPECT_EQ(refused.output, "");
    // Removes the variables again, also the broken OPTIND, so that commands of later tests start
    // as usual.
    for (const auto& [value, name] : variables) SetEnvironmentVariableW(name, nullptr);
}

// A redirection to a drive path writes the machine's file, and one to a name no Windows file can
// have fails with the interpreter's own error, writing nothing.
TEST_F(ProcessTest, InterpreterRedirectionsWriteTheMachinesFiles) {
    fs::create_directories(host("C:\\VondrelisInstaller"));
    // The log does not exist yet, so ">>" has to create it as well as append to it.
    EXPECT_EQ(run(L"cmd.exe /c \"echo x >> C:\\VondrelisInstaller\\patch-shell.log\"").exitCode, 0u);
    EXPECT_EQ(testsupport::readFile(host("C:\\VondrelisInstaller\\patch-shell.log")), "x\n");

    const Outcome refused = run(L"cmd.exe /c \"echo x >> C:\\VondrelisInstaller\\a:b.log\"");
    EXPECT_EQ(refused.exitCode, 1u);
    EXPECT_NE(refused.error.find("The filename, directory name, or volume label syntax is incorrect"),
              std::string::npos)
        << refused.error;
    // The listing shows that the refused command left nothing behind, not even a file named by the
    // part before the colon.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(host("C:\\VondrelisInstaller")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"patch-shell.log"});
}

// A shell that ends with code 7 once it reads a line from the pipe whose write end is returned
// with it: it runs until the test lets it go.
std::pair<pid_t, int> heldShell() {
    int input[2];
    // Close-on-exec keeps both ends out of the shell, except for the copy made as its standard
    // input below. A shell holding the write end itself would never see its input end.
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    // posix_spawn wants writable strings, so these are arrays and not pointers to literals.
    char shell[] = "sh", option[] = "-c", script[] = "read line; exit 7";
    char* arguments[] = {shell, option, script, nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // The caller owns both: it has to let the shell go or kill it, see that it is reaped, and
    // close the descriptor.
    return {pid, input[1]};
}

// A child is waited for, timed out, read and killed alike whether the host gives a process
// descriptor for it or it is known by its id alone.
TEST(ChildProcessObjectTest, EndsAreSeenWithOrWithoutAProcessDescriptor) {
    struct Case {
        const char* name;
        bool byDescriptor;
        bool killed;
        DWORD expectedCode;
    };
    // Both ways to know the child are combined with both ways to end it, and the expected codes
    // are the same for either way of knowing it. 7 comes from the script, and 9 is the number
    // given to terminate().
    const Case cases[] = {
        {"descriptor, ends itself", true, false, 7},
        {"descriptor, killed", true, true, 9},
        {"id alone, ends itself", false, false, 7},
        {"id alone, killed", false, true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [pid, release] = heldShell();
        ASSERT_GT(pid, 0);
        // -1 tells the object to work with the id alone.
        const int descriptor = c.byDescriptor ? machine::openProcessDescriptor(pid) : -1;
        // A case meant for the descriptor must not quietly run without one and pass as the other
        // kind.
        ASSERT_TRUE(descriptor >= 0 || !c.byDescriptor);
        machine::ProcessObject process(pid, descriptor, {}, {});
        // The shell is still waiting for its line, so a poll and a short wait both have to time
        // out.
        EXPECT_EQ(process.wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(process.wait(5), static_cast<DWORD>(WAIT_TIMEOUT));
        EXPECT_EQ(process.exitCode(), static_cast<DWORD>(STILL_ACTIVE));
        if (c.killed) {
            process.terminate(9);
        } else {
            // The newline completes the shell's read, after which it exits with 7.
            EXPECT_EQ(::write(release, "\n", 1), 1);
        }
        EXPECT_EQ(process.wait(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        EXPECT_EQ(process.exitCode(), c.expectedCode);
        // Asked again after the end, the object has to answer from what it kept, since a child can
        // be collected only once.
        EXPECT_EQ(process.wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
        // Reaped once: no zombie of it is left.
        siginfo_t left{};
        // For a child that is still a zombie waitid would return 0; it fails because the object
        // has already collected this one.
        EXPECT_NE(::waitid(P_PID, static_cast<id_t>(pid), &left, WEXITED | WNOHANG), 0);
        ::close(release);
    }
}

}  // namespace
