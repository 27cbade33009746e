// The machine's millisecond tick since it started, on 64 bits: it never wraps in practice, unlike
// the 32-bit tick, which turns over after 49.7 days.
#pragma once

#include <cstdint>

// Milliseconds since the machine started (GetTickCount64); only moves forward.
std::uint64_t tickCount64();
