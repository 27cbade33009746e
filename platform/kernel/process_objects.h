// The kernel objects of processes and threads: each is signalled once, when it ends, and then
// keeps its exit code.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/machine/handles.h"

namespace machine {

// The end of something that runs: set once, waited on by any number of threads.
class Completion {
public:
    virtual ~Completion() = default;

    // Records the exit code and wakes the waiters; later calls change nothing.
    void finish(DWORD exitCode);
    // True when finished within `milliseconds` (INFINITE for ever).
    virtual bool waitFor(DWORD milliseconds);
    // STILL_ACTIVE until finished, then the exit code.
    virtual DWORD exitCode();

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    DWORD exitCode_ = 0;
};

// The end of a child process, seen through a process descriptor, which cannot name a later
// process with the same id. Whichever waiter sees the child end first reaps it, reads its exit
// code file and forgets its running program; every waiter gets the same code. A child whose
// last handle goes before it ends is reaped by a thread of its own, so no zombie stays. Where
// the host gives no process descriptors (an older kernel, a sandbox or a tracer refusing the
// call), the child is known by its id alone, which stays its own until this object reaps it;
// a wait with a time limit then looks at it every millisecond.
class ChildEnd : public Completion {
public:
    // Takes over `descriptor`, the process descriptor of the running child `pid` (-1: none, the
    // child is waited for by its id); `runningRecord` is its record of recordRunningImage (empty:
    // none).
    ChildEnd(pid_t pid, int descriptor, std::filesystem::path exitCodeFile, std::filesystem::path runningRecord);
    ~ChildEnd() override;
    ChildEnd(const ChildEnd&) = delete;
    ChildEnd& operator=(const ChildEnd&) = delete;

    bool waitFor(DWORD milliseconds) override;
    DWORD exitCode() override;
    // Kills the child; the code becomes its exit code unless it had ended already.
    void terminate(DWORD exitCode);

private:
    // Reaps the child when it has ended; true once it is reaped.
    bool reapIfEnded();
    // waitid on the child, through its descriptor when it has one.
    int waitChild(siginfo_t& ended, int options) const;

    std::mutex reapMutex_;  // the child is killed or reaped by one thread at a time
    const pid_t pid_;
    const int descriptor_;  // open as long as this object, so waiters may poll it without the lock
    bool reaped_ = false;
    std::optional<DWORD> terminatedWith_;
    std::filesystem::path exitCodeFile_;
    std::filesystem::path runningRecord_;
};

// A process descriptor of the process `pid` (close-on-exec), or -1 with errno set (ENOSYS: the
// host gives none).
int openProcessDescriptor(pid_t pid);

// A child process, signalled when it ends (see ChildEnd).
class ProcessObject : public KernelObject {
public:
    // The running child `pid`, whose process descriptor `descriptor` it takes over (-1: none), with
    // its exit code file and its record of recordRunningImage (empty: none).
    ProcessObject(pid_t pid, int descriptor, std::filesystem::path exitCodeFile, std::filesystem::path runningRecord);

    // A process that ended with `exitCode` as it started, without a host process: one whose
    // whole answer this process knew beforehand. Its id is one no host process can have.
    static std::shared_ptr<ProcessObject> endedAtStart(DWORD exitCode);

    DWORD wait(DWORD milliseconds) override;

    pid_t pid() const { return pid_; }
    DWORD exitCode() { return end_->exitCode(); }
    // Kills the child; the code becomes its exit code unless it had ended already.
    void terminate(DWORD exitCode) {
        if (child_) child_->terminate(exitCode);
    }
    // The end shared with the primary thread's handle, which waits on it too.
    std::shared_ptr<Completion> completion() const { return end_; }

private:
    ProcessObject(pid_t pid, std::shared_ptr<Completion> end) : pid_(pid), end_(std::move(end)) {}

    pid_t pid_;
    std::shared_ptr<ChildEnd> child_;  // null for a process that ended at its start
    std::shared_ptr<Completion> end_;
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
