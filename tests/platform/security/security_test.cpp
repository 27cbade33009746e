// Identifiers, access lists, tokens and the security of files in the emulated machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/object_ace.h"
#include "tests/support/sid_text.h"

namespace {

using testsupport::sidOf;
using testsupport::textOf;

// One ACE as "type,flags,mask,SID" for readable comparisons.
std::wstring describe(const void* ace) {
    // Allowed and denied ACEs share one layout of header, mask and SID, so this cast serves both.
    // Object ACEs have further fields before the SID and cannot be described this way; their tests
    // compare bytes.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    wchar_t head[64];
    // The # flag puts 0x before a number except for zero, so an ACE without flags reads
    // "0,0,0x1,..." and not "0,0x0,0x1,...".
    swprintf(head, 64, L"%u,%#x,%#x,", allowed->Header.AceType, allowed->Header.AceFlags,
             static_cast<unsigned>(allowed->Mask));
    // SidStart is the first four bytes of the SID stored inside the ACE, so its address is the
    // address of the SID.
    return head + textOf(const_cast<DWORD*>(&allowed->SidStart));
}

std::vector<std::wstring> describe(PACL acl) {
    std::vector<std::wstring> aces;
    // A null list gives no entries, just as an empty one does. The two mean opposite things,
    // everything granted against nothing granted, so callers have to tell them apart by
    // FileSecurity::nullDacl.
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        if (GetAce(acl, i, &ace)) aces.push_back(describe(ace));
    }
    return aces;
}

// A copy of a path's security in plain values, free of pointers into the descriptor. When `result`
// is not ERROR_SUCCESS the other fields keep their defaults and say nothing about the path.
struct FileSecurity {
    std::wstring owner;
    bool nullDacl = false;
    bool protectedDacl = false;
    std::vector<std::wstring> aces;
    DWORD result = 0;
};

FileSecurity securityOf(const wchar_t* path) {
    PSID owner = nullptr, group = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    FileSecurity security;
    // The owner, group and DACL pointers all lead into the one descriptor allocated by this call.
    // Everything wanted is therefore copied out first, and only the descriptor is freed.
    security.result = GetNamedSecurityInfoW(
        path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &owner, &group, &dacl, nullptr, &descriptor);
    if (security.result != ERROR_SUCCESS) return security;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    security.owner = textOf(owner);
    security.nullDacl = dacl == nullptr;
    // Protection is a control bit of the descriptor and not part of the list, which is why the
    // control word is read separately.
    security.protectedDacl = control & SE_DACL_PROTECTED;
    security.aces = describe(dacl);
    LocalFree(descriptor);
    return security;
}

// An ACL made of (type, flags, mask, SID text) entries in the given order.
std::vector<BYTE> aclOf(const std::vector<std::tuple<BYTE, BYTE, DWORD, const wchar_t*>>& entries) {
    // The list is told it owns all 1024 bytes, so it has free room after the last entry; the size
    // test below counts on that. The vector owns the memory and must outlive the PACL taken from
    // it.
    std::vector<BYTE> buffer(1024);
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION);
    for (const auto& [type, flags, mask, sid] : entries) {
        auto bytes = sidOf(sid);
        // Any type other than denied is added as allowed, so object ACEs cannot be built here;
        // those come from the testsupport helpers.
        if (type == ACCESS_DENIED_ACE_TYPE)
            AddAccessDeniedAceEx(acl, ACL_REVISION, flags, mask, bytes.data());
        else
            AddAccessAllowedAceEx(acl, ACL_REVISION, flags, mask, bytes.data());
    }
    return buffer;
}

// The bytes of ACE `index` of `acl`; empty when there is none.
std::vector<BYTE> aceBytes(PACL acl, DWORD index) {
    void* ace = nullptr;
    if (acl == nullptr || !GetAce(acl, index, &ace)) return {};
    const auto* bytes = static_cast<const BYTE*>(ace);
    // AceSize in the header counts the whole entry, with mask, any object fields and SID, so the
    // copy is complete whatever the ACE's type.
    return std::vector<BYTE>(bytes, bytes + static_cast<const ACE_HEADER*>(ace)->AceSize);
}

// The bytes of the first ACE of the stored DACL of `path`.
std::vector<BYTE> firstStoredAce(const wchar_t* path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
        return {};
    // The entry lies inside the descriptor, so its bytes are copied before the descriptor is
    // freed.
    std::vector<BYTE> bytes = aceBytes(dacl, 0);
    LocalFree(descriptor);
    return bytes;
}

// `extra` takes PROTECTED_ or UNPROTECTED_DACL_SECURITY_INFORMATION, to cut the object off from
// its parent's entries or connect it again.
DWORD setDacl(const wchar_t* path, const std::vector<BYTE>& acl, SECURITY_INFORMATION extra = 0) {
    // SetNamedSecurityInfoW takes a pointer to writable text, so the path is copied.
    std::wstring name = path;
    return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | extra, nullptr, nullptr,
                                 reinterpret_cast<PACL>(const_cast<BYTE*>(acl.data())), nullptr);
}

DWORD setOwner(const wchar_t* path, const wchar_t* sid) {
    std::wstring name = path;
    auto bytes = sidOf(sid);
    // Only the owner is named in the flags, so the null group and lists are not taken as values to
    // be set.
    return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, bytes.data(), nullptr,
                                 nullptr, nullptr);
}

// A local user (not an administrator) with a password; returns its SID text.
std::wstring addUser(const wchar_t* name, DWORD privilege = USER_PRIV_USER) {
    // Every user made here has this one password; ActingAs and the tests that log on by hand
    // repeat it literally, so the places must change together.
    std::wstring userName = name, password = L"Secret-Pass1";
    USER_INFO_1 info{};
    info.usri1_name = userName.data();
    info.usri1_password = password.data();
    info.usri1_priv = privilege;
    // A function that returns a value cannot use ASSERT, so a failure here is recorded and the
    // function still goes on.
    EXPECT_EQ(NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr), NERR_Success);
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid, domainSize = 64;
    wchar_t domain[64];
    SID_NAME_USE use;
    EXPECT_TRUE(LookupAccountNameW(nullptr, name, sid, &sidSize, domain, &domainSize, &use));
    return textOf(sid);
}

// Makes the calling thread act as a new local user until the guard goes.
class ActingAs {
public:
    // Creates the user, logs on as it and impersonates the token, in that order. Since the account
    // is created each time, a name can be used once per test; a test that needs the same user
    // again must call LogonUserW itself.
    explicit ActingAs(const wchar_t* name, DWORD privilege = USER_PRIV_USER) {
        sid = addUser(name, privilege);
        EXPECT_TRUE(
            LogonUserW(name, L".", L"Secret-Pass1", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token_));
        EXPECT_TRUE(ImpersonateLoggedOnUser(token_));
    }
    // Several tests call RevertToSelf before the guard goes; the second call here then changes
    // nothing. Reverting comes before the close, so the thread stops acting as the user first.
    ~ActingAs() {
        RevertToSelf();
        CloseHandle(token_);
    }
    std::wstring sid;

private:
    HANDLE token_ = nullptr;
};

// Enables a privilege on the token the thread acts with. True means the privilege is really on,
// not only that the call went through.
bool enable(const wchar_t* privilege) {
    LUID value;
    if (!LookupPrivilegeValueW(nullptr, privilege, &value)) return false;
    HANDLE token;
    // An impersonating thread has a token of its own, which is tried first. Without one the
    // process token is used, so the same call serves tests before, during and after an ActingAs.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES, FALSE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return false;
    TOKEN_PRIVILEGES wanted{1, {{value, SE_PRIVILEGE_ENABLED}}};
    BOOL adjusted = AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr);
    // AdjustTokenPrivileges returns TRUE even if the token lacks the privilege, and only the last
    // error tells. It has to be read before CloseHandle, which may set another.
    DWORD code = GetLastError();
    CloseHandle(token);
    return adjusted && code == ERROR_SUCCESS;
}

class SecurityTest : public MachineRootFixture {
protected:
    // The base class prepares the machine root that host() maps into, so it runs first. The
    // directory and the file are made through the host and therefore start without stored
    // security.
    void SetUp() override {
        MachineRootFixture::SetUp();
        std::filesystem::create_directories(host("C:\\Data\\Sub"));
        std::ofstream(host("C:\\Data\\File.txt")) << "content";
    }
    void TearDown() override {
        // A failed ASSERT can leave a test while the thread still impersonates a user. Reverting
        // first lets the cleanup run under the process's own identity.
        RevertToSelf();
        MachineRootFixture::TearDown();
    }
};

// ---- identifiers ------------------------------------------------------------------------------

TEST(SidLayout, StringSidsHaveTheWindowsBinaryLayout) {
    auto sid = sidOf(L"S-1-5-21-1-2-258");
    // Revision 1, then 4 subauthorities, then the authority 5 as six bytes with the highest first.
    // The subauthorities follow as four bytes each with the lowest first: 258 = 0x102 becomes 2,
    // 1, 0, 0.
    const std::vector<BYTE> expected = {1, 4, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0};
    EXPECT_EQ(sid, expected);
}

TEST(SidLayout, StringFormsRoundTrip) {
    // 4294967295 is the largest value a 32-bit subauthority holds. The last text has an authority
    // that does not fit in 32 bits; such values are written in hexadecimal and must come back that
    // way.
    for (const wchar_t* text : {L"S-1-0-0", L"S-1-1-0", L"S-1-5-18", L"S-1-5-32-544", L"S-1-5-21-4294967295-7-1000",
                                L"S-1-0x123456789ABC-1"}) {
        auto sid = sidOf(text);
        ASSERT_FALSE(sid.empty()) << text;
        EXPECT_EQ(textOf(sid.data()), text);
    }
}

TEST(SidLayout, SddlAbbreviationsNameWellKnownSids) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {{L"WD", L"S-1-1-0"},
                                                               {L"SY", L"S-1-5-18"},
                                                               {L"BA", L"S-1-5-32-544"},
                                                               {L"BU", L"S-1-5-32-545"},
                                                               {L"CO", L"S-1-3-0"}};
    for (const auto& [alias, text] : cases) EXPECT_EQ(textOf(sidOf(alias).data()), text) << alias;
}

TEST(SidLayout, MalformedStringsAreRefusedWith1337) {
    // Among the refused: a missing subauthority, a revision other than 1, a number one past the
    // 32-bit range, sixteen subauthorities where fifteen is the limit, and an unknown
    // abbreviation.
    for (const wchar_t* text : {L"", L"S-1", L"S-1-5-", L"S-2-5-18", L"S-1-x-1", L"S-1-5-4294967296",
                                L"S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16", L"WX"}) {
        PSID sid = nullptr;
        EXPECT_FALSE(ConvertStringSidToSidW(text, &sid)) << text;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_SID)) << text;
    }
}

TEST(SidLayout, AllocatedSidsCompareAndCopy) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, 32, 544, 0, 0, 0, 0, 0, 0, &admins));
    // Eight fixed bytes and two subauthorities of four bytes make 16, so the 8-byte buffer tried
    // below has room for the fixed part only.
    EXPECT_EQ(GetLengthSid(admins), 16u);
    auto expected = sidOf(L"S-1-5-32-544");
    EXPECT_TRUE(EqualSid(admins, expected.data()));
    BYTE small[8];
    EXPECT_FALSE(CopySid(sizeof small, small, admins));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    FreeSid(admins);
    // This call takes at most eight subauthorities, although a SID may hold fifteen.
    EXPECT_FALSE(AllocateAndInitializeSid(&nt, 9, 0, 0, 0, 0, 0, 0, 0, 0, &admins));
}

// ---- access lists -----------------------------------------------------------------------------

TEST(AccessLists, AcesAreAddedInsertedAndDeletedByIndex) {
    auto acl =
        aclOf({{ACCESS_ALLOWED_ACE_TYPE, 3, 0x1F01FF, L"S-1-5-18"}, {ACCESS_DENIED_ACE_TYPE, 0, 0x10000, L"S-1-1-0"}});
    auto* list = reinterpret_cast<PACL>(acl.data());
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(list, &size, sizeof size, AclSizeInformation));
    EXPECT_EQ(size.AceCount, 2u);
    // The list header takes 8 bytes. Each entry takes 20: 4 for the header, 4 for the mask, and 12
    // for a SID with one subauthority.
    EXPECT_EQ(size.AclBytesInUse, 8u + 20u + 20u);
    EXPECT_EQ(size.AclBytesFree, 1024u - 48u);

    void* first = nullptr;
    ASSERT_TRUE(GetAce(list, 0, &first));
    // AddAce shifts the entries after the insertion point, so the source is copied out of the list
    // before the list is altered.
    std::vector<BYTE> copy(static_cast<BYTE*>(first), static_cast<BYTE*>(first) + 20);
    // Index 1 inserts between the two entries, so the denied one moves to index 2.
    ASSERT_TRUE(AddAce(list, ACL_REVISION, 1, copy.data(), 20));
    EXPECT_EQ(describe(list), (std::vector<std::wstring>{L"0,0x3,0x1f01ff,S-1-5-18", L"0,0x3,0x1f01ff,S-1-5-18",
                                                         L"1,0,0x10000,S-1-1-0"}));
    ASSERT_TRUE(DeleteAce(list, 0));
    EXPECT_EQ(describe(list), (std::vector<std::wstring>{L"0,0x3,0x1f01ff,S-1-5-18", L"1,0,0x10000,S-1-1-0"}));
    // After the deletion two entries are left, so index 2 is the first one out of range.
    EXPECT_FALSE(DeleteAce(list, 2));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST(AccessLists, AFullListRefusesAnotherAce) {
    // Exactly the list header and one entry with a one-subauthority SID: 8 + 20 = 28 bytes. The
    // second add has no room left and must leave the count at 1.
    std::vector<BYTE> buffer(8 + 20);
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    ASSERT_TRUE(InitializeAcl(acl, 28, ACL_REVISION));
    auto sid = sidOf(L"S-1-5-18");
    EXPECT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 1, sid.data()));
    EXPECT_FALSE(AddAccessAllowedAce(acl, ACL_REVISION, 1, sid.data()));
    EXPECT_EQ(acl->AceCount, 1);
}

TEST(AccessLists, SetEntriesPutsDenyFirstAndSetReplacesTheTrusteesEntries) {
    // One entry set on the list itself and one marked as inherited, to show that SET_ACCESS on
    // Users replaces the former and leaves the other trustee's entry alone.
    auto old = aclOf({{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, L"S-1-5-32-545"},
                      {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, L"S-1-5-18"}});
    auto users = sidOf(L"S-1-5-32-545"), everyone = sidOf(L"S-1-1-0");
    EXPLICIT_ACCESS_W entries[2] = {};
    entries[0].grfAccessPermissions = GENERIC_ALL;
    entries[0].grfAccessMode = SET_ACCESS;
    entries[0].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[0].Trustee.ptstrName = reinterpret_cast<LPWSTR>(users.data());
    // The copy brings along the trustee form, so only the fields that differ are set below.
    entries[1] = entries[0];
    entries[1].grfAccessMode = DENY_ACCESS;
    entries[1].grfAccessPermissions = DELETE;
    entries[1].grfInheritance = NO_INHERITANCE;
    entries[1].Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone.data());
    PACL result = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, entries, reinterpret_cast<PACL>(old.data()), &result), DWORD(ERROR_SUCCESS));
    // The order is denied, then allowed, then inherited (flag 0x10). The old read entry of Users
    // is gone, replaced by one with GENERIC_ALL, which stays 0x10000000 and is not turned into
    // file rights.
    EXPECT_EQ(describe(result), (std::vector<std::wstring>{L"1,0,0x10000,S-1-1-0", L"0,0x3,0x10000000,S-1-5-32-545",
                                                           L"0,0x10,0x1f01ff,S-1-5-18"}));
    LocalFree(result);
}

TEST_F(SecurityTest, ObjectEntriesKeepTheLayoutTheirFlagsName) {
    using testsupport::objectAce;
    for (BYTE type : testsupport::kObjectAceTypes) {
        for (DWORD objectFlags : testsupport::kObjectAceFlags) {
            SCOPED_TRACE("type " + std::to_string(type) + ", object flags " + std::to_string(objectFlags));
            // The object flags say which optional fields precede the SID, so the entry's length
            // and the SID's position vary from one combination to the next.
            const std::vector<BYTE> entry = objectAce(type, objectFlags, L"S-1-1-0", FILE_ALL_ACCESS);
            std::vector<BYTE> acl = testsupport::exactAcl({entry});
            PACL merged = nullptr;
            // With no entries to merge, the result is the old list rebuilt, so any byte that
            // differs was changed on the way through.
            ASSERT_EQ(SetEntriesInAclW(0, nullptr, reinterpret_cast<PACL>(acl.data()), &merged), DWORD(ERROR_SUCCESS));
            EXPECT_EQ(aceBytes(merged, 0), entry);
            LocalFree(merged);
            if (type != ACCESS_ALLOWED_OBJECT_ACE_TYPE) continue;  // the file must stay readable
            ASSERT_EQ(setDacl(L"C:\\Data\\File.txt", acl, PROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS));
            // The second route goes through the store: the entry is written with the file's
            // security and read back, and must again match byte for byte.
            EXPECT_EQ(firstStoredAce(L"C:\\Data\\File.txt"), entry);
        }
    }
}

TEST_F(SecurityTest, AnObjectEntryTooSmallForWhatItsFlagsNameIsRefusedWith1336) {
    using testsupport::objectAce;
    for (DWORD objectFlags : testsupport::kObjectAceFlags) {
        // The length of a complete entry with these flags. Each shorter size leaves out at least
        // the last byte of the SID.
        const size_t needed = objectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, objectFlags, L"S-1-5-32-544").size();
        // Starts at the bare 4-byte header and stops one byte short of the needed length, so each
        // size in this range must be refused.
        for (size_t size = sizeof(ACE_HEADER); size < needed; ++size) {
            SCOPED_TRACE("object flags " + std::to_string(objectFlags) + ", size " + std::to_string(size));
            std::vector<BYTE> acl = testsupport::exactAcl(
                {testsupport::exactCopy(objectAce(ACCESS_ALLOWED_OBJECT_ACE_TYPE, objectFlags, L"S-1-5-32-544",
                                                  FILE_ALL_ACCESS, 0, static_cast<int>(size)),
                                        size)});
            PACL merged = nullptr;
            EXPECT_EQ(SetEntriesInAclW(0, nullptr, reinterpret_cast<PACL>(acl.data()), &merged),
                      DWORD(ERROR_INVALID_ACL));
            // The same malformed list is refused by both entry points, when merging and when
            // setting it on a file.
            EXPECT_EQ(setDacl(L"C:\\Data\\File.txt", acl), DWORD(ERROR_INVALID_ACL));
        }
    }
}

TEST_F(SecurityTest, SetEntriesResolvesTrusteeNamesAndRefusesUnknownOnes) {
    EXPLICIT_ACCESS_W entry{};
    entry.grfAccessMode = GRANT_ACCESS;
    entry.grfAccessPermissions = 1;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    std::wstring name = L"nobody-at-all";
    entry.Trustee.ptstrName = name.data();
    PACL result = nullptr;
    EXPECT_EQ(SetEntriesInAclW(1, &entry, nullptr, &result), DWORD(ERROR_NONE_MAPPED));
    name = L"BUILTIN\\Users";
    // The assignment may have moved the string's buffer, so the pointer in the trustee must be
    // taken again.
    entry.Trustee.ptstrName = name.data();
    ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &result), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(describe(result), (std::vector<std::wstring>{L"0,0,0x1,S-1-5-32-545"}));
    LocalFree(result);
}

// ---- tokens and privileges --------------------------------------------------------------------

TEST_F(SecurityTest, TheProcessRunsAsTheLocalAdministratorWithAdministratorsAsOwner) {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // The first call passes no buffer and is expected to fail; it is made to learn the size, which
    // the next lines allocate.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> user(size), owner(256), groups(1024);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
    std::wstring userSid = textOf(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    // The last part of the SID is its RID, and 500 is the built-in Administrator. The domain part
    // is left out because this fixture does not fix it.
    EXPECT_EQ(userSid.substr(userSid.rfind(L'-')), L"-500");
    ASSERT_TRUE(GetTokenInformation(token, TokenOwner, owner.data(), 256, &size));
    // The token's default owner is the Administrators group and not the user, so what this process
    // creates belongs to the group.
    EXPECT_EQ(textOf(reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner), L"S-1-5-32-544");
    ASSERT_TRUE(GetTokenInformation(token, TokenGroups, groups.data(), 1024, &size));
    auto* list = reinterpret_cast<TOKEN_GROUPS*>(groups.data());
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < list->GroupCount; ++i) names.push_back(textOf(list->Groups[i].Sid));
    // The token lists its groups in no order this test relies on, so it searches for
    // Administrators and Everyone and leaves other groups unmentioned.
    EXPECT_NE(std::find(names.begin(), names.end(), L"S-1-5-32-544"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"S-1-1-0"), names.end());
    CloseHandle(token);
}

TEST_F(SecurityTest, PrivilegesOfAdministratorsAreHeldDisabledUntilEnabled) {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<BYTE> buffer(4096);
    DWORD size;
    LUID backup;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"sebackupprivilege", &backup));
    // Reads the token afresh on each call, so it can be used before and after the change. It
    // captures the handle and buffer by reference.
    auto attributesOfBackup = [&]() -> DWORD {
        EXPECT_TRUE(GetTokenInformation(token, TokenPrivileges, buffer.data(), 4096, &size));
        auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i)
            if (privileges->Privileges[i].Luid.LowPart == backup.LowPart) return privileges->Privileges[i].Attributes;
        // Not a real attribute value: it marks a privilege missing from the token, as opposed to
        // 0, which means held but disabled.
        return 0xFFFF;
    };
    EXPECT_EQ(attributesOfBackup(), 0u);
    // enable opens its own handle to the process token; the change shows through the query handle
    // opened above because both refer to the same token.
    EXPECT_TRUE(enable(L"SeBackupPrivilege"));
    EXPECT_EQ(attributesOfBackup(), DWORD(SE_PRIVILEGE_ENABLED));
    CloseHandle(token);
}

TEST_F(SecurityTest, EnablingAPrivilegeTheTokenLacksSucceedsWith1300) {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    LUID value;
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, L"SeCreateTokenPrivilege", &value));
    TOKEN_PRIVILEGES wanted{1, {{value, SE_PRIVILEGE_ENABLED}}};
    // The call succeeds although nothing was enabled, and the last error is the only sign. That is
    // why enable checks both.
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ALL_ASSIGNED));
    EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeNoSuchPrivilege", &value));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_SUCH_PRIVILEGE));
    CloseHandle(token);
}

TEST_F(SecurityTest, ATokenOpenedWithoutTheRightRefusesTheCall) {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_PRIVILEGES wanted{};
    // The handle was opened for TOKEN_QUERY alone, so even disabling privileges is refused: the
    // rights asked for at opening decide, not who the caller is.
    EXPECT_FALSE(AdjustTokenPrivileges(token, TRUE, &wanted, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    CloseHandle(token);
}

TEST_F(SecurityTest, AnImpersonatingThreadHasItsOwnTokenUntilItReverts) {
    HANDLE token;
    // Without impersonation a thread has no token of its own, and the call does not fall back to
    // the process token.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_TOKEN));
    std::wstring userSid;
    {
        ActingAs user(L"webuser");
        ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
        std::vector<BYTE> buffer(256);
        DWORD size;
        ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), 256, &size));
        EXPECT_EQ(textOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid), user.sid);
        CloseHandle(token);
        auto admins = sidOf(L"S-1-5-32-544"), users = sidOf(L"S-1-5-32-545");
        // Starts as TRUE so that the negative answer below must have been written by the call.
        BOOL member = TRUE;
        // A null token stands for the one the thread acts with, here the impersonated user's. The
        // process itself runs as an administrator, so FALSE shows that the process token was not
        // used.
        ASSERT_TRUE(CheckTokenMembership(nullptr, admins.data(), &member));
        EXPECT_FALSE(member);
        ASSERT_TRUE(CheckTokenMembership(nullptr, users.data(), &member));
        EXPECT_TRUE(member);
    }
    // The guard went out of scope at the end of the block and reverted, so the thread has no token
    // again.
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
}

// ---- object security --------------------------------------------------------------------------

TEST_F(SecurityTest, AFileWithoutStoredSecurityInheritsTheDriveDefaults) {
    FileSecurity file = securityOf(L"C:\\Data\\File.txt");
    ASSERT_EQ(file.result, DWORD(ERROR_SUCCESS));
    EXPECT_EQ(file.owner, L"S-1-5-32-544");
    EXPECT_FALSE(file.protectedDacl);
    // Each entry has flag 0x10, INHERITED_ACE, so none was set on the file itself. Administrators
    // and SYSTEM have full access, while Users get 0x1200a9, which is read and execute without
    // write or delete; later tests build on that.
    EXPECT_EQ(file.aces,
              (std::vector<std::wstring>{L"0,0x10,0x1f01ff,S-1-5-32-544", L"0,0x10,0x1f01ff,S-1-5-18",
                                         L"0,0x10,0x1200a9,S-1-5-32-545", L"0,0x10,0x10000000,S-1-5-32-544"}));
    EXPECT_EQ(securityOf(L"C:\\Data\\Gone.txt").result, DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(SecurityTest, InheritanceFlagsDecideWhatFilesAndDirectoriesReceive) {
    // `flags` go on a single entry at C:\Data; the two lists are what the subdirectory and the
    // file are then expected to receive.
    struct Case {
        BYTE flags;
        std::vector<std::wstring> onDirectory;
        std::vector<std::wstring> onFile;
    };
    // Received entries carry 0x10 for inherited. A directory given an object-only entry passes it
    // on without applying it: 0x10 | 0x08 (inherit only) | 0x01 = 0x19. With NO_PROPAGATE the
    // entry applies but goes no deeper, leaving 0x10. An inherit-only entry takes effect below the
    // directory that holds it, and no flags means nothing is passed on.
    const Case cases[] = {
        {OBJECT_INHERIT_ACE, {L"0,0x19,0x1,S-1-1-0"}, {L"0,0x10,0x1,S-1-1-0"}},
        {CONTAINER_INHERIT_ACE, {L"0,0x12,0x1,S-1-1-0"}, {}},
        {OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, {L"0,0x13,0x1,S-1-1-0"}, {L"0,0x10,0x1,S-1-1-0"}},
        {CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE, {L"0,0x10,0x1,S-1-1-0"}, {}},
        {OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE, {L"0,0x19,0x1,S-1-1-0"}, {L"0,0x10,0x1,S-1-1-0"}},
        {0, {}, {}},
    };
    for (const auto& c : cases) {
        // The list on C:\Data is protected so that the drive's defaults do not mix into what its
        // children receive. Each pass replaces the list of the one before.
        ASSERT_EQ(setDacl(L"C:\\Data", aclOf({{ACCESS_ALLOWED_ACE_TYPE, c.flags, 1, L"S-1-1-0"}}),
                          PROTECTED_DACL_SECURITY_INFORMATION),
                  DWORD(ERROR_SUCCESS));
        EXPECT_EQ(securityOf(L"C:\\Data\\Sub").aces, c.onDirectory) << int(c.flags);
        EXPECT_EQ(securityOf(L"C:\\Data\\File.txt").aces, c.onFile) << int(c.flags);
    }
}

TEST_F(SecurityTest, AProtectedListKeepsOnlyItsOwnEntriesAndUnprotectingBringsTheParentsBack) {
    auto own = aclOf({{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, L"S-1-1-0"}});
    ASSERT_EQ(setDacl(L"C:\\Data\\File.txt", own, PROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS));
    FileSecurity file = securityOf(L"C:\\Data\\File.txt");
    EXPECT_TRUE(file.protectedDacl);
    EXPECT_EQ(file.aces, (std::vector<std::wstring>{L"0,0,0x120089,S-1-1-0"}));
    ASSERT_EQ(setDacl(L"C:\\Data\\File.txt", own, UNPROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS));
    file = securityOf(L"C:\\Data\\File.txt");
    EXPECT_FALSE(file.protectedDacl);
    // The file's own entry and the four inherited from the drive's defaults, with the own one
    // first.
    EXPECT_EQ(file.aces.size(), 5u);
    EXPECT_EQ(file.aces.front(), L"0,0,0x120089,S-1-1-0");
}

TEST_F(SecurityTest, ANullDaclReadsAsNoListAndGrantsEveryoneEverything) {
    std::wstring name = L"C:\\Data\\File.txt";
    // The DACL flag with a null pointer sets "no list", which grants everything. An empty list, as
    // aclOf({}) makes, would grant nothing.
    ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                    nullptr),
              DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(securityOf(L"C:\\Data\\File.txt").nullDacl);
    // An ordinary user does the deletion, since an administrator could delete the file under the
    // default list as well.
    ActingAs user(L"anyone");
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

TEST_F(SecurityTest, AUserMayNotDeleteWhatTheDriveDefaultsOnlyLetItRead) {
    ActingAs user(L"reader");
    EXPECT_FALSE(DeleteFileW(L"C:\\Data\\File.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(RemoveDirectoryW(L"C:\\Data\\Sub"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Moved.txt", 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(SetFileAttributesW(L"C:\\Data\\File.txt", FILE_ATTRIBUTE_HIDDEN));
    // Looks at the host's file directly: a refused call must also have left the file where it was.
    EXPECT_TRUE(std::filesystem::exists(host("C:\\Data\\File.txt")));
}

TEST_F(SecurityTest, DeletingNeedsDeleteOnTheObjectOrDeleteChildOnTheParent) {
    std::wstring sid;
    {
        // The guard serves only to create the user and learn its SID. The lists below need that
        // SID, and must be set after the guard has reverted to the administrator.
        ActingAs probe(L"deleter");
        sid = probe.sid;
    }
    auto onParent = aclOf({{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_DELETE_CHILD, sid.c_str()}});
    auto onFile = aclOf({{ACCESS_ALLOWED_ACE_TYPE, 0, DELETE, sid.c_str()}});
    // The denied entry stands first. FILE_ALL_ACCESS includes DELETE, so with the two swapped the
    // allowed entry would be reached first.
    auto deniedOnFile = aclOf(
        {{ACCESS_DENIED_ACE_TYPE, 0, DELETE, sid.c_str()}, {ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, sid.c_str()}});
    struct Case {
        const std::vector<BYTE>* parent;
        const std::vector<BYTE>* file;
        bool deleted;
    };
    // A null pointer leaves that object without a list of its own. The rights are tried one at a
    // time: on the parent alone, on the file alone, then denied on the file.
    const Case cases[] = {{&onParent, nullptr, true}, {nullptr, &onFile, true}, {nullptr, &deniedOnFile, false}};
    for (const auto& c : cases) {
        std::ofstream(host("C:\\Data\\Victim.txt")) << "x";
        if (c.parent) {
            ASSERT_EQ(setDacl(L"C:\\Data", *c.parent), DWORD(ERROR_SUCCESS));
        }
        if (c.file) {
            ASSERT_EQ(setDacl(L"C:\\Data\\Victim.txt", *c.file), DWORD(ERROR_SUCCESS));
        }
        HANDLE token;
        // The user already exists, and ActingAs would try to add it again, so each pass logs on by
        // hand.
        ASSERT_TRUE(LogonUserW(L"deleter", nullptr, L"Secret-Pass1", LOGON32_LOGON_INTERACTIVE, 0, &token));
        ASSERT_TRUE(ImpersonateLoggedOnUser(token));
        EXPECT_EQ(DeleteFileW(L"C:\\Data\\Victim.txt") != FALSE, c.deleted);
        // The lines after this need the administrator back: the user has no right to rewrite the
        // list of C:\Data.
        RevertToSelf();
        CloseHandle(token);
        // When the case deleted the file there is nothing to remove, which this call does not
        // treat as an error.
        std::filesystem::remove(host("C:\\Data\\Victim.txt"));
        // An empty, unprotected list leaves the parent with just its inherited entries, so a right
        // given in one case does not leak into the next.
        ASSERT_EQ(setDacl(L"C:\\Data", aclOf({}), UNPROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS));
    }
}

TEST_F(SecurityTest, OwnersMayAlwaysRewriteTheirList) {
    ActingAs user(L"owner");
    std::ofstream(host("C:\\Data\\Mine.txt")) << "x";
    // Ends the impersonation early because the setup needs the administrator. The guard stays in
    // scope for the user's SID.
    RevertToSelf();
    // The new owner is neither the caller nor one of its groups, so giving the file away needs
    // this privilege.
    ASSERT_TRUE(enable(L"SeRestorePrivilege"));
    ASSERT_EQ(setOwner(L"C:\\Data\\Mine.txt", user.sid.c_str()), DWORD(ERROR_SUCCESS));
    // Nobody is granted anything: only what owners always hold is left.
    ASSERT_EQ(setDacl(L"C:\\Data\\Mine.txt", aclOf({}), PROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS));
    HANDLE token;
    ASSERT_TRUE(LogonUserW(L"owner", nullptr, L"Secret-Pass1", 2, 0, &token));
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    EXPECT_EQ(securityOf(L"C:\\Data\\Mine.txt").result, DWORD(ERROR_SUCCESS)) << "owners hold READ_CONTROL";
    // The empty list grants nothing, so this works only through the right to change the list that
    // comes with ownership. The user then grants itself DELETE, which the deletion below needs.
    EXPECT_EQ(setDacl(L"C:\\Data\\Mine.txt", aclOf({{ACCESS_ALLOWED_ACE_TYPE, 0, DELETE, user.sid.c_str()}})),
              DWORD(ERROR_SUCCESS));
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\Mine.txt"));
    // The thread still impersonates here; the destructor of `user` reverts it when the test ends.
    CloseHandle(token);
}

TEST_F(SecurityTest, AnotherOwnerNeedsTheRestorePrivilegeAndTakingOwnershipNeedsWriteOwner) {
    ActingAs probe(L"someone");
    RevertToSelf();
    // An administrator holds the restore privilege but disabled, so it has no effect yet. Its own
    // group, tried next, needs no privilege.
    EXPECT_EQ(setOwner(L"C:\\Data\\File.txt", probe.sid.c_str()), DWORD(ERROR_INVALID_OWNER));
    EXPECT_EQ(setOwner(L"C:\\Data\\File.txt", L"S-1-5-32-544"), DWORD(ERROR_SUCCESS)) << "an owner group of the token";
    ASSERT_TRUE(enable(L"SeRestorePrivilege"));
    EXPECT_EQ(setOwner(L"C:\\Data\\File.txt", probe.sid.c_str()), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(securityOf(L"C:\\Data\\File.txt").owner, probe.sid);

    // Locked out of the list, an administrator still takes the object over with the privilege.
    ASSERT_EQ(setDacl(L"C:\\Data\\File.txt", aclOf({}), PROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS));
    // A fresh logon starts with its privileges disabled, so the restore privilege enabled on the
    // process token above does not help this user.
    ActingAs admin(L"admin2", USER_PRIV_ADMIN);
    // The file's list is empty and its owner is someone else, so WRITE_OWNER comes from nowhere
    // until the privilege is enabled on this thread's token.
    EXPECT_EQ(setOwner(L"C:\\Data\\File.txt", L"S-1-5-32-544"), DWORD(ERROR_ACCESS_DENIED));
    ASSERT_TRUE(enable(L"SeTakeOwnershipPrivilege"));
    EXPECT_EQ(setOwner(L"C:\\Data\\File.txt", L"S-1-5-32-544"), DWORD(ERROR_SUCCESS));
    // Administrators own the file now, and that membership is enough to rewrite the list that had
    // locked them out.
    EXPECT_EQ(setDacl(L"C:\\Data\\File.txt", aclOf({}), UNPROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS));
}

TEST_F(SecurityTest, StoredAttributesAreKeptAndReadOnlyRefusesRemoval) {
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\File.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // The path differs in case from the one written, yet finds the same attributes. The archive
    // bit was not asked for; it is reported for this file in addition.
    EXPECT_EQ(GetFileAttributesW(L"c:\\data\\FILE.txt"),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\Sub", FILE_ATTRIBUTE_READONLY));
    // The directory bit comes from the object itself and is added to the stored attributes; it
    // need not be passed in.
    EXPECT_EQ(GetFileAttributesW(L"C:\\Data\\Sub"), DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(RemoveDirectoryW(L"C:\\Data\\Sub"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // FILE_ATTRIBUTE_NORMAL clears the stored attributes, read-only among them, and so lets the
    // removal go through.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\Sub", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectoryW(L"C:\\Data\\Sub"));
}

TEST_F(SecurityTest, AMovedObjectKeepsItsSecurityAndARemovedOneLeavesNothingBehind) {
    // Just these two rights, 0x80 | 0x100 = 0x180, the mask expected after the move. Writing
    // attributes must stay allowed, because the test changes them again below.
    const DWORD readAndWriteAttributes = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
    ASSERT_EQ(setDacl(L"C:\\Data\\Sub", aclOf({{ACCESS_ALLOWED_ACE_TYPE, 0, readAndWriteAttributes, L"S-1-1-0"}}),
                      PROTECTED_DACL_SECURITY_INFORMATION),
              DWORD(ERROR_SUCCESS));
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\Sub", FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\Sub", L"C:\\Data\\Renamed", 0));
    // The protected list moved along with the directory; had it been left at the old path, the
    // inherited defaults would be read here.
    EXPECT_EQ(securityOf(L"C:\\Data\\Renamed").aces, (std::vector<std::wstring>{L"0,0,0x180,S-1-1-0"}));
    EXPECT_EQ(GetFileAttributesW(L"C:\\Data\\Renamed"), DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\Renamed", FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(RemoveDirectoryW(L"C:\\Data\\Renamed"));
    // A new directory under the name of the removed one must start with defaults. A leftover entry
    // for the path would show as protection, or as the old attributes.
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Data\\Renamed", nullptr));
    EXPECT_FALSE(securityOf(L"C:\\Data\\Renamed").protectedDacl);
    EXPECT_EQ(GetFileAttributesW(L"C:\\Data\\Renamed"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(SecurityTest, ANewDirectoryTakesTheDescriptorItWasMadeWith) {
    auto acl = aclOf({{ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, L"S-1-5-18"}});
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE));
    // SetSecurityDescriptorDacl does not mark the list as protected, so the control bit is set
    // separately; without it the parent's entries would be added.
    ASSERT_TRUE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Data\\Made", &attributes));
    FileSecurity made = securityOf(L"C:\\Data\\Made");
    EXPECT_TRUE(made.protectedDacl);
    // The descriptor names no owner, so the creator's default owner is used, the Administrators
    // group of the process token.
    EXPECT_EQ(made.owner, L"S-1-5-32-544");
    // Only the given entry, with its inheritance flags and without 0x10, since it was set on the
    // directory itself. GENERIC_ALL is kept as 0x10000000.
    EXPECT_EQ(made.aces, (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-5-18"}));
}

TEST_F(SecurityTest, SecurityWrittenThroughALinkLandsOnItsTarget) {
    std::filesystem::create_directories(host("C:\\Elsewhere"));
    std::ofstream(host("C:\\Elsewhere\\Target.txt")) << "target";
    // The links are made on the host, one to a directory and one to a file, both leading out of
    // C:\Data.
    std::filesystem::create_directory_symlink(host("C:\\Elsewhere"), host("C:\\Data\\DirLink"));
    std::filesystem::create_symlink(host("C:\\Elsewhere\\Target.txt"), host("C:\\Data\\FileLink"));
    auto own = aclOf({{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, L"S-1-1-0"}});
    // The link is in turn the last part of the path to a file, a directory in the middle of the
    // path, and the last part of the path to a directory. The first two reach the same file.
    for (const wchar_t* link : {L"C:\\Data\\FileLink", L"C:\\Data\\DirLink\\Target.txt", L"C:\\Data\\DirLink"}) {
        ASSERT_EQ(setDacl(link, own, PROTECTED_DACL_SECURITY_INFORMATION), DWORD(ERROR_SUCCESS)) << link;
        EXPECT_EQ(securityOf(link).aces, (std::vector<std::wstring>{L"0,0,0x120089,S-1-1-0"})) << link;
    }
    // Reading through the link could succeed even if the list were stored under the link's name,
    // so the targets are checked under their own paths as well.
    for (const wchar_t* target : {L"C:\\Elsewhere\\Target.txt", L"C:\\Elsewhere"})
        EXPECT_EQ(securityOf(target).aces, (std::vector<std::wstring>{L"0,0,0x120089,S-1-1-0"})) << target;
    std::filesystem::create_symlink(root_ / "nowhere", host("C:\\Data\\Dangling"));
    // A link to nothing has no target to store security for, so the call fails as it does for a
    // missing file.
    EXPECT_EQ(setDacl(L"C:\\Data\\Dangling", own), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST_F(SecurityTest, AFileMadeForItsListAloneIsTheHostOwnersAlone) {
    // `protect` decides whether the parent's entries stay out of the list; `ownersAlone` is
    // whether the host file is then expected to be readable and writable by its host owner and
    // nobody else.
    struct Case {
        const char* list;
        std::vector<std::tuple<BYTE, BYTE, DWORD, const wchar_t*>> entries;
        bool protect;
        bool ownersAlone;
    };
    // The first two rows have the same entries and differ in protection only: when the parent's
    // list is inherited as well, others may gain access, so the mode is not narrowed. The last two
    // show that a grant to Users, or a list that merely denies, leaves the usual mode too.
    const Case cases[] = {
        {"administrators and system, protected",
         {{ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, L"S-1-5-32-544"},
          {ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, L"S-1-5-18"}},
         true,
         true},
        {"administrators and system, inheriting",
         {{ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, L"S-1-5-32-544"},
          {ACCESS_ALLOWED_ACE_TYPE, 3, GENERIC_ALL, L"S-1-5-18"}},
         false,
         false},
        {"users may read", {{ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, L"S-1-5-32-545"}}, true, false},
        {"everyone is denied", {{ACCESS_DENIED_ACE_TYPE, 0, GENERIC_ALL, L"S-1-1-0"}}, true, false},
    };
    const std::string hostSide = (root_ / "host-side").string();
    std::filesystem::create_directories(hostSide);
    // Creates the file and returns its permission bits on the host. CREATE_NEW fails on an
    // existing file, so every call needs a path not used before.
    auto modeOf = [](const std::wstring& path, SECURITY_ATTRIBUTES* attributes) {
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        CloseHandle(file);
        return std::filesystem::status(machine::hostPath(path)).permissions() & std::filesystem::perms::all;
    };
    // The usual mode depends on the umask the tests run under, so it is measured from a file made
    // without a descriptor and not written as a constant.
    const auto plain = modeOf(L"C:\\Data\\Plain.txt", nullptr);
    int index = 0;
    for (const auto& c : cases) {
        auto acl = aclOf(c.entries);
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE);
        if (c.protect) SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
        const std::string name = "Made" + std::to_string(index++) + ".txt";
        // Each case is tried under a path of the machine and under a plain host path, because the
        // mode is set in both places even though host paths keep no stored list.
        for (const std::string& directory : {std::string("C:\\Data\\"), hostSide + "/"}) {
            // Copies characters one by one, which suits the plain ASCII paths used here; it does
            // no decoding.
            std::wstring path(directory.begin(), directory.end());
            path += std::wstring(name.begin(), name.end());
            EXPECT_EQ(modeOf(path, &attributes), c.ownersAlone ? std::filesystem::perms(0600) : plain)
                << c.list << " " << directory;
        }
    }
}

TEST_F(SecurityTest, HostPathsKeepNoSecurityAndAreNotChecked) {
    auto directory = root_ / "host-side";
    std::filesystem::create_directories(directory);
    std::string text = directory.string();
    std::wstring path(text.begin(), text.end());
    // An ordinary user without any grant. Removing a directory under C:\Data is refused to such a
    // user, so success here shows that no list was consulted for the host path.
    ActingAs user(L"hostuser");
    EXPECT_TRUE(RemoveDirectoryW(path.c_str()));
}

}  // namespace
