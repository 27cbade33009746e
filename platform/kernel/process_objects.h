// The kernel objects of processes and threads: each is signalled once, when it ends, and then
// keeps its exit code.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/machine/handles.h"

namespace machine {

// The end of something that runs: set once, waited on by any number of threads.
class Completion {
public:
    // Records the exit code and wakes the waiters; later calls change nothing.
    void finish(DWORD exitCode);
    // True when finished within `milliseconds` (INFINITE for ever).
    bool waitFor(DWORD milliseconds);
    // STILL_ACTIVE until finished, then the exit code.
    DWORD exitCode();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    DWORD exitCode_ = 0;
};

// A child process. A waiter thread reaps it as soon as it ends (so no zombie stays, whether or
// not anyone holds its handle), reads its exit code file and forgets its running program on the
// machine it was started on.
class ProcessObject : public KernelObject {
public:
    // Starts the waiter for the running child `pid`, started on the machine at `machineRoot`
    // (nothing: on no machine).
    ProcessObject(pid_t pid, std::filesystem::path exitCodeFile, std::optional<std::filesystem::path> machineRoot);

    DWORD wait(DWORD milliseconds) override;

    pid_t pid() const { return pid_; }
    DWORD exitCode() { return completion_->exitCode(); }
    // Kills the child; the code becomes its exit code unless it had ended already.
    void terminate(DWORD exitCode);
    // The completion shared with the waiter (the primary thread's handle waits on it too).
    std::shared_ptr<Completion> completion() const { return completion_; }

private:
    struct Shared;

    pid_t pid_;
    std::shared_ptr<Completion> completion_;
    std::shared_ptr<Shared> shared_;
};

// A thread of this process, or the primary thread of a child (which ends with it).
class ThreadObject : public KernelObject {
public:
    explicit ThreadObject(std::shared_ptr<Completion> completion) : completion_(std::move(completion)) {}

    DWORD wait(DWORD milliseconds) override;
    DWORD exitCode() { return completion_->exitCode(); }

private:
    std::shared_ptr<Completion> completion_;
};

}  // namespace machine
