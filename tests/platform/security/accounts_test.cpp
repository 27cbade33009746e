// Accounts of the emulated machine: names of SIDs, SIDs of names, users, local groups, passwords.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/sid_text.h"

namespace {

using testsupport::sidOf;
using testsupport::textOf;

// "DOMAIN\name" of a SID, or the error code as text.
std::wstring nameOf(PSID sid) {
    // Each buffer holds 64 characters, terminator included. A longer name or domain would make the
    // lookup fail and come back as error text; it would not be cut short.
    wchar_t name[64], domain[64];
    DWORD nameSize = 64, domainSize = 64;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
        return L"error " + std::to_wstring(GetLastError());
    // The separator is added even when the domain is empty, which is why the tables below expect
    // "\Everyone" with a leading backslash and nothing before it.
    return std::wstring(domain) + L"\\" + name;
}

// The reverse of nameOf: gives the SID as text, or "error N". The call also reports the domain the
// account was found in, but that is dropped, so the domain shows only through the SID itself.
std::wstring sidOfName(const wchar_t* account) {
    // SECURITY_MAX_SID_SIZE covers the longest possible SID, 8 bytes and fifteen 4-byte
    // subauthorities, so a short SID buffer cannot be the cause of an error here.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    wchar_t domain[64];
    DWORD sidSize = sizeof sid, domainSize = 64;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, account, sid, &sidSize, domain, &domainSize, &use))
        return L"error " + std::to_wstring(GetLastError());
    return textOf(sid);
}

// Adds a local user and returns the API status unchanged, so callers can also test refusals. A
// null password reaches the call as a null pointer and not as an empty string.
NET_API_STATUS addUser(const wchar_t* name, const wchar_t* password, DWORD privilege = USER_PRIV_USER) {
    // USER_INFO_1 takes pointers to writable text, so both arguments are copied. The copies must
    // live until NetUserAdd returns, since the structure only points at them.
    std::wstring userName = name, secret = password ? password : L"";
    USER_INFO_1 info{};
    info.usri1_name = userName.data();
    info.usri1_password = password ? secret.data() : nullptr;
    info.usri1_priv = privilege;
    return NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
}

// Lists the members of a local group as "DOMAIN\name" in the order the call returns them, which
// the tests compare too. A failure gives the single entry "<failed>", which no expected list
// contains.
std::vector<std::wstring> membersOf(const wchar_t* group) {
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    std::vector<std::wstring> names;
    if (NetLocalGroupGetMembers(nullptr, group, 3, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr) != 0)
        return {L"<failed>"};
    auto* members = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_3*>(buffer);
    // Each name points into the buffer, so it is copied into a wstring before NetApiBufferFree
    // releases the memory.
    for (DWORD i = 0; i < read; ++i) names.push_back(members[i].lgrmi3_domainandname);
    NetApiBufferFree(buffer);
    return names;
}

// With flags 0 this lists direct memberships; LG_INCLUDE_INDIRECT adds the ones that come through
// other groups. The Net functions return their status directly, so the error text is built from
// that and not from GetLastError.
std::vector<std::wstring> groupsOf(const wchar_t* user, DWORD flags = 0) {
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    NET_API_STATUS status =
        NetUserGetLocalGroups(nullptr, user, 0, flags, &buffer, MAX_PREFERRED_LENGTH, &read, &total);
    if (status != 0) return {L"error " + std::to_wstring(status)};
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < read; ++i) names.push_back(reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer)[i].lgrui0_name);
    NetApiBufferFree(buffer);
    return names;
}

class AccountsTest : public MachineRootFixture {
protected:
    // The computer name and domain SID are fixed so that the tests can spell out whole SIDs. An
    // account's SID is this domain SID with its RID appended: RID 500 gives S-1-5-21-11-22-33-500.
    std::map<std::string, std::string> machineSettings() const override {
        return {{"computer_name", "WEBHOST"}, {"domain_sid", "S-1-5-21-11-22-33"}};
    }
};

TEST_F(AccountsTest, WellKnownAndLocalSidsHaveTheirNames) {
    // The last two rows fail for different reasons: RID 1000 has not been handed out on a new
    // machine, while RID 500 is a known one but sits under a domain SID that is not this
    // machine's.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"S-1-5-18", L"NT AUTHORITY\\SYSTEM"},
        {L"S-1-1-0", L"\\Everyone"},
        {L"S-1-3-0", L"\\CREATOR OWNER"},
        {L"S-1-5-11", L"NT AUTHORITY\\Authenticated Users"},
        {L"S-1-5-32-544", L"BUILTIN\\Administrators"},
        {L"S-1-5-32-545", L"BUILTIN\\Users"},
        {L"S-1-5-21-11-22-33-500", L"WEBHOST\\Administrator"},
        {L"S-1-5-21-11-22-33-501", L"WEBHOST\\Guest"},
        {L"S-1-5-21-11-22-33-1000", L"error 1332"},
        {L"S-1-5-21-99-22-33-500", L"error 1332"},
    };
    // The vector made by sidOf is a temporary that lives to the end of the whole expression, so
    // its data pointer stays valid while nameOf runs.
    for (const auto& [sid, name] : cases) EXPECT_EQ(nameOf(sidOf(sid).data()), name) << sid;
}

TEST_F(AccountsTest, NamesAreFoundWithOrWithoutTheirDomainInAnyCase) {
    // A bare name is searched across the domains, while a qualified one must match its own:
    // "Administrator" is found, but "BUILTIN\Administrator" is not, because that account belongs
    // to WEBHOST. The computer name alone gives the domain SID without any RID.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"Administrator", L"S-1-5-21-11-22-33-500"},
        {L"webhost\\ADMINISTRATOR", L"S-1-5-21-11-22-33-500"},
        {L"BUILTIN\\Administrators", L"S-1-5-32-544"},
        {L"Users", L"S-1-5-32-545"},
        {L"NT AUTHORITY\\SYSTEM", L"S-1-5-18"},
        {L"Everyone", L"S-1-1-0"},
        {L"WEBHOST", L"S-1-5-21-11-22-33"},
        {L"BUILTIN\\Administrator", L"error 1332"},
        {L"nobody", L"error 1332"},
    };
    for (const auto& [name, sid] : cases) EXPECT_EQ(sidOfName(name), sid) << name;
}

TEST_F(AccountsTest, ShortBuffersReportTheSizesTheyNeed) {
    // The name and the domain are both too short here. One failing call must report both needed
    // sizes, so that a caller can allocate once and try again.
    auto system = sidOf(L"S-1-5-18");
    wchar_t name[2], domain[2];
    DWORD nameSize = 2, domainSize = 2;
    SID_NAME_USE use;
    EXPECT_FALSE(LookupAccountSidW(nullptr, system.data(), name, &nameSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(nameSize, 7u);     // "SYSTEM" and its terminator
    EXPECT_EQ(domainSize, 13u);  // "NT AUTHORITY" and its terminator
    BYTE sid[4];
    DWORD sidSize = sizeof sid;
    // The call above overwrote domainSize with 13, but the buffer still holds 2 characters.
    // Without this reset the next call would be told of room that is not there.
    domainSize = 2;
    EXPECT_FALSE(LookupAccountNameW(nullptr, L"Users", sid, &sidSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // S-1-5-32-545 has two subauthorities: 8 + 2 * 4 = 16 bytes.
    EXPECT_EQ(sidSize, 16u);
    // "BUILTIN" has 7 characters, and the terminator makes 8.
    EXPECT_EQ(domainSize, 8u);
}

TEST_F(AccountsTest, NewUsersGetIdentifiersFrom1000AndJoinUsersOrAdministrators) {
    // The order of these two calls decides the RIDs checked next: the first user gets 1000, the
    // second 1001.
    ASSERT_EQ(addUser(L"alice", L"Alice-Pass1"), NERR_Success);
    ASSERT_EQ(addUser(L"bob", nullptr, USER_PRIV_ADMIN), NERR_Success);
    EXPECT_EQ(sidOfName(L"alice"), L"S-1-5-21-11-22-33-1000");
    EXPECT_EQ(sidOfName(L"bob"), L"S-1-5-21-11-22-33-1001");
    EXPECT_EQ(groupsOf(L"alice"), (std::vector<std::wstring>{L"Users"}));
    // An administrator joins Users as well as Administrators, and the order of the two names is
    // part of the check.
    EXPECT_EQ(groupsOf(L"bob"), (std::vector<std::wstring>{L"Administrators", L"Users"}));
    // User names clash regardless of case. The next two refusals carry codes of their own: one for
    // a name already taken by a local group, one for a name containing a backslash.
    EXPECT_EQ(addUser(L"ALICE", L"x"), DWORD(NERR_UserExists));
    EXPECT_EQ(addUser(L"Users", L"x"), DWORD(2223));
    EXPECT_EQ(addUser(L"bad\\name", L"x"), DWORD(2202));
}

TEST_F(AccountsTest, PasswordsAreStoredAsSaltedHashesAndCheckedAtLogon) {
    // Two users share one password on purpose: if the hashes were not salted, their stored values
    // would be equal and the comparison below would fail.
    ASSERT_EQ(addUser(L"carol", L"Carol-Pass1"), NERR_Success);
    ASSERT_EQ(addUser(L"dave", L"Carol-Pass1"), NERR_Success);
    std::stringstream stored;
    stored << std::ifstream(root_ / "security" / "accounts").rdbuf();
    EXPECT_EQ(stored.str().find("Carol-Pass1"), std::string::npos);
    // Cuts a user's hash out of the stored text: it finds the name between two tabs, then the next
    // "pbkdf2-sha256$", and takes everything to the end of the line. It therefore relies on the
    // hash being the last field of the line.
    auto hashOf = [&](const std::string& user) {
        auto line = stored.str().find("\t" + user + "\t");
        auto start = stored.str().find("pbkdf2-sha256$", line);
        return stored.str().substr(start, stored.str().find('\n', start) - start);
    };
    EXPECT_NE(hashOf("carol"), hashOf("dave")) << "each hash has its own salt";

    struct Case {
        const wchar_t* user;
        const wchar_t* domain;
        const wchar_t* password;
        DWORD error;
    };
    // No domain, "." and the computer name all mean the local accounts. User names ignore case but
    // passwords do not. An unknown user gets the same error as a wrong password, while the
    // disabled Guest account has an error of its own.
    const Case cases[] = {
        {L"carol", nullptr, L"Carol-Pass1", 0},
        {L"CAROL", L".", L"Carol-Pass1", 0},
        {L"carol", L"WEBHOST", L"Carol-Pass1", 0},
        {L"carol", nullptr, L"carol-pass1", ERROR_LOGON_FAILURE},
        {L"carol", L"OTHER", L"Carol-Pass1", ERROR_LOGON_FAILURE},
        {L"nobody", nullptr, L"x", ERROR_LOGON_FAILURE},
        {L"Guest", nullptr, L"", ERROR_ACCOUNT_DISABLED},
    };
    for (const auto& c : cases) {
        HANDLE token = nullptr;
        BOOL done =
            LogonUserW(c.user, c.domain, c.password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token);
        EXPECT_EQ(done ? 0u : GetLastError(), c.error) << c.user << " " << c.password;
        if (done) CloseHandle(token);
    }
    std::wstring password = L"Changed-Pass2";
    // Level 1003 carries nothing but a password, so the other properties of the user are not
    // touched.
    USER_INFO_1003 change{password.data()};
    ASSERT_EQ(NetUserSetInfo(nullptr, L"carol", 1003, reinterpret_cast<LPBYTE>(&change), nullptr), NERR_Success);
    HANDLE token = nullptr;
    // Both checks are needed: the old password must stop working as soon as the new one is set,
    // not merely be joined by it.
    EXPECT_FALSE(LogonUserW(L"carol", nullptr, L"Carol-Pass1", 2, 0, &token));
    ASSERT_TRUE(LogonUserW(L"carol", nullptr, L"Changed-Pass2", 2, 0, &token));
    CloseHandle(token);
}

TEST_F(AccountsTest, LocalGroupMembershipIsChangedByNameOrSid) {
    ASSERT_EQ(addUser(L"erin", L"Erin-Pass1"), NERR_Success);
    // The member structures below hold pointers only, so the strings and the SID they point at
    // must stay alive and unmoved through the calls that use them.
    std::wstring qualified = L"WEBHOST\\erin";
    LOCALGROUP_MEMBERS_INFO_3 byName{qualified.data()};
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, L"Backup Operators", 3, reinterpret_cast<LPBYTE>(&byName), 1), 0u);
    // The same member is added again with the group's name in lower case, so this shows both that
    // group names ignore case and that a duplicate is refused.
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, L"backup operators", 3, reinterpret_cast<LPBYTE>(&byName), 1),
              DWORD(ERROR_MEMBER_IN_ALIAS));
    auto system = sidOf(L"S-1-5-18");
    // Level 0 names a member by SID, where level 3 uses its account name. Both kinds end up in the
    // same list.
    LOCALGROUP_MEMBERS_INFO_0 bySid{system.data()};
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, L"Backup Operators", 0, reinterpret_cast<LPBYTE>(&bySid), 1), 0u);
    // Members are listed in the order they were added, not sorted by name.
    EXPECT_EQ(membersOf(L"Backup Operators"), (std::vector<std::wstring>{L"WEBHOST\\erin", L"NT AUTHORITY\\SYSTEM"}));

    std::wstring unknown = L"ghost";
    LOCALGROUP_MEMBERS_INFO_3 nobody{unknown.data()};
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, L"Backup Operators", 3, reinterpret_cast<LPBYTE>(&nobody), 1),
              DWORD(ERROR_NO_SUCH_MEMBER));
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, L"No Such Group", 3, reinterpret_cast<LPBYTE>(&byName), 1),
              DWORD(ERROR_NO_SUCH_ALIAS));
    std::wstring group = L"Users";
    // "Users" is a known name, but it is a local group, which cannot be a member of another one.
    // Hence the error differs from that for the unknown "ghost".
    LOCALGROUP_MEMBERS_INFO_3 aGroup{group.data()};
    EXPECT_EQ(NetLocalGroupAddMembers(nullptr, L"Backup Operators", 3, reinterpret_cast<LPBYTE>(&aGroup), 1),
              DWORD(ERROR_INVALID_MEMBER));

    EXPECT_EQ(NetLocalGroupDelMembers(nullptr, L"Backup Operators", 3, reinterpret_cast<LPBYTE>(&byName), 1), 0u);
    EXPECT_EQ(NetLocalGroupDelMembers(nullptr, L"Backup Operators", 3, reinterpret_cast<LPBYTE>(&byName), 1),
              DWORD(ERROR_MEMBER_NOT_IN_ALIAS));
    EXPECT_EQ(membersOf(L"Backup Operators"), (std::vector<std::wstring>{L"NT AUTHORITY\\SYSTEM"}));
}

TEST_F(AccountsTest, IndirectMembershipsComeThroughWellKnownGroups) {
    ASSERT_EQ(addUser(L"frank", L"Frank-Pass1"), NERR_Success);
    std::wstring qualified = L"frank";
    LOCALGROUP_MEMBERS_INFO_3 member{qualified.data()};
    // Taking the direct membership away first is what makes the next two checks tell the
    // difference: Users may then appear only when indirect memberships are asked for.
    ASSERT_EQ(NetLocalGroupDelMembers(nullptr, L"Users", 3, reinterpret_cast<LPBYTE>(&member), 1), 0u);
    EXPECT_EQ(groupsOf(L"frank"), std::vector<std::wstring>{});
    EXPECT_EQ(groupsOf(L"frank", LG_INCLUDE_INDIRECT), (std::vector<std::wstring>{L"Users"}));
    EXPECT_EQ(groupsOf(L"nobody"), (std::vector<std::wstring>{L"error 2221"}));
}

TEST_F(AccountsTest, ADeletedUsersSidNoLongerMapsAndStaysInItsGroupsAsASid) {
    ASSERT_EQ(addUser(L"gone", L"Gone-Pass1"), NERR_Success);
    // The SID has to be read before the deletion, because afterwards the name no longer leads to
    // it.
    std::wstring sid = sidOfName(L"gone");
    ASSERT_EQ(NetUserDel(nullptr, L"gone"), NERR_Success);
    EXPECT_EQ(nameOf(sidOf(sid.c_str()).data()), L"error 1332");
    EXPECT_EQ(NetUserDel(nullptr, L"gone"), DWORD(NERR_UserNotFound));
    EXPECT_EQ(addUser(L"next", L"Next-Pass1"), NERR_Success);
    // "gone" held RID 1000 and was the only added user, so "next" receives the same SID that
    // "gone" had.
    EXPECT_EQ(sidOfName(L"next"), L"S-1-5-21-11-22-33-1000") << "the RID of the last user is free again";
}

TEST_F(AccountsTest, TheMachineDomainComesFromItsConfiguration) {
    LPBYTE buffer = nullptr;
    // Level 2 returns the name and SID of the account domain, which on this machine are the two
    // values given in machineSettings.
    ASSERT_EQ(NetUserModalsGet(nullptr, 2, &buffer), NERR_Success);
    auto* modals = reinterpret_cast<USER_MODALS_INFO_2*>(buffer);
    EXPECT_EQ(std::wstring(modals->usrmod2_domain_name), L"WEBHOST");
    EXPECT_EQ(textOf(modals->usrmod2_domain_id), L"S-1-5-21-11-22-33");
    NetApiBufferFree(buffer);
    // A server name other than this machine's is refused; nothing is looked up elsewhere.
    EXPECT_EQ(NetUserModalsGet(L"\\\\ELSEWHERE", 2, &buffer), DWORD(NERR_InvalidComputer));
    LPWSTR name = nullptr;
    NETSETUP_JOIN_STATUS status;
    ASSERT_EQ(NetGetJoinInformation(nullptr, &name, &status), NERR_Success);
    // The fixture's settings name no workgroup, so this is the default.
    EXPECT_EQ(std::wstring(name), L"WORKGROUP");
    EXPECT_EQ(status, NetSetupWorkgroupName);
    NetApiBufferFree(name);
}

TEST_F(AccountsTest, SeveralWritersKeepEveryAccount) {
    std::vector<std::thread> writers;
    // The four adds run at once in a single process. Which user gets which RID depends on timing,
    // so the check below asks only that every name maps to some SID.
    for (int i = 0; i < 4; ++i)
        writers.emplace_back(
            [i] { EXPECT_EQ(addUser((L"user" + std::to_wstring(i)).c_str(), nullptr), NERR_Success); });
    for (auto& writer : writers) writer.join();
    // A failed lookup gives text that begins with "error", while a SID begins with "S-1-5", so
    // five characters are enough to tell them apart.
    for (int i = 0; i < 4; ++i) EXPECT_NE(sidOfName((L"user" + std::to_wstring(i)).c_str()).substr(0, 5), L"error");
}

}  // namespace
