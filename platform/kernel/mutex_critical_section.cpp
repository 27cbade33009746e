// Critical sections and the identities of the calling process and thread.
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "platform/api/win_sync.h"

namespace {

// The section holds only an untyped pointer, so it must be initialised and not yet deleted when
// this dereferences it.
std::recursive_mutex& lockOf(LPCRITICAL_SECTION section) { return *static_cast<std::recursive_mutex*>(section->lock); }

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) { section->lock = new std::recursive_mutex; }

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) { lockOf(section).lock(); }

// The lock is recursive, so this also succeeds for the thread already inside, and that entry needs
// its own leave.
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) { return lockOf(section).try_lock() ? TRUE : FALSE; }

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) { lockOf(section).unlock(); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    // No thread may still hold the lock here, as destroying an owned mutex is undefined.
    delete static_cast<std::recursive_mutex*>(section->lock);
    section->lock = nullptr;
}

DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
