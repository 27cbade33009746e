// The machine's time zone is the host's (TZ): tests run with TZ=UTC.
#include <cstring>
#include <ctime>

#include "platform/api/win_base.h"
#include "platform/machine/wide_text.h"

namespace {

void copyName(WCHAR (&target)[32], const char* name) {
    std::wstring wide = platform::fromUtf8(name ? name : "");
    // A longer name is cut to 31 characters, which leaves the last of the 32 places for the
    // terminator.
    wide.resize(std::min<size_t>(wide.size(), 31));
    std::wmemcpy(target, wide.c_str(), wide.size() + 1);
}

}  // namespace

DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION information) {
    if (!information) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<DWORD>(-1);
    }
    // tzset reads TZ and fills `timezone`, `daylight` and `tzname`, so it must run before they are
    // used.
    tzset();
    std::memset(information, 0, sizeof(*information));
    // `timezone` counts seconds west of UTC: one hour east is -3600, which gives a Bias of -60
    // minutes.
    information->Bias = static_cast<LONG>(timezone / 60);
    information->DaylightBias = daylight ? -60 : 0;
    copyName(information->StandardName, tzname[0]);
    copyName(information->DaylightName, tzname[1]);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (!daylight) return TIME_ZONE_ID_UNKNOWN;
    return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}
