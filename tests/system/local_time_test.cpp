/*
 * Checks the text forms of local time: the fixed layout of asctime for given times, and the shape
 * of the current time, whose value cannot be known in advance.
 */
#include "system/local_time.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/machine_root_fixture.h"

namespace {

// The day of the week counts from Sunday as 0 and is not worked out from the date, so the caller
// must pass a matching one.
SYSTEMTIME timeOf(WORD year, WORD month, WORD dayOfWeek, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDayOfWeek = dayOfWeek;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return time;
}

TEST(AsctimeText, WritesTheCLibrarysFixedWidthForm) {
    // The day is padded with a space, the time with zeros.
    EXPECT_EQ(asctimeText(timeOf(2015, 8, 2, 4, 14, 44, 38)), "Tue Aug  4 14:44:38 2015\n");
    EXPECT_EQ(asctimeText(timeOf(1999, 12, 0, 31, 0, 5, 9)), "Sun Dec 31 00:05:09 1999\n");
    EXPECT_EQ(asctimeText(timeOf(2024, 1, 6, 13, 23, 59, 0)), "Sat Jan 13 23:59:00 2024\n");
}

class LocalTimeTest : public MachineRootFixture {};

TEST_F(LocalTimeTest, TheMachinesTimeAndZoneAsTheBannerShowsThem) {
    EXPECT_TRUE(
        std::regex_match(localTimeText(), std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d "
                                                     "\\d{4}\n")))
        << localTimeText();
    EXPECT_EQ(standardTimeZoneName(), "UTC");  // the tests run with TZ=UTC
}

}  // namespace
