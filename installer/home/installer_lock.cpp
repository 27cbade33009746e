#include "installer/home/installer_lock.h"

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "system/error.h"
#include "system/exception_frame.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/process_state.h"
#include "system/text.h"
#include "system/vexception.h"
#include "system/vmutex.h"

namespace {

constexpr int kSemaphoreCount = kProgressLock + 1;

// The process-wide set of the semaphores' mutexes and the count of Lock objects. A Lock counts
// from before it starts waiting, so the set it waits on is never emptied under it; a thread that
// uses a mutex keeps its own reference, so emptying the set never closes a handle in use.
struct LockState {
    std::mutex guard;
    std::map<int, std::shared_ptr<VMutex>> mutexes;
    int held = 0;
};

LockState& lockState() {
    static auto* instance = new LockState;  // used by Locks destroyed during static destruction
    return *instance;
}

std::wstring mutexName(int semnum) { return L"Global\\VondrelisZOMutexLOCK_" + std::to_wstring(semnum); }

void checkSemaphoreNumber(int semnum) {
    if (semnum < 0 || semnum >= kSemaphoreCount)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << messageFormat("err_bad_semnum");
}

// The system error for the Windows-layer failure being handled (call only inside a catch block).
error windowsFailure(const wchar_t* context, const char* function, int line) {
    const vexception failure = caughtAsVException(frameOf(context, function, line));
    error result(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe);
    result << cstr(failure.fullText(), CP_ACP);
    return result;
}

std::shared_ptr<VMutex> mutexOf(int semnum) {
    auto& state = lockState();
    std::lock_guard guard(state.guard);
    auto found = state.mutexes.find(semnum);
    return found == state.mutexes.end() ? nullptr : found->second;
}

void releaseCount() {
    auto& state = lockState();
    std::lock_guard guard(state.guard);
    if (--state.held == 0) state.mutexes.clear();
}

}  // namespace

template <typename Take>
void Lock::acquire(Take take) {
    checkSemaphoreNumber(semnum_);
    {
        auto& state = lockState();
        std::lock_guard guard(state.guard);
        if (state.mutexes.empty()) init_sem();
        ++state.held;
    }
    try {
        if (!take())
            throw error(kErrorSystem, kAgainLater, kStateStable, kSupportNone) << messageFormat("err_lock_locked");
    } catch (...) {
        releaseCount();
        throw;
    }
}

Lock::Lock(int semnum, bool wait) : semnum_(semnum) {
    acquire([&] {
        if (!wait) return sem_lock_nonblock(semnum);
        sem_lock(semnum);
        return true;
    });
}

Lock::Lock(int semnum, std::chrono::milliseconds bound) : semnum_(semnum) {
    acquire([&] { return sem_lock_bounded(semnum, bound); });
}

Lock::~Lock() {
    try {
        sem_unlock(semnum_);
    } catch (const error& failure) {
        try {
            LogLine(1) << "Unable to release installer lock " << semnum_ << ": " << failure.text();
        } catch (...) {
            // the log itself failed: nothing is left to tell
        }
    }
    releaseCount();
}

int Lock::getLock(int semnum) {
    checkSemaphoreNumber(semnum);
    std::shared_ptr<VMutex> mutex;
    {
        auto& state = lockState();
        std::lock_guard guard(state.guard);
        if (state.mutexes.empty()) init_sem();
        mutex = state.mutexes.at(semnum);
    }
    try {
        if (!mutex->lock(0)) return 1;
        mutex->unlock();
        return 0;
    } catch (...) {
        throw windowsFailure(L"Get ZO mutex state", "Lock::getLock", __LINE__);
    }
}

void Lock::sem_unlock(int semnum) {
    checkSemaphoreNumber(semnum);
    const std::shared_ptr<VMutex> mutex = mutexOf(semnum);
    if (!mutex) return;
    try {
        mutex->unlock();
    } catch (...) {
        throw windowsFailure(L"Unlock ZO mutex", "Lock::sem_unlock", __LINE__);
    }
}

int Lock::heldCount() {
    auto& state = lockState();
    std::lock_guard guard(state.guard);
    return state.held;
}

std::size_t Lock::openMutexCount() {
    auto& state = lockState();
    std::lock_guard guard(state.guard);
    return state.mutexes.size();
}

void Lock::reset() {
    auto& state = lockState();
    std::lock_guard guard(state.guard);
    if (state.held != 0) throw std::logic_error("installer locks are still held");
    state.mutexes.clear();
}

namespace {
const ProcessStateReset lockReset(ResetLayer::installer, "installer locks", &Lock::reset);
}

// Called with the guard held and the set empty. A failure leaves the set empty, so that no
// semaphore is used without its mutex and the next use tries all three again.
void Lock::init_sem() {
    auto& mutexes = lockState().mutexes;
    for (int semnum = 0; semnum < kSemaphoreCount; ++semnum) {
        try {
            auto mutex = std::make_shared<VMutex>(false, mutexName(semnum));
            mutexes.emplace(semnum, std::move(mutex));
        } catch (...) {
            error failure = windowsFailure(L"Creating ZO lock mutex", "Lock::init_sem", __LINE__);
            mutexes.clear();
            throw failure;
        }
    }
}

void Lock::sem_lock(int semnum) {
    checkSemaphoreNumber(semnum);
    const std::shared_ptr<VMutex> mutex = mutexOf(semnum);
    if (!mutex) throw ZO_INTERNAL_ERROR() << "installer lock " << semnum << " taken before its mutex was created";
    try {
        mutex->lock(INFINITE);  // an abandoned mutex counts as taken
    } catch (...) {
        throw windowsFailure(L"Lock ZO mutex", "Lock::sem_lock", __LINE__);
    }
}

bool Lock::sem_lock_nonblock(int semnum) {
    checkSemaphoreNumber(semnum);
    const std::shared_ptr<VMutex> mutex = mutexOf(semnum);
    if (!mutex) throw ZO_INTERNAL_ERROR() << "installer lock " << semnum << " taken before its mutex was created";
    try {
        return mutex->lock(0);
    } catch (...) {
        throw windowsFailure(L"Non-blocking lock ZO mutex", "Lock::sem_lock_nonblock", __LINE__);
    }
}

bool Lock::sem_lock_bounded(int semnum, std::chrono::milliseconds bound) {
    checkSemaphoreNumber(semnum);
    const std::shared_ptr<VMutex> mutex = mutexOf(semnum);
    if (!mutex) throw ZO_INTERNAL_ERROR() << "installer lock " << semnum << " taken before its mutex was created";
    try {
        return mutex->lock(static_cast<DWORD>(bound.count()));
    } catch (...) {
        throw windowsFailure(L"Bounded lock ZO mutex", "Lock::sem_lock_bounded", __LINE__);
    }
}
