#include "platform/kernel/process_objects.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "platform/api/win_process.h"
#include "platform/kernel/share_modes.h"

namespace machine {

void Completion::finish(DWORD exitCode) {
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        done_ = true;
        exitCode_ = exitCode;
    }
    finished_.notify_all();
}

bool Completion::waitFor(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    if (milliseconds == INFINITE) {
        finished_.wait(lock, [&] { return done_; });
        return true;
    }
    return finished_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return done_; });
}

DWORD Completion::exitCode() {
    std::lock_guard lock(mutex_);
    return done_ ? exitCode_ : STILL_ACTIVE;
}

namespace {

// P_PIDFD, which this C library's idtype_t does not name yet: waitid by process descriptor.
constexpr idtype_t kByDescriptor = static_cast<idtype_t>(3);

// The system call itself: this C library's declaration of pidfd_send_signal lacks C linkage.
int sendSignal(int descriptor, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, descriptor, signal, nullptr, 0));
}

// The full code a child wrote into its exit code file, when its low byte agrees with the status
// it exited with (a file left by an earlier step of a script does not count otherwise).
std::optional<DWORD> fullExitCode(const std::filesystem::path& file, int status) {
    std::ifstream in(file);
    unsigned long long code = 0;
    if (!(in >> code) || code > 0xFFFFFFFFull) return std::nullopt;
    if ((code & 0xFF) != static_cast<unsigned long long>(status)) return std::nullopt;
    return static_cast<DWORD>(code);
}

DWORD exitCodeOf(const siginfo_t& ended, const std::filesystem::path& file) {
    if (ended.si_code == CLD_EXITED) return fullExitCode(file, ended.si_status).value_or(ended.si_status);
    if (ended.si_code == CLD_KILLED || ended.si_code == CLD_DUMPED) return 128 + static_cast<DWORD>(ended.si_status);
    return 1;
}

// What stays of a child once it is reaped: no exit code file, no running program.
void forgetChild(const std::filesystem::path& exitCodeFile, const std::filesystem::path& runningRecord) {
    std::error_code ignored;  // the child need not have written one
    std::filesystem::remove(exitCodeFile, ignored);
    forgetRunningImage(runningRecord);
}

// Milliseconds left until `deadline`, rounded up, as poll takes them.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// waitid on the child `pid`, through its process descriptor `descriptor` when it has one.
int waitOnChild(pid_t pid, int descriptor, siginfo_t& ended, int options) {
    return descriptor >= 0 ? ::waitid(kByDescriptor, descriptor, &ended, options)
                           : ::waitid(P_PID, static_cast<id_t>(pid), &ended, options);
}

void closeDescriptor(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

}  // namespace

ChildEnd::ChildEnd(pid_t pid, int descriptor, std::filesystem::path exitCodeFile, std::filesystem::path runningRecord)
    : pid_(pid),
      descriptor_(descriptor),
      exitCodeFile_(std::move(exitCodeFile)),
      runningRecord_(std::move(runningRecord)) {}

ChildEnd::~ChildEnd() {
    if (reaped_) {
        closeDescriptor(descriptor_);
        return;
    }
    try {
        std::thread([pid = pid_, descriptor = descriptor_, file = exitCodeFile_, record = runningRecord_] {
            siginfo_t ended{};
            while (waitOnChild(pid, descriptor, ended, WEXITED) != 0 && errno == EINTR) {}
            forgetChild(file, record);
            closeDescriptor(descriptor);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this process ends, and its record
        // protects nothing once it has ended.
        closeDescriptor(descriptor_);
    }
}

int ChildEnd::waitChild(siginfo_t& ended, int options) const { return waitOnChild(pid_, descriptor_, ended, options); }

bool ChildEnd::reapIfEnded() {
    std::lock_guard lock(reapMutex_);
    if (reaped_) return true;
    siginfo_t ended{};
    const bool reaped = waitChild(ended, WEXITED | WNOHANG) == 0;
    if (reaped && ended.si_pid == 0) return false;  // still running
    // A failure means the child is not ours to reap any more: it counts as ended, and not as a
    // success, whose code nobody read.
    const DWORD code = terminatedWith_.value_or(reaped ? exitCodeOf(ended, exitCodeFile_) : 1);
    forgetChild(exitCodeFile_, runningRecord_);
    reaped_ = true;
    finish(code);
    return true;
}

bool ChildEnd::waitFor(DWORD milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (reapIfEnded()) return true;
        const int timeout = milliseconds == INFINITE ? -1 : millisecondsUntil(deadline);
        if (timeout == 0) return false;
        if (descriptor_ < 0) {
            // Known by its id alone: an endless wait sleeps until the child ends (and leaves it
            // to be reaped above), a limited one looks again a millisecond later.
            siginfo_t ended{};
            if (timeout < 0)
                waitChild(ended, WEXITED | WNOWAIT);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // The descriptor stays open as long as this object: every waiter may poll it at once.
        pollfd watch{descriptor_, POLLIN, 0};
        ::poll(&watch, 1, timeout);  // interrupted or not, the next round looks again
    }
}

DWORD ChildEnd::exitCode() {
    reapIfEnded();
    return Completion::exitCode();
}

void ChildEnd::terminate(DWORD exitCode) {
    std::lock_guard lock(reapMutex_);
    if (reaped_) return;
    siginfo_t ended{};
    if (waitChild(ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
        return;  // it ended on its own: its own code stands
    if (!terminatedWith_) terminatedWith_ = exitCode;
    // Unreaped, the id is still the child's own.
    if (descriptor_ >= 0)
        sendSignal(descriptor_, SIGKILL);
    else
        ::kill(pid_, SIGKILL);
}

int openProcessDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

ProcessObject::ProcessObject(pid_t pid, int descriptor, std::filesystem::path exitCodeFile,
                             std::filesystem::path runningRecord)
    : pid_(pid),
      child_(std::make_shared<ChildEnd>(pid, descriptor, std::move(exitCodeFile), std::move(runningRecord))),
      end_(child_) {}

std::shared_ptr<ProcessObject> ProcessObject::endedAtStart(DWORD exitCode) {
    // Above the host's largest process id (2^22), so no host process ever has one of them.
    static std::atomic<pid_t> lastId{pid_t{1} << 22};
    auto end = std::make_shared<Completion>();
    end->finish(exitCode);
    return std::shared_ptr<ProcessObject>(new ProcessObject(++lastId, std::move(end)));
}

DWORD ProcessObject::wait(DWORD milliseconds) { return end_->waitFor(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }

DWORD ThreadObject::wait(DWORD milliseconds) {
    return completion_->waitFor(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace machine
