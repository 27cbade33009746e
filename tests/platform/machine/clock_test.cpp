/*
 * Checks the Windows time calls against a test clock set to a fixed moment, and the conversion to
 * local file time against several time zones. File times are joined from their two halves into one
 * count of 100-nanosecond steps and compared as whole numbers. The time zone is state of the whole
 * process, so the test that changes it restores it through a guard.
 */
#include "platform/machine/clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using namespace std::chrono;

// 2015-08-04 14:44:38.250 UTC, a Tuesday.
system_clock::time_point fixedTime() { return system_clock::time_point(seconds(1438699478)) + milliseconds(250); }

// The low 32 bits and the high 32 bits go into separate fields; the tests join them again with a
// shift and an or.
FILETIME fileTime(std::uint64_t count) {
    return FILETIME{static_cast<DWORD>(count & 0xFFFFFFFFu), static_cast<DWORD>(count >> 32)};
}

// The offset is local time minus UTC, so zones east of Greenwich are positive.
struct LocalCase {
    const char* zone;
    std::int64_t offsetSeconds;
};

// Puts the time zone of the test run back, whatever a test set.
class ZoneGuard {
public:
    // The value is copied because setenv may overwrite the text getenv points to.
    ZoneGuard() : had_(std::getenv("TZ") != nullptr), zone_(had_ ? std::getenv("TZ") : "") {}
    ~ZoneGuard() {
        if (had_)
            setenv("TZ", zone_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library takes up the changed variable only when tzset is called.
        tzset();
    }

private:
    // This flag is declared first because the initializer of zone_ reads it; it also tells an
    // unset variable from an empty one.
    bool had_;
    std::string zone_;
};

}  // namespace

using ClockTest = MachineRootFixture;

TEST_F(ClockTest, SystemTimeReadsTheTestClock) {
    machine::setTestClock(fixedTime());
    SYSTEMTIME time{};
    GetSystemTime(&time);
    EXPECT_EQ(time.wYear, 2015);
    EXPECT_EQ(time.wMonth, 8);
    EXPECT_EQ(time.wDay, 4);
    // Days count from Sunday as 0, so Tuesday is 2.
    EXPECT_EQ(time.wDayOfWeek, 2);
    EXPECT_EQ(time.wHour, 14);
    EXPECT_EQ(time.wMinute, 44);
    EXPECT_EQ(time.wSecond, 38);
    EXPECT_EQ(time.wMilliseconds, 250);
}

TEST_F(ClockTest, LocalTimeFollowsTheHostZone) {
    machine::setTestClock(fixedTime());
    const char* zone = std::getenv("TZ");
    if (zone == nullptr || std::strcmp(zone, "UTC") != 0) GTEST_SKIP() << "tests run with TZ=UTC";
    SYSTEMTIME local{}, utc{};
    GetLocalTime(&local);
    GetSystemTime(&utc);
    EXPECT_EQ(std::memcmp(&local, &utc, sizeof local), 0);
}

TEST_F(ClockTest, FileTimeCountsHundredNanosecondsSince1601) {
    machine::setTestClock(fixedTime());
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    std::uint64_t value = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The first number is the distance from 1601 to 1970; the second is 1438699478.25 seconds
    // times ten million.
    EXPECT_EQ(value, 116444736000000000ULL + 14386994782500000ULL);
}

TEST(FileTimeToLocalFileTime, MovesByTheZoneOffsetAtThatTime) {
    const ZoneGuard guard;
    // 2015-08-04 14:44:38 UTC: summer time in Central Europe and New York, winter in Sydney.
    const std::uint64_t utc = 116444736000000000ULL + 14386994780000000ULL;
    // The sign in a POSIX zone string is reversed: EST5 lies five hours behind UTC, and summer
    // time makes it four, or -14400 seconds.
    const LocalCase cases[] = {{"UTC0", 0},
                               {"CET-1CEST,M3.5.0,M10.5.0/3", 7200},
                               {"AEST-10AEDT,M10.1.0,M4.1.0/3", 36000},
                               {"EST5EDT,M3.2.0,M11.1.0", -14400}};
    for (const LocalCase& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        tzset();
        const FILETIME time = fileTime(utc);
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&time, &local));
        const std::uint64_t count = (static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
        // The unsigned difference wraps for zones behind UTC; the cast turns it back into a
        // negative number.
        EXPECT_EQ(static_cast<std::int64_t>(count - utc), c.offsetSeconds * 10000000);
    }
}

// The tick count goes from 5000 to 65000 and the file time by 600000000 steps, both one minute,
// while the real clock shows that nobody waited.
TEST_F(ClockTest, SleepMovesTheTestClockAtOnce) {
    machine::setTestClock(fixedTime(), 5000);
    auto started = steady_clock::now();
    Sleep(60000);
    EXPECT_LT(steady_clock::now() - started, seconds(5));
    EXPECT_EQ(GetTickCount64(), 65000u);
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    std::uint64_t value = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    EXPECT_EQ(value, 116444736000000000ULL + 14386994782500000ULL + 600000000ULL);
}

TEST_F(ClockTest, TickCountWrapsAt32Bits) {
    // This is 16 past 2 to the power of 32: the 32-bit count has wrapped to 0x10 while the 64-bit
    // one keeps the whole value.
    machine::setTestClock(fixedTime(), 0x1'0000'0010ULL);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(GetTickCount64(), 0x1'0000'0010ULL);
}

TEST_F(ClockTest, ClearingGoesBackToTheRealClock) {
    machine::setTestClock(fixedTime());
    machine::clearTestClock();
    EXPECT_FALSE(machine::testClockActive());
    SYSTEMTIME time{};
    GetSystemTime(&time);
    // The fixed moment lies in 2015, so a later year can come only from the real clock.
    EXPECT_GE(time.wYear, 2024);
}
