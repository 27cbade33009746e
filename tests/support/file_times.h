// File times in tests: FILETIME as one 64-bit number, and the three times of a file.
#pragma once

#include <gtest/gtest.h>

#include "platform/api/windows.h"

namespace testsupport {

inline ULONGLONG valueOf(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline FILETIME fileTime(ULONGLONG value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

struct Times {
    ULONGLONG creation = 0, access = 0, write = 0;
};

// The creation, access and write times of an open file.
inline Times timesOfHandle(HANDLE file) {
    FILETIME creation{}, access{}, write{};
    EXPECT_TRUE(GetFileTime(file, &creation, &access, &write));
    return Times{valueOf(creation), valueOf(access), valueOf(write)};
}

}  // namespace testsupport
