// Processes: exit codes, pipes for the standard handles, the splitting of command lines into
// arguments, the command interpreter's quoting and the working directory.
#include <string>
#include <vector>

#include "tests/conformance/conformance.h"

namespace {

// Starts child processes and checks what comes back from them: exit code, output bytes and start
// errors. Most tests go through one fixture helper, which joins both ends of the child's standard
// handles to pipes, feeds the input, collects the output until the pipe breaks and then reads the
// exit code. The children are the test program itself, started with a --conformance switch that
// picks its behaviour, or the command interpreter wrapped around it. Tests that need a child still
// running, or a start that fails, call CreateProcessW directly and keep their own handles.
struct ChildResult {
    DWORD exitCode = 0xDEAD;
    std::string output;
};

class ProcessConformance : public conformance::ConformanceTest {
protected:
    // Runs `commandLine` with its standard output (and error) in a pipe, feeding `input` to its
    // standard input; waits for its end.
    ChildResult run(std::wstring commandLine, const std::string& input = "", LPCWSTR directory = nullptr) {
        // The exit code starts as 0xDEAD, so a child that did not start cannot pass for one that
        // ended with 0.
        ChildResult result;
        SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outRead, outWrite, inRead, inWrite;
        EXPECT_TRUE(CreatePipe(&outRead, &outWrite, &inheritable, 0));
        EXPECT_TRUE(CreatePipe(&inRead, &inWrite, &inheritable, 0));
        // The child gets the inheritable ends, so the parent's two ends are taken out of
        // inheritance. A child that held a copy of inWrite would keep its own standard input open
        // and would not see its end after the parent closes it.
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inRead;
        startup.hStdOutput = outWrite;
        startup.hStdError = outWrite;
        PROCESS_INFORMATION process = {};
        // CreateProcessW may write into the command line, so it gets the helper's own modifiable
        // copy rather than a constant string. Handle inheritance must be TRUE for the pipe ends in
        // `startup` to reach the child.
        const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                            directory, &startup, &process);
        // Saved at once, because the CloseHandle calls below may change the last error before it
        // is reported.
        const DWORD startError = GetLastError();
        // The parent's copies of the child's ends go before reading starts. With outWrite still
        // open here, the pipe would keep a writer after the child's end and the read loop would
        // wait forever.
        CloseHandle(outWrite);
        CloseHandle(inRead);
        if (!started) {
            CloseHandle(outRead);
            CloseHandle(inWrite);
            ADD_FAILURE() << "CreateProcessW: " << startError << " for " << conformance::narrow(commandLine);
            return result;
        }
        DWORD written = 0;
        if (!input.empty()) WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        // Closing the last write end is what the child sees as the end of its input; a child that
        // reads until then would otherwise not finish.
        CloseHandle(inWrite);
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(outRead, buffer, sizeof buffer, &read, nullptr) && read > 0) result.output.append(buffer, read);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "the pipe ends when the child closed it";
        CloseHandle(outRead);
        // The broken pipe shows that the writers are gone, not that the process has ended, so the
        // exit code is read after this wait.
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return result;
    }

    // The quotes keep a program path with spaces together as the first argument.
    std::wstring self() const { return L"\"" + conformance::testProgramPath() + L"\""; }

    // On success GetEnvironmentVariableW returns the length without the terminator, which is the
    // length the string is built from. The path comes back without quotes, so callers add them.
    std::wstring interpreter() const {
        WCHAR path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"COMSPEC", path, MAX_PATH);
        EXPECT_GT(length, 0u) << "COMSPEC is not set";
        return std::wstring(path, length);
    }
};

TEST_F(ProcessConformance, ExitCodeOfTheChildIsReported) {
    for (DWORD code : {0u, 1u, 7u, 255u})
        EXPECT_EQ(run(self() + L" --conformance-exit " + std::to_wstring(code)).exitCode, code);
}

TEST_F(ProcessConformance, ExitCodeAboveAByteComesThroughTheInterpreter) {
    // 3010 does not fit in a byte: cut to its low eight bits it would arrive as 194 (3010 - 11 *
    // 256).
    EXPECT_EQ(run(L"\"" + interpreter() + L"\" /c exit 3010").exitCode, 3010u);
}

TEST_F(ProcessConformance, RunningChildIsStillActiveUntilItEnds) {
    // The echo child reads until its input ends, so an open and empty pipe holds it in a known
    // running state without any timing.
    std::wstring commandLine = self() + L" --conformance-echo";
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead, inWrite;
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, &inheritable, 0));
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    CloseHandle(inRead);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE)) << "the child waits for its input";
    // A zero timeout asks for the state without waiting. It backs up the exit code check, since
    // STILL_ACTIVE is an ordinary number that a finished process could also return.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // This ends the child's input and lets it finish; the endless wait below relies on it.
    CloseHandle(inWrite);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

TEST_F(ProcessConformance, PipesCarryInputToTheChildAndItsOutputBack) {
    // The input is 18 + 10000 = 10018 bytes, more than two fills of the 4096-byte read buffer, so
    // the output has to be put together from at least three reads. The line feeds would show a
    // text-mode translation on either side.
    const std::string input = "line one\nline two\n" + std::string(10000, 'z');
    const ChildResult result = run(self() + L" --conformance-echo", input);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, input);
}

TEST_F(ProcessConformance, CommandLineIsSplitByTheWindowsRules) {
    // `arguments` is appended to the command line as it stands; `lines` is the expected output,
    // one argument per line, so a wrong split shows as a missing or extra line feed.
    struct Case {
        std::wstring arguments;
        std::string lines;
    };
    const Case cases[] = {
        {L"plain two", "plain\ntwo\n"},
        {L"\"with space\" x", "with space\nx\n"},
        {L"a\\\\b c\\d", "a\\\\b\nc\\d\n"},  // backslashes not before a quote are kept
        {L"\"quote \\\"inside\\\"\"", "quote \"inside\"\n"},
        {L"\"trailing\\\\\" next", "trailing\\\nnext\n"},  // 2n backslashes before a quote: n and a delimiter
        {L"\"\"", "\n"},                                   // an empty argument
        {L"one\ttab", "one\ntab\n"},
    };
    for (const auto& c : cases) {
        const ChildResult result = run(self() + L" --conformance-args " + c.arguments);
        EXPECT_EQ(result.exitCode, 0u) << conformance::narrow(c.arguments);
        EXPECT_EQ(result.output, c.lines) << conformance::narrow(c.arguments);
    }
}

TEST_F(ProcessConformance, InterpreterStripsTheOuterQuotesOfItsCommand) {
    // "cmd /c "<program>" "<argument>"" keeps the inner quotes: the outer pair goes.
    const ChildResult result =
        run(L"\"" + interpreter() + L"\" /c \"" + self() + L" --conformance-args \"two words\" last\"");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "two words\nlast\n");
}

TEST_F(ProcessConformance, InterpreterPassesTheExitCodeOfItsCommand) {
    const ChildResult result = run(L"\"" + interpreter() + L"\" /c \"" + self() + L" --conformance-exit 42\"");
    EXPECT_EQ(result.exitCode, 42u);
}

TEST_F(ProcessConformance, ChildStartsInTheGivenWorkingDirectory) {
    // The child prints its directory followed by a line feed, so the comparison also fixes the
    // spelling of the path, not just which directory it is.
    const ChildResult result = run(self() + L" --conformance-cwd", "", scratchDir_.c_str());
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, conformance::narrow(scratchDir_) + "\n");
}

TEST_F(ProcessConformance, WorkingDirectoryThatIsMissingFailsTheStart) {
    std::wstring commandLine = self() + L" --conformance-exit 0";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Cleared first, so that the code checked below must come from the failed start and not from
    // an earlier call.
    SetLastError(0);
    EXPECT_FALSE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                scratch(L"absent").c_str(), &startup, &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(ProcessConformance, MissingProgramFailsTheStartWithFileNotFound) {
    // The path is quoted because no separate application name is passed: unquoted, a space in the
    // scratch path would make CreateProcessW try shorter names first.
    std::wstring commandLine = L"\"" + scratch(L"absent.exe") + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    SetLastError(0);
    EXPECT_FALSE(
        CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProcessConformance, ChildInheritsTheEnvironmentOfItsParent) {
    // Set in mixed case and asked for in capitals, so the test also covers that variable names
    // ignore case. The child gets the value because `run` passes a null environment block, which
    // means the parent's environment at the time of the start.
    ASSERT_TRUE(SetEnvironmentVariableW(L"ZolvaneConformanceValue", L"inherited value"));
    const ChildResult result = run(self() + L" --conformance-env ZOLVANECONFORMANCEVALUE");
    // A null value deletes the variable, so that tests run later in this process, and their
    // children, do not see it.
    SetEnvironmentVariableW(L"ZolvaneConformanceValue", nullptr);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "inherited value\n");
}

}  // namespace
