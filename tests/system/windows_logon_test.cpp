// The network logon a remote administrator's password goes through, on the emulated machine's
// accounts: a fresh machine's Administrator has no password.
#include "system/windows_logon.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using namespace std::string_literals;

void addAdministrator(const wchar_t* name, const wchar_t* password) {
    std::wstring userName = name, typed = password;
    USER_INFO_1 info{};
    info.usri1_name = userName.data();
    info.usri1_password = typed.data();
    info.usri1_priv = USER_PRIV_ADMIN;
    ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
}

class WindowsLogonTest : public MachineRootFixture {};

TEST_F(WindowsLogonTest, NoPasswordOrTextCutAtANulOpensAnAccount) {
    addAdministrator(L"keeper", L"Keep-Pass1");
    // The s suffix keeps the bytes after a NUL in the string; a plain literal would end there and
    // the row would only repeat a simpler one. The first row shows that keeper can log on, so the
    // refusals of that account come from what was typed.
    const struct {
        std::string login;
        std::string password;
        bool admitted;
    } cases[] = {
        {"keeper", "Keep-Pass1", true},
        {"keeper", "Keep-Pass1\0tail"s, false},  // Windows would read only up to the NUL
        {"keeper\0x"s, "Keep-Pass1", false},
        {"keeper", "", false},
        {"Administrator", "", false},  // no password: never over the network
        {"Administrator", "\0"s, false},
        {"Administrator", "\0x"s, false},
        {"Administrator", " \0"s, false},
        {"Administrator", "anything", false},
        {"Administrator\0"s, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(logonUser(c.login, c.password), c.admitted) << c.login << " " << c.password;
    // The NUL and its tail count as part of the name: cut at the NUL, it would be the
    // administrator keeper of the next line.
    EXPECT_FALSE(isDirectAdministrator("keeper\0x"s));
    EXPECT_TRUE(isDirectAdministrator("keeper"));
}

TEST_F(WindowsLogonTest, AnAccountWithoutPasswordStillLogsOnAtTheConsole) {
    HANDLE token = nullptr;
    // An interactive logon accepts the empty password, so the refusal of the network logon below
    // comes from the logon type and not from a wrong password.
    ASSERT_TRUE(
        LogonUserW(L"Administrator", nullptr, L"", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
    CloseHandle(token);
    EXPECT_FALSE(LogonUserW(L"Administrator", nullptr, L"", LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT, &token));
    // The error code belongs to the thread's latest failure, so it is read before another call can
    // overwrite it.
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCOUNT_RESTRICTION));
}

}  // namespace
