/*
 * Builds and operates a mutex inside mapped memory, pairing a robust pthread lock with an owner
 * token and a recursion count. mapFile and anonymous map the memory and initialise it where
 * needed; take and release then work on that state. The pthread lock is taken once per ownership,
 * and nested takes change only the count. The token tells a thread that it is already the owner,
 * so take consults it before touching the lock.
 */
#include "platform/kernel/mutex_shared_state.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>
#include <random>

#include "platform/machine/host_errors.h"

namespace machine {

namespace {

constexpr std::uint32_t kStateMagic = 0x5a4d5458;
constexpr std::uint32_t kStateVersion = 2;
constexpr std::size_t kStateSize = sizeof(SharedMutexState);

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the owner token must work across processes");

std::uint64_t freshToken() {
    // Two draws fill the upper and lower 32 bits; 0 is replaced by 1 because a zero token means
    // the mutex is free.
    std::random_device device;
    std::uint64_t token = (static_cast<std::uint64_t>(device()) << 32) | device();
    return token == 0 ? 1 : token;
}

// A random identity per thread, so that neither a reused thread id nor a reused process id (nor
// a forked child, which inherits the forking thread's variables) can pass for a dead owner.
std::uint64_t currentThreadToken() {
    thread_local std::uint64_t token = 0;
    thread_local pid_t tokenProcess = 0;
    // After a fork the child inherits a nonzero token but sees a different process id, so it draws
    // its own.
    if (token == 0 || tokenProcess != getpid()) {
        token = freshToken();
        tokenProcess = getpid();
    }
    return token;
}

void initialise(SharedMutexState* state) {
    // The magic is cleared first and written last, so a state whose initialisation stops halfway
    // does not pass isValid.
    state->magic = 0;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    // Error checking makes an unlock by a thread that does not hold the lock return EPERM, which
    // release relies on.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    const int result = pthread_mutex_init(&state->ownership, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (result != 0) throw platform::Win32Failure{platform::win32FromErrno(result)};
    new (&state->ownerToken) std::atomic<std::uint64_t>(0);
    state->recursion = 0;
    state->version = kStateVersion;
    state->magic = kStateMagic;
}

bool isValid(const SharedMutexState* state) { return state->magic == kStateMagic && state->version == kStateVersion; }

SharedMutexState* mapShared(int fd) {
    const int flags = fd < 0 ? MAP_SHARED | MAP_ANONYMOUS : MAP_SHARED;
    void* memory = mmap(nullptr, kStateSize, PROT_READ | PROT_WRITE, flags, fd, 0);
    if (memory == MAP_FAILED) throw platform::Win32Failure{platform::win32FromErrno(errno)};
    return static_cast<SharedMutexState*>(memory);
}

timespec monotonicDeadline(DWORD milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // Keeps nanoseconds below one second: 1500 ms added to 10 s and 700000000 ns gives 11 s and
    // 1200000000 ns, carried to 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

int lockWithin(pthread_mutex_t* lock, DWORD milliseconds) {
    if (milliseconds == 0) return pthread_mutex_trylock(lock);
    if (milliseconds == INFINITE) return pthread_mutex_lock(lock);
    const timespec deadline = monotonicDeadline(milliseconds);
    // The deadline and the wait must use the same clock; the monotonic one is unaffected by
    // changes to the wall time.
    return pthread_mutex_clocklock(lock, CLOCK_MONOTONIC, &deadline);
}

}  // namespace

MutexMemory* MutexMemory::mapFile(platform::HostDescriptor fd, std::uintmax_t size, bool mayInitialise) {
    if (size != kStateSize) {
        if (!mayInitialise) throw platform::Win32Failure{ERROR_INVALID_HANDLE};
        // Cutting to zero first drops the old contents, and growing again fills with zeros, so
        // isValid fails below and initialise runs.
        if (ftruncate(fd.get(), 0) != 0 || ftruncate(fd.get(), kStateSize) != 0)
            throw platform::Win32Failure{platform::win32FromErrno(errno)};
    }
    SharedMutexState* state = mapShared(fd.get());
    if (!isValid(state)) {
        if (!mayInitialise) {
            munmap(state, kStateSize);
            throw platform::Win32Failure{ERROR_INVALID_HANDLE};
        }
        initialise(state);
    }
    return new MutexMemory(state, std::move(fd));
}

MutexMemory* MutexMemory::anonymous() {
    SharedMutexState* state = mapShared(-1);
    initialise(state);
    return new MutexMemory(state, platform::HostDescriptor());
}

MutexMemory::~MutexMemory() {
    // A file's mapping stays (only its descriptor closes, with the member): an owning thread's
    // robust list may point into it.
    if (fd_) return;
    if (state_->ownerToken.load() == 0) munmap(state_, kStateSize);
}

DWORD MutexMemory::take(DWORD milliseconds) {
    const std::uint64_t self = currentThreadToken();
    // Only the calling thread ever stores its own token, so a match cannot change under it and the
    // count needs no further locking.
    if (state_->ownerToken.load() == self) {
        ++state_->recursion;
        return WAIT_OBJECT_0;
    }
    const int result = lockWithin(&state_->ownership, milliseconds);
    switch (result) {
        case 0:
            state_->ownerToken.store(self);
            state_->recursion = 1;
            return WAIT_OBJECT_0;
        case EOWNERDEAD:
            // Without this call, the next unlock would leave the lock permanently unusable. The
            // dead owner's count is discarded, so ownership restarts at 1.
            pthread_mutex_consistent(&state_->ownership);
            state_->ownerToken.store(self);
            state_->recursion = 1;
            return WAIT_ABANDONED;
        case EBUSY:
        case ETIMEDOUT: return WAIT_TIMEOUT;
        default: return platform::fail<DWORD>(WAIT_FAILED, platform::win32FromErrno(result));
    }
}

BOOL MutexMemory::release() {
    if (state_->ownerToken.load() != currentThreadToken()) return platform::fail(FALSE, ERROR_NOT_OWNER);
    // After three takes, the first two releases only lower the count to 2 and 1; the third reaches
    // 0 and frees the lock.
    if (--state_->recursion > 0) return TRUE;
    // Cleared before the unlock, since afterwards another thread may already have stored its token
    // and this write would erase it.
    state_->ownerToken.store(0);
    const int result = pthread_mutex_unlock(&state_->ownership);
    if (result != 0) return platform::fail(FALSE, result == EPERM ? ERROR_NOT_OWNER : platform::win32FromErrno(result));
    return TRUE;
}

}  // namespace machine
