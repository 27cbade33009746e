/*
 * Forwards the platform layer's 64-bit tick unchanged, keeping no state between calls.
 */
#include "system/tick_count.h"

#include "platform/api/windows.h"

std::uint64_t tickCount64() { return GetTickCount64(); }
