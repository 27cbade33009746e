#include "platform/kernel/process_objects.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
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

// The full code a child wrote into its exit code file, when its low byte agrees with the status
// it exited with (a file left by an earlier step of a script does not count otherwise).
std::optional<DWORD> fullExitCode(const std::filesystem::path& file, int status) {
    std::ifstream in(file);
    unsigned long long code = 0;
    if (!(in >> code) || code > 0xFFFFFFFFull) return std::nullopt;
    if ((code & 0xFF) != static_cast<unsigned long long>(status)) return std::nullopt;
    return static_cast<DWORD>(code);
}

DWORD exitCodeOf(int status, const std::filesystem::path& file) {
    if (WIFEXITED(status)) return fullExitCode(file, WEXITSTATUS(status)).value_or(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128 + static_cast<DWORD>(WTERMSIG(status));
    return 1;
}

}  // namespace

// What the waiter and terminate() share: the child may be killed only while it is not reaped,
// so a reused process id is never hit.
struct ProcessObject::Shared {
    std::mutex mutex;
    bool reaped = false;
    std::optional<DWORD> terminatedWith;
};

ProcessObject::ProcessObject(pid_t pid, std::filesystem::path exitCodeFile,
                             std::optional<std::filesystem::path> machineRoot)
    : pid_(pid), completion_(std::make_shared<Completion>()), shared_(std::make_shared<Shared>()) {
    std::thread([pid, file = std::move(exitCodeFile), root = std::move(machineRoot), completion = completion_,
                 shared = shared_] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
        if (root) machine::forgetRunningImage(*root, pid);
        int status = 0;
        std::optional<DWORD> terminated;
        {
            std::lock_guard lock(shared->mutex);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            shared->reaped = true;
            terminated = shared->terminatedWith;
        }
        DWORD code = terminated.value_or(exitCodeOf(status, file));
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        completion->finish(code);
    }).detach();
}

DWORD ProcessObject::wait(DWORD milliseconds) {
    return completion_->waitFor(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void ProcessObject::terminate(DWORD exitCode) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->reaped) return;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        return;  // it ended on its own: its own code stands
    if (!shared_->terminatedWith) shared_->terminatedWith = exitCode;
    ::kill(pid_, SIGKILL);
}

DWORD ThreadObject::wait(DWORD milliseconds) {
    return completion_->waitFor(milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

}  // namespace machine
