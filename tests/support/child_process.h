// A child process of the test's machine started with CreateProcessW, its standard output on a
// pipe. The destructor ends it (TerminateProcess) and waits for it, whatever happened.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"

class ChildProcess {
public:
    // Starts `commandLine`; fails the test when it cannot start.
    explicit ChildProcess(const std::wstring& commandLine) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE outWrite = nullptr;
        EXPECT_TRUE(CreatePipe(&output_, &outWrite, &inheritable, 0));
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = outWrite;
        std::wstring line = commandLine;
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  &information_) != FALSE;
        EXPECT_TRUE(started_) << "cannot start " << platform::toUtf8(commandLine) << ": " << GetLastError();
        CloseHandle(outWrite);
    }

    ~ChildProcess() {
        stop();
        CloseHandle(output_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the child writes (without its end), or what came before the pipe closed.
    std::string readLine() {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
        return line;
    }

    // Kills the child and waits until it has ended. Nothing happens the second time.
    void stop() {
        if (!started_) return;
        started_ = false;
        TerminateProcess(information_.hProcess, 1);
        WaitForSingleObject(information_.hProcess, INFINITE);
        CloseHandle(information_.hProcess);
        CloseHandle(information_.hThread);
    }

private:
    HANDLE output_ = nullptr;
    PROCESS_INFORMATION information_{};
    bool started_ = false;
};

// The command line of "zolvane-machine file hold": the child opens `windowsPath` for reading with
// the share letters given ("r,w", "r,w,d", "none"), prints "holding PATH" and keeps it open.
inline std::wstring fileHolderCommand(const std::string& windowsPath, const std::string& share) {
    return platform::fromUtf8(std::string("\"") + ZOLVANE_BIN_DIR + "/zolvane-machine\" file hold --share " + share +
                              " \"" + windowsPath + "\"");
}

// Writes a program of the machine at the host path `file`: it prints "running" and waits a while.
inline void writeWaitingProgram(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\necho running\nexec sleep 60\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}
