// The process's error mode: which system dialogs a failure may show. Nothing here ever shows a
// dialog; the mode is kept so that programs setting it read back what they set.
#pragma once

#include "platform/api/win_types.h"

#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOALIGNMENTFAULTEXCEPT 0x0004
#define SEM_NOOPENFILEERRORBOX 0x8000

// Sets the process's error mode and returns the previous one (0 at start).
UINT WINAPI SetErrorMode(UINT mode);
// The process's error mode.
UINT WINAPI GetErrorMode();
