// Security identifiers and account look-ups of the Windows library.
#include "system/vsid.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// The strings are copied into locals because USER_INFO_1 takes writable pointers, and they have to
// live until NetUserAdd returns. A failed assertion leaves only this helper, not the test that
// called it.
void addUser(const wchar_t* name, DWORD privilege = USER_PRIV_USER) {
    std::wstring userName = name, password = L"Pass-word1";
    USER_INFO_1 info{};
    info.usri1_name = userName.data();
    info.usri1_password = password.data();
    info.usri1_priv = privilege;
    ASSERT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
}

class VsidTest : public MachineRootFixture {
protected:
    // Fixes the names and numbers the tests compare: the local Administrator becomes
    // S-1-5-21-7-8-9-500 and the first account a test adds gets S-1-5-21-7-8-9-1000.
    std::map<std::string, std::string> machineSettings() const override {
        return {{"computer_name", "WEBHOST"}, {"domain_sid", "S-1-5-21-7-8-9"}};
    }
    void TearDown() override {
        // A failed assertion can leave a test while it still impersonates, so the thread gets its
        // own identity back before the base class cleans up.
        RevertToSelf();
        MachineRootFixture::TearDown();
    }
};

TEST_F(VsidTest, WellKnownIdentifiersHaveTheirStringForms) {
    const std::pair<AccountSid, const wchar_t*> cases[] = {
        {AccountSid::administrators(), L"S-1-5-32-544"},
        {AccountSid::everyone(), L"S-1-1-0"},
        {AccountSid::localSystem(), L"S-1-5-18"},
        {AccountSid::nullSid(), L"S-1-0-0"},
        {AccountSid::localAdministrator(), L"S-1-5-21-7-8-9-500"},
    };
    for (const auto& [sid, text] : cases) EXPECT_EQ(sid.toString(), text);
    EXPECT_TRUE(EqualSid(VSID::admins().get(), AccountSid::administrators().sid()));
    EXPECT_TRUE(EqualSid(VSID::system().get(), AccountSid::localSystem().sid()));
    EXPECT_TRUE(EqualSid(VSID::everyone().get(), AccountSid::everyone().sid()));
}

TEST_F(VsidTest, LocalSystemGivesItsNtAuthorityName) {
    AccountSid system = AccountSid::localSystem();
    EXPECT_EQ(system.getFullName(), L"NT AUTHORITY\\SYSTEM");
    EXPECT_EQ(system.use(), SidTypeWellKnownGroup);
    EXPECT_EQ(AccountSid::builtinDomainName(), L"BUILTIN");
    EXPECT_EQ(AccountSid::ntAuthorityDomainName(), L"NT AUTHORITY");
    EXPECT_EQ(getDomainName(), L"WEBHOST");
}

TEST_F(VsidTest, ADeletedAccountPrintsItsStringForm) {
    addUser(L"leaver");
    AccountSid sid;
    ASSERT_TRUE(sid.lookupAccountSid(L"", L"leaver", true));
    ASSERT_EQ(NetUserDel(nullptr, L"leaver"), NERR_Success);
    // Only the identifier is handed over, so copy has no name from the earlier look-up and has to
    // ask for one; with the account gone, getFullName falls back to the string form while getName
    // throws.
    AccountSid copy;
    copy.assign(sid.sid());
    EXPECT_FALSE(copy.isMapped());
    EXPECT_EQ(copy.getFullName(), L"S-1-5-21-7-8-9-1000");
    EXPECT_THROW(copy.getName(), RunTime::NoneMappedException);
}

TEST_F(VsidTest, NamesAreFoundThroughTheMachineBuiltinAndNtAuthorityDomains) {
    addUser(L"webadmin");
    struct Case {
        const wchar_t* name;
        const wchar_t* sid;
        const wchar_t* domain;
    };
    const Case cases[] = {
        {L"webadmin", L"S-1-5-21-7-8-9-1000", L"WEBHOST"},
        {L"Administrators", L"S-1-5-32-544", L"BUILTIN"},
        {L"SYSTEM", L"S-1-5-18", L"NT AUTHORITY"},
    };
    for (const auto& c : cases) {
        AccountSid sid;
        ASSERT_TRUE(sid.lookupAccountSid(L"", c.name, true)) << c.name;
        EXPECT_EQ(sid.toString(), c.sid);
        EXPECT_EQ(sid.getDomain(), c.domain);
        EXPECT_EQ(sid.getName(), c.name) << "the name as given";
    }
    AccountSid unknown;
    // The last argument decides how an unknown name is reported: false returns false and leaves
    // the holder empty, true throws.
    EXPECT_FALSE(unknown.lookupAccountSid(L"", L"nobody", false));
    EXPECT_TRUE(unknown.empty());
    EXPECT_THROW(unknown.lookupAccountSid(L"", L"nobody", true), RunTime::NoneMappedException);
}

TEST_F(VsidTest, TheLocalAdministratorIsTheAccountDomainWith500) {
    AccountSid administrator = AccountSid::localAdministrator();
    EXPECT_EQ(administrator.getFullName(), L"WEBHOST\\Administrator");
    EXPECT_EQ(administrator.use(), SidTypeUser);
    // The first argument names the computer whose accounts are meant; here one that is not this
    // machine makes the constructor throw.
    EXPECT_THROW(AccountSid(L"\\\\ELSEWHERE", 500), std::runtime_error);
}

TEST_F(VsidTest, FindAccountNamesTheLocalAdministratorsGroup) {
    std::wstring domain;
    EXPECT_EQ(VSID::findAccount(VSID::admins().get(), &domain), L"Administrators");
    EXPECT_EQ(domain, L"BUILTIN");
    // Spells S-1-5-21-1-2-3-1000: authority 5, then a domain part other than the machine's 7-8-9,
    // so no account here matches.
    AccountSid stranger(SID_IDENTIFIER_AUTHORITY{{0, 0, 0, 0, 0, 5}}, {21, 1, 2, 3, 1000});
    try {
        VSID::findAccount(stranger.sid());
        FAIL() << "an unknown SID has no account";
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), DWORD(ERROR_NONE_MAPPED));
        EXPECT_EQ(failure.frames().back().function, "VSID::findAccount");
    }
}

TEST_F(VsidTest, GroupMembershipIsDirectAndComparedExactly) {
    addUser(L"boss", USER_PRIV_ADMIN);
    addUser(L"worker");
    // Group names are matched with case, so "administrators" finds nothing for boss, and an
    // unknown user yields false instead of an exception.
    const std::tuple<const wchar_t*, const wchar_t*, bool> cases[] = {
        {L"Administrators", L"boss", true},    {L"administrators", L"boss", false},
        {L"Administrators", L"worker", false}, {L"Users", L"worker", true},
        {L"Administrators", L"nobody", false},
    };
    for (const auto& [group, user, member] : cases)
        EXPECT_EQ(VSID::isGroupMember(group, user), member) << group << user;
}

TEST_F(VsidTest, AnImpersonatingThreadIsJudgedByTheImpersonatedUser) {
    AccountSid self;
    self.assignTokenUser(GetCurrentProcess());
    EXPECT_EQ(self.getFullName(), L"WEBHOST\\Administrator");
    addUser(L"visitor");
    HANDLE token;
    ASSERT_TRUE(LogonUserW(L"visitor", nullptr, L"Pass-word1", LOGON32_LOGON_INTERACTIVE, 0, &token));
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    AccountSid user, owner;
    // The process handle is the same as before, yet the answer is the visitor, because the
    // impersonation token of the calling thread comes first.
    user.assignTokenUser(GetCurrentProcess());
    owner.assignTokenOwner(GetCurrentProcess());
    EXPECT_EQ(user.getFullName(), L"WEBHOST\\visitor");
    EXPECT_EQ(owner.getFullName(), L"WEBHOST\\visitor");
    RevertToSelf();
    CloseHandle(token);
    // Back on the process token: an administrator's token names the Administrators group as owner,
    // whereas the visitor's named the user. The holder is reused, so the visitor's identifier has
    // to be replaced.
    owner.assignTokenOwner(GetCurrentProcess());
    EXPECT_EQ(owner.getFullName(), L"BUILTIN\\Administrators");
}

TEST_F(VsidTest, CopiesOwnTheirBytesAndEmptyHoldersStayEmpty) {
    VSID original = VSID::admins();
    VSID copy = original;
    // Different addresses with equal bytes show that the copy has its own storage and does not
    // depend on the original.
    EXPECT_NE(copy.get(), original.get());
    EXPECT_TRUE(EqualSid(copy.get(), original.get()));
    VSID empty;
    VSID copyOfEmpty = empty;
    EXPECT_TRUE(copyOfEmpty.empty());
    AccountSid account = AccountSid::everyone();
    account.assign(nullptr);
    EXPECT_TRUE(account.empty());
    // The first byte of a SID is its revision, which has to be 1; with 9 assign throws and the
    // holder stays empty.
    BYTE invalid[8] = {9, 0};
    EXPECT_THROW(account.assign(invalid), std::runtime_error);
    EXPECT_TRUE(account.empty());
}

}  // namespace
