// The local time and time zone as the program shows them to an administrator (the start banner).
#pragma once

#include <string>

#include "platform/api/win_base.h"

// `time` as the C library's asctime writes it, line break included ("Tue Aug  4 14:44:38 2015\n").
std::string asctimeText(const SYSTEMTIME& time);

// The machine's local time now, as asctimeText writes it.
std::string localTimeText();

// The standard name of the machine's time zone ("UTC"); "" when the system cannot tell.
std::string standardTimeZoneName();
