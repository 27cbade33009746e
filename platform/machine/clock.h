// A controllable clock for tests: while a test clock is set, GetSystemTime, GetLocalTime,
// GetSystemTimeAsFileTime, GetTickCount and GetTickCount64 read it, and Sleep moves it forward
// instead of waiting (it only yields the thread), so time-outs and timestamps are exact and fast.
#pragma once

#include <chrono>
#include <cstdint>

namespace machine {

// Replaces the real clock: the wall clock reads `now` and the tick count `ticks` until moved.
void setTestClock(std::chrono::system_clock::time_point now, std::uint64_t ticks = 1000000);

// Moves the test clock forward (both the wall clock and the tick count). No effect without one.
void advanceTestClock(std::chrono::milliseconds by);

// Back to the real clock.
void clearTestClock();

// True while a test clock is set.
bool testClockActive();

}  // namespace machine
