// Local accounts of the emulated machine in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/api/windows.h"
#include "system/vsid.h"

namespace testsupport {

// Adds the local user `name` with `privilege` (no password); returns its identifier as text.
inline std::wstring addUser(const wchar_t* name, DWORD privilege = USER_PRIV_USER) {
    std::wstring userName = name;
    USER_INFO_1 info{};
    info.usri1_name = userName.data();
    info.usri1_priv = privilege;
    EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
    AccountSid sid;
    sid.lookupAccountSid(L"", name, true);
    return sid.toString();
}

}  // namespace testsupport
