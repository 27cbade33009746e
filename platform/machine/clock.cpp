/*
 * Answers the Windows time calls from one of two sources: the host's clocks, or a test clock that
 * holds a wall time and a tick count side by side. Reads of the current time go through wallClock
 * or tickCount, which look at the test clock first, under the mutex that its setters take too.
 * Sleep picks its behaviour by the same state. The two FILETIME conversions read neither clock:
 * they work on the 100-nanosecond count passed in, and report bad input through the last error.
 */
#include "platform/machine/clock.h"

#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/api/win_base.h"

namespace machine {

namespace {

struct TestClock {
    // The two values are stored apart because they have unrelated starting points;
    // advanceTestClock moves both by the same amount. Ticks are milliseconds.
    std::chrono::system_clock::time_point now;
    std::uint64_t ticks;
};

// Guards testClock. It is not recursive, so a function holding it must not call another one here
// that locks it.
std::mutex clockMutex;
std::optional<TestClock> testClock;

// 100-nanosecond intervals between 1601-01-01 (the FILETIME epoch) and 1970-01-01.
constexpr std::int64_t kFileTimeEpochOffset100ns = 116444736000000000LL;

std::chrono::system_clock::time_point wallClock() {
    std::lock_guard lock(clockMutex);
    return testClock ? testClock->now : std::chrono::system_clock::now();
}

std::uint64_t tickCount() {
    std::lock_guard lock(clockMutex);
    if (testClock) return testClock->ticks;
    // The steady clock does not jump when the host's time of day is set, so differences between
    // tick counts stay meaningful.
    auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
}

WORD millisecondsOf(std::chrono::system_clock::time_point at) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    // The remainder is negative before 1970: -1 ms gives -1, which becomes 999 and fits the second
    // -1 that secondsOf returns for the same instant.
    if (millis < 0) millis += 1000;
    return static_cast<WORD>(millis);
}

void fillSystemTime(LPSYSTEMTIME out, const std::tm& parts, WORD milliseconds) {
    // std::tm counts years from 1900 and months from 0, SYSTEMTIME from year 0 and month 1.
    // Weekdays start at Sunday = 0 in both.
    out->wYear = static_cast<WORD>(parts.tm_year + 1900);
    out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    out->wDay = static_cast<WORD>(parts.tm_mday);
    out->wHour = static_cast<WORD>(parts.tm_hour);
    out->wMinute = static_cast<WORD>(parts.tm_min);
    out->wSecond = static_cast<WORD>(parts.tm_sec);
    out->wMilliseconds = milliseconds;
}

std::time_t secondsOf(std::chrono::system_clock::time_point at) {
    // Floor, not a plain cast, which would round towards zero and put -1 ms in second 0 instead of
    // -1.
    return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count());
}

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;

std::uint64_t countOf(const FILETIME& time) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void setCount(LPFILETIME time, std::uint64_t count) {
    time->dwLowDateTime = static_cast<DWORD>(count & 0xFFFFFFFFu);
    time->dwHighDateTime = static_cast<DWORD>(count >> 32);
}

// Seconds since 1970 of a FILETIME count, rounded down.
std::time_t unixSecondsOf(std::uint64_t count) {
    // Made signed before the subtraction, so that times before 1970 come out negative: a count of
    // 0 gives -11644473600.
    const auto seconds = static_cast<std::int64_t>(count / kFileTimeTicksPerSecond);
    return static_cast<std::time_t>(seconds -
                                    kFileTimeEpochOffset100ns / static_cast<std::int64_t>(kFileTimeTicksPerSecond));
}

}  // namespace

void setTestClock(std::chrono::system_clock::time_point now, std::uint64_t ticks) {
    std::lock_guard lock(clockMutex);
    testClock = TestClock{now, ticks};
}

void advanceTestClock(std::chrono::milliseconds by) {
    std::lock_guard lock(clockMutex);
    // Tested under the lock that covers the change, as the clock may have been cleared since the
    // caller looked.
    if (!testClock) return;
    testClock->now += by;
    testClock->ticks += static_cast<std::uint64_t>(by.count());
}

void clearTestClock() {
    std::lock_guard lock(clockMutex);
    testClock.reset();
}

bool testClockActive() {
    std::lock_guard lock(clockMutex);
    return testClock.has_value();
}

}  // namespace machine

ULONGLONG WINAPI GetTickCount64() { return machine::tickCount(); }

// Keeps the low 32 bits, so the value wraps to 0 after 2^32 ms, about 49.7 days.
DWORD WINAPI GetTickCount() { return static_cast<DWORD>(machine::tickCount()); }

void WINAPI Sleep(DWORD milliseconds) {
    if (machine::testClockActive()) {
        machine::advanceTestClock(std::chrono::milliseconds(milliseconds));
        std::this_thread::yield();  // lets the thread being waited for run
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WINAPI GetSystemTime(LPSYSTEMTIME time) {
    // Read once, so that the seconds and the milliseconds belong to the same instant.
    auto now = machine::wallClock();
    std::time_t seconds = machine::secondsOf(now);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    machine::fillSystemTime(time, parts, machine::millisecondsOf(now));
}

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
    auto now = machine::wallClock();
    std::time_t seconds = machine::secondsOf(now);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    machine::fillSystemTime(time, parts, machine::millisecondsOf(now));
}

void WINAPI GetSystemTimeAsFileTime(LPFILETIME time) {
    auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(machine::wallClock().time_since_epoch());
    // Nanoseconds become 100-nanosecond units before the epoch shift: one second after 1970 is
    // 10000000 plus the offset.
    machine::setCount(time, static_cast<std::uint64_t>(since1970.count() / 100 + machine::kFileTimeEpochOffset100ns));
}

BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
    // A null pointer counts as 0 here only so that the test below can reject it. That test also
    // refuses counts with the top bit set, which would not fit a signed 64-bit value.
    const std::uint64_t count = fileTime ? machine::countOf(*fileTime) : 0;
    if (!fileTime || !systemTime || count >> 63) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::time_t seconds = machine::unixSecondsOf(count);
    std::tm parts{};
    if (!gmtime_r(&seconds, &parts)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The part below a second, cut to milliseconds: a count of 12345678 leaves 2345678, which
    // gives 234.
    machine::fillSystemTime(systemTime, parts, static_cast<WORD>(count % machine::kFileTimeTicksPerSecond / 10000));
    return TRUE;
}

BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
    const std::uint64_t count = fileTime ? machine::countOf(*fileTime) : 0;
    if (!fileTime || !localFileTime || count >> 63) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::time_t seconds = machine::unixSecondsOf(count);
    std::tm parts{};
    if (!localtime_r(&seconds, &parts)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The zone's offset at the converted instant, daylight saving included: one hour east of UTC
    // adds 36000000000. Adding it to the full count keeps the fraction of a second.
    const std::int64_t offset = static_cast<std::int64_t>(parts.tm_gmtoff) * machine::kFileTimeTicksPerSecond;
    machine::setCount(localFileTime, static_cast<std::uint64_t>(static_cast<std::int64_t>(count) + offset));
    return TRUE;
}
