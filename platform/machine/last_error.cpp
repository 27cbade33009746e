// The last error is per thread, as on Windows: one thread's failure never shows in another's.
#include "platform/api/win_base.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return lastError; }

void WINAPI SetLastError(DWORD code) { lastError = code; }
