#include "platform/kernel/process_objects.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

ChildEnd::ChildEnd(int descriptor, std::filesystem::path exitCodeFile, std::filesystem::path runningRecord)
    : descriptor_(descriptor), exitCodeFile_(std::move(exitCodeFile)), runningRecord_(std::move(runningRecord)) {}

ChildEnd::~ChildEnd() {
    if (reaped_) {
        ::close(descriptor_);
        return;
    }
    try {
        std::thread([descriptor = descriptor_, file = exitCodeFile_, record = runningRecord_] {
            siginfo_t ended{};
            while (::waitid(kByDescriptor, descriptor, &ended, WEXITED) != 0 && errno == EINTR) {}
            forgetChild(file, record);
            ::close(descriptor);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until this process ends, and its record
        // protects nothing once it has ended.
        ::close(descriptor_);
    }
}

bool ChildEnd::reapIfEnded() {
    std::lock_guard lock(reapMutex_);
    if (reaped_) return true;
    siginfo_t ended{};
    const bool reaped = ::waitid(kByDescriptor, descriptor_, &ended, WEXITED | WNOHANG) == 0;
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
    if (::waitid(kByDescriptor, descriptor_, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid != 0)
        return;  // it ended on its own: its own code stands
    if (!terminatedWith_) terminatedWith_ = exitCode;
    sendSignal(descriptor_, SIGKILL);
}

int openProcessDescriptor(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

ProcessObject::ProcessObject(pid_t pid, int descriptor, std::filesystem::path exitCodeFile,
                             std::filesystem::path runningRecord)
    : pid_(pid), end_(std::make_shared<ChildEnd>(descriptor, std::move(exitCodeFile), std::move(runningRecord))) {}

DWORD ProcessObject::wait(DWORD milliseconds) { return end_->waitFor(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT; }

DWORD ThreadObject::wait(DWORD milliseconds) {
    return completion_->waitFor(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace machine
