// Kernel object handles: waiting on them and closing them.
#pragma once

#include "platform/api/win_base.h"

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFF
#define MAXIMUM_WAIT_OBJECTS 64

// WAIT_OBJECT_0 when signalled, WAIT_ABANDONED for a mutex whose owner died, WAIT_TIMEOUT,
// or WAIT_FAILED with 6 for a handle that is not open.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
// WAIT_OBJECT_0 + i for the first signalled handle (or when all are, with waitAll).
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// 6 for a handle that is not open.
BOOL WINAPI CloseHandle(HANDLE handle);
