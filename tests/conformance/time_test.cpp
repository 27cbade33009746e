// Time conversions: the calendar parts of a FILETIME count.
#include <cstdint>

#include "tests/conformance/conformance.h"

namespace {

using TimeConformance = conformance::ConformanceTest;

// Splits a 64-bit count into the two halves of a FILETIME, which the tests hand to
// FileTimeToSystemTime to compare each calendar part or the refusal. A count with only the top bit
// set becomes high 0x80000000 and low 0.
FILETIME fileTime(std::uint64_t count) {
    return FILETIME{static_cast<DWORD>(count & 0xFFFFFFFFu), static_cast<DWORD>(count >> 32)};
}

// Counts are 100-nanosecond steps since the start of 1601; dayOfWeek runs from 0 for Sunday.
struct CalendarCase {
    std::uint64_t count;
    WORD year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};

TEST_F(TimeConformance, FileTimeToSystemTimeGivesTheCalendarPartsOfACount) {
    // In the third row the added steps are 1438699478.2509999 seconds after 1970; the fraction
    // gives 250 milliseconds and the last 9999 steps are cut off, not rounded up.
    const CalendarCase cases[] = {
        {0, 1601, 1, 1, 1, 0, 0, 0, 0},                                                  // the epoch, a Monday
        {116444736000000000ULL, 1970, 1, 4, 1, 0, 0, 0, 0},                              // a Thursday
        {116444736000000000ULL + 14386994782509999ULL, 2015, 8, 2, 4, 14, 44, 38, 250},  // below 1 ms dropped
        {0x7FFFFFFFFFFFFFFFULL, 30828, 9, 4, 14, 2, 48, 5, 477},                         // the largest count
    };
    for (const CalendarCase& c : cases) {
        SCOPED_TRACE(c.count);
        const FILETIME time = fileTime(c.count);
        SYSTEMTIME parts{};
        ASSERT_TRUE(FileTimeToSystemTime(&time, &parts));
        EXPECT_EQ(parts.wYear, c.year);
        EXPECT_EQ(parts.wMonth, c.month);
        EXPECT_EQ(parts.wDayOfWeek, c.dayOfWeek);
        EXPECT_EQ(parts.wDay, c.day);
        EXPECT_EQ(parts.wHour, c.hour);
        EXPECT_EQ(parts.wMinute, c.minute);
        EXPECT_EQ(parts.wSecond, c.second);
        EXPECT_EQ(parts.wMilliseconds, c.milliseconds);
    }
}

TEST_F(TimeConformance, FileTimeToSystemTimeRefusesACountWithTheTopBitSet) {
    // One more than the largest count accepted in the table above.
    const FILETIME time = fileTime(0x8000000000000000ULL);
    SYSTEMTIME parts{};
    SetLastError(0);
    EXPECT_FALSE(FileTimeToSystemTime(&time, &parts));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
