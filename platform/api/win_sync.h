// Synchronisation objects: mutexes (named ones are shared by every process of the machine),
// critical sections, and the identities of the calling process and thread.
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_base.h"
#include "platform/api/win_file.h"
#include "platform/api/win_handles.h"

// An alertable wait that ended because asynchronous calls ran on the waiting thread.
#define WAIT_IO_COMPLETION 0x000000C0L

#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x001F0001

// Creates a mutex, or opens the existing one of that name (then 183 is the last error and
// `initialOwner` is ignored; otherwise the last error is 0). "Global\" names and the session
// names ("Local\" or no prefix) are seen by every process of the machine; names are
// case-sensitive, the prefixes are not. A null or empty name makes a mutex of this process alone.
// The descriptor of `attributes` gives a new named mutex its owner and DACL (without one, the
// creator's default owner and LocalSystem may do everything); opening an existing one asks for
// MUTEX_ALL_ACCESS. Null on failure: 5 when the existing mutex refuses the calling thread, 8 for
// a DACL of more than 1 KiB (more than a mutex keeps here), 123 for a prefix without a name, 206
// for a name longer than MAX_PATH, 1336 to 1338 for a malformed DACL, owner or descriptor.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Opens the mutex of that name while some process has it open; null with 2 when none has, 5 when
// its DACL does not grant `desiredAccess` to the calling thread, 87 for a null or empty name.
HANDLE WINAPI OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
// Gives up one ownership of the calling thread (a mutex is owned by the thread that took it and
// must be released as often as it was taken). 288 and nothing changes when the calling thread
// does not own it; 6 for a handle that is not a mutex.
BOOL WINAPI ReleaseMutex(HANDLE mutex);

// A recursive lock for the threads of this process.
typedef struct _CRITICAL_SECTION {
    void* lock;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
// Waits until the calling thread owns the section; the owner may enter again.
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the calling thread now owns the section, FALSE at once when another thread does.
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
// Frees the section's resources; it must not be owned. InitializeCriticalSection makes it usable again.
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// The identifier of the calling thread (unique among the running threads of the machine).
DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();

// NOLINTEND(bugprone-reserved-identifier)
