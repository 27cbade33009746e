/*
 * Keeps one error mode for the whole process, zero until set.
 */
#include <atomic>

#include "platform/api/win_error_mode.h"

namespace {

std::atomic<UINT> processErrorMode{0};

}  // namespace

// The exchange is one atomic step, so each caller gets exactly the mode it replaced.
UINT WINAPI SetErrorMode(UINT mode) { return processErrorMode.exchange(mode); }

UINT WINAPI GetErrorMode() { return processErrorMode.load(); }
