/*
 * Formats times with fixed English day and month names; the clock and the zone name come from
 * Windows.
 */
#include "system/local_time.h"

#include <boost/format.hpp>

#include "platform/api/windows.h"
#include "system/text.h"

namespace {

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::string asctimeText(const SYSTEMTIME& time) {
    // wMonth counts from 1, so August gives (8 + 11) % 12 = 7, "Aug"; the remainders keep even a
    // zeroed month or an oversized weekday inside the tables.
    return (boost::format("%s %s %2d %02d:%02d:%02d %d\n") % kDayNames[time.wDayOfWeek % 7] %
            kMonthNames[(time.wMonth + 11) % 12] % time.wDay % time.wHour % time.wMinute % time.wSecond % time.wYear)
        .str();
}

std::string localTimeText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return asctimeText(now);
}

std::string standardTimeZoneName() {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == static_cast<DWORD>(-1)) return "";  // TIME_ZONE_ID_INVALID
    return cstr(zone.StandardName);
}
