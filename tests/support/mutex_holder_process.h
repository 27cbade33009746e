// Another process of the test's machine that holds a named mutex: "zolvane-machine mutex hold".
// The destructor kills and reaps it whatever happened.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

extern char** environ;

class MutexHolderProcess {
public:
    // Starts the holder on `name` (UTF-8) in the machine named by ZOLVANE_MACHINE_ROOT and returns
    // once it reports its first line ("holding NAME", "holding NAME (abandoned)", "busy NAME"),
    // or raises std::runtime_error when it cannot start.
    explicit MutexHolderProcess(const std::string& name, const std::string& timeout = "") {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        std::string tool = ZOLVANE_BIN_DIR "/zolvane-machine";
        std::string command = "mutex", hold = "hold", timeoutOption = "--timeout=" + timeout;
        std::string nameArgument = name;
        char* arguments[] = {tool.data(),
                             command.data(),
                             hold.data(),
                             timeout.empty() ? nameArgument.data() : timeoutOption.data(),
                             timeout.empty() ? nullptr : nameArgument.data(),
                             nullptr};
        const int result = posix_spawn(&pid_, tool.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        if (result != 0) {
            close(pipeEnds[0]);
            pid_ = -1;
            throw std::runtime_error("cannot start " + tool);
        }
        output_ = pipeEnds[0];
        firstLine_ = readLine();
    }

    ~MutexHolderProcess() {
        if (pid_ > 0) stop(SIGKILL);
        if (output_ >= 0) close(output_);
    }

    MutexHolderProcess(const MutexHolderProcess&) = delete;
    MutexHolderProcess& operator=(const MutexHolderProcess&) = delete;

    const std::string& firstLine() const { return firstLine_; }

    // Sends `signal` (SIGTERM releases the mutex, SIGKILL abandons it) and reaps the process.
    // Returns its wait status.
    int stop(int signal) {
        int status = 0;
        kill(pid_, signal);
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        return status;
    }

private:
    std::string readLine() {
        std::string line;
        char c;
        while (read(output_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    std::string firstLine_;
};
