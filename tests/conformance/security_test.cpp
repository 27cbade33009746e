// Security identifiers and access lists: byte layouts, text forms, well-known identifiers and
// their accounts, and the canonical order of the entries a grant list makes.
#include <string>
#include <vector>

#include "tests/conformance/conformance.h"

namespace {

// Checks security identifiers (SIDs), account lookups, access lists and descriptors, mostly by
// turning the system's binary structures into values that compare and print well. The free
// functions make the inputs, such as well-known SIDs and access entries, or convert results to
// bytes, text and summaries. The fixture adds nothing to its base. Tests that check an error code
// after a failure clear the last error first, so that an old code cannot pass. Memory that the
// system allocates is released with the function that belongs to the allocating call.
class SecurityConformance : public conformance::ConformanceTest {};

// Takes the length from the SID's own header, so the SID must be valid.
std::vector<BYTE> bytesOf(PSID sid) {
    const BYTE* first = static_cast<const BYTE*>(sid);
    return std::vector<BYTE>(first, first + GetLengthSid(sid));
}

// Storage large enough for any SID, held by value so that nothing has to be freed. `get` points
// into this object, which therefore has to outlive entries, lists and descriptors that keep the
// pointer.
struct SidBuffer {
    BYTE bytes[SECURITY_MAX_SID_SIZE];
    PSID get() { return bytes; }
};

// The null argument means no domain, which suits the types used in these tests: their SIDs are the
// same on each machine.
SidBuffer wellKnown(WELL_KNOWN_SID_TYPE type) {
    SidBuffer sid;
    DWORD size = sizeof sid.bytes;
    CreateWellKnownSid(type, nullptr, sid.bytes, &size);
    return sid;
}

// A failed conversion returns the error code in angle brackets. That cannot equal a text beginning
// with "S-", so the comparison fails and shows the code.
std::wstring textOf(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<" + std::to_wstring(GetLastError()) + L">";
    std::wstring result(text);
    LocalFree(text);
    return result;
}

TEST_F(SecurityConformance, SidHasTheWindowsByteLayout) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &sid));
    // The identifier authority is stored with its high byte first, so the 5 comes last of its six
    // bytes. The sub-authorities are stored low byte first: 544 is 0x220 and becomes 0x20, 2, 0,
    // 0. The length is 8 bytes of header and 4 for each of the two sub-authorities, 16.
    const std::vector<BYTE> expected = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
    EXPECT_TRUE(IsValidSid(sid));
    EXPECT_EQ(GetLengthSid(sid), 16u);
    EXPECT_EQ(bytesOf(sid), expected);
    EXPECT_EQ(*GetSidSubAuthorityCount(sid), 2);
    EXPECT_EQ(*GetSidSubAuthority(sid, 1), 544u);
    EXPECT_EQ(GetSidIdentifierAuthority(sid)->Value[5], 5);
    LocalFree(sid);
    // The same sum for five sub-authorities: 8 + 5 * 4 = 28.
    EXPECT_EQ(GetSidLengthRequired(5), 28u);
}

TEST_F(SecurityConformance, TextFormsRoundTrip) {
    // The last text holds the largest 32-bit sub-authority, 4294967295, which would come back as
    // -1 if it were treated as signed.
    const std::wstring texts[] = {
        L"S-1-0-0",         L"S-1-1-0", L"S-1-5-18", L"S-1-5-32-545", L"S-1-5-21-1004336348-1177238915-682003330-1000",
        L"S-1-5-4294967295"};
    for (const auto& text : texts) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(text.c_str(), &sid)) << conformance::narrow(text);
        EXPECT_EQ(textOf(sid), text);
        LocalFree(sid);
    }
}

TEST_F(SecurityConformance, AbbreviationsNameWellKnownSids) {
    struct Case {
        std::wstring abbreviation;
        std::wstring text;
    };
    const Case cases[] = {
        {L"WD", L"S-1-1-0"},      {L"SY", L"S-1-5-18"},     {L"BA", L"S-1-5-32-544"},
        {L"BU", L"S-1-5-32-545"}, {L"BG", L"S-1-5-32-546"}, {L"AU", L"S-1-5-11"},
    };
    // Parsing takes the two-letter form, but the conversion back gives the numeric one, so the
    // comparison shows which SID the letters stand for.
    for (const auto& c : cases) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(c.abbreviation.c_str(), &sid)) << conformance::narrow(c.abbreviation);
        EXPECT_EQ(textOf(sid), c.text);
        LocalFree(sid);
    }
}

TEST_F(SecurityConformance, MalformedTextIsAnInvalidSid) {
    // Among the cases are a text without an authority, a sub-authority that is no number, a wrong
    // first letter and a revision other than 1. On failure no SID is allocated, so nothing is
    // freed here.
    for (const auto* text : {L"S-1", L"S-1-5-x", L"X-1-5-18", L"", L"S-2-5-18"}) {
        PSID sid = nullptr;
        SetLastError(0);
        EXPECT_FALSE(ConvertStringSidToSidW(text, &sid)) << conformance::narrow(text);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SID)) << conformance::narrow(text);
    }
}

TEST_F(SecurityConformance, WellKnownSidsAreMadeWithTheirSizes) {
    struct Case {
        WELL_KNOWN_SID_TYPE type;
        std::wstring text;
    };
    const Case cases[] = {
        {WinWorldSid, L"S-1-1-0"},
        {WinLocalSystemSid, L"S-1-5-18"},
        {WinBuiltinAdministratorsSid, L"S-1-5-32-544"},
        {WinBuiltinUsersSid, L"S-1-5-32-545"},
        {WinAuthenticatedUserSid, L"S-1-5-11"},
        {WinCreatorOwnerSid, L"S-1-3-0"},
    };
    for (const auto& c : cases) {
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        // Four bytes cannot hold even the 8-byte header of a SID. The failing call puts the needed
        // size in `size`, and the second call uses exactly that, which shows that the reported
        // size is enough.
        DWORD size = 4;
        SetLastError(0);
        EXPECT_FALSE(CreateWellKnownSid(c.type, nullptr, buffer, &size)) << conformance::narrow(c.text);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        ASSERT_TRUE(CreateWellKnownSid(c.type, nullptr, buffer, &size)) << conformance::narrow(c.text);
        EXPECT_EQ(size, GetLengthSid(buffer));
        EXPECT_EQ(textOf(buffer), c.text);
    }
}

TEST_F(SecurityConformance, CopyAndCompare) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // Just the first two of the eight values count, as the 2 says; the zeros fill the remaining
    // parameters.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &admins));
    BYTE copy[SECURITY_MAX_SID_SIZE];
    // The SID needs 16 bytes, so 8 are too few. The error code has a test of its own below, which
    // is skipped under Wine.
    EXPECT_FALSE(CopySid(8, copy, admins));
    ASSERT_TRUE(CopySid(sizeof copy, copy, admins));
    // The copy is a separate SID: after its last sub-authority is changed from administrators
    // (544) to users (545), it must differ from the original.
    EXPECT_TRUE(EqualSid(copy, admins));
    *GetSidSubAuthority(copy, 1) = DOMAIN_ALIAS_RID_USERS;
    EXPECT_FALSE(EqualSid(copy, admins));
    // SIDs from AllocateAndInitializeSid go back through FreeSid, not LocalFree; null is its
    // answer on success.
    EXPECT_EQ(FreeSid(admins), nullptr);
}

TEST_F(SecurityConformance, CopyIntoAShortBufferFailsWithInsufficientBuffer) {
    ZO_SKIP_UNDER_WINE("CopySid leaves the last error unset");
    SidBuffer admins = wellKnown(WinBuiltinAdministratorsSid);
    BYTE copy[8];
    SetLastError(0);
    EXPECT_FALSE(CopySid(sizeof copy, copy, admins.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

// One SID and the account it stands for. The two lookup tests use the same rows in opposite
// directions, so a row must hold both ways.
struct Account {
    std::wstring sid;
    std::wstring name;
    std::wstring domain;
    SID_NAME_USE use;
};

// The names are the English ones, so the lookups need a system whose accounts are called this.
const Account kWellKnownAccounts[] = {
    {L"S-1-5-32-544", L"Administrators", L"BUILTIN", SidTypeAlias},
    {L"S-1-5-32-545", L"Users", L"BUILTIN", SidTypeAlias},
    {L"S-1-5-18", L"SYSTEM", L"NT AUTHORITY", SidTypeWellKnownGroup},
    {L"S-1-1-0", L"Everyone", L"", SidTypeWellKnownGroup},
};

TEST_F(SecurityConformance, WellKnownSidsNameTheirAccounts) {
    for (const auto& account : kWellKnownAccounts) {
        PSID sid = nullptr;
        ASSERT_TRUE(ConvertStringSidToSidW(account.sid.c_str(), &sid));
        WCHAR name[64], domain[64];
        // In characters, terminator included, on the way in; on success the lookup replaces them
        // with the lengths without it.
        DWORD nameSize = 64, domainSize = 64;
        SID_NAME_USE use = SidTypeUnknown;
        const BOOL found = LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use);
        // Freed before the assertion, which would leave the test and skip a later call.
        LocalFree(sid);
        ASSERT_TRUE(found) << conformance::narrow(account.sid) << ": " << GetLastError();
        EXPECT_EQ(std::wstring(name), account.name);
        EXPECT_EQ(nameSize, account.name.size()) << "the length without the terminator";
        EXPECT_EQ(std::wstring(domain), account.domain);
        EXPECT_EQ(use, account.use) << conformance::narrow(account.sid);
    }
}

TEST_F(SecurityConformance, AccountNamesGiveTheirSids) {
    for (const auto& account : kWellKnownAccounts) {
        // An account without a domain has no qualified form, so its plain name is looked up twice.
        // The others are tried both ways, as "Users" and as "BUILTIN\Users".
        const std::wstring qualified = account.domain.empty() ? account.name : account.domain + L"\\" + account.name;
        for (const std::wstring& name : {account.name, qualified}) {
            BYTE sid[SECURITY_MAX_SID_SIZE];
            WCHAR domain[64];
            DWORD sidSize = sizeof sid, domainSize = 64;
            SID_NAME_USE use = SidTypeUnknown;
            ASSERT_TRUE(LookupAccountNameW(nullptr, name.c_str(), sid, &sidSize, domain, &domainSize, &use))
                << conformance::narrow(name) << ": " << GetLastError();
            EXPECT_EQ(textOf(sid), account.sid) << conformance::narrow(name);
            EXPECT_EQ(std::wstring(domain), account.domain) << conformance::narrow(name);
        }
    }
}

TEST_F(SecurityConformance, LookupOfShortBuffersReportsTheNeededSizes) {
    ZO_SKIP_UNDER_WINE("the needed sizes leave out the terminators");
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &sid));
    WCHAR name[2], domain[2];
    // Both buffers are too short, and one call has to report both needs. Unlike after a success,
    // the sizes now include the terminator: 14 + 1 for the name and 7 + 1 for the domain.
    DWORD nameSize = 2, domainSize = 2;
    SID_NAME_USE use;
    SetLastError(0);
    EXPECT_FALSE(LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use));
    LocalFree(sid);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(nameSize, 15u) << "\"Administrators\" and its terminator";
    EXPECT_EQ(domainSize, 8u) << "\"BUILTIN\" and its terminator";
}

TEST_F(SecurityConformance, UnknownNamesAndSidsAreNotMapped) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    WCHAR domain[64];
    // The buffers have ample room, so the failure has to come from the name and not from a short
    // buffer.
    DWORD sidSize = sizeof sid, domainSize = 64;
    SID_NAME_USE use;
    SetLastError(0);
    EXPECT_FALSE(LookupAccountNameW(nullptr, L"zolvane-no-such-account", sid, &sidSize, domain, &domainSize, &use));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));
}

// --- access lists ----------------------------------------------------------------------------------

TEST_F(SecurityConformance, AclHeaderAndAceHaveTheWindowsLayout) {
    SidBuffer users = wellKnown(WinBuiltinUsersSid);
    // An access list is made of 32-bit fields and has to start on a 4-byte boundary, which a plain
    // byte array does not promise.
    alignas(4) BYTE buffer[64] = {};
    PACL acl = reinterpret_cast<PACL>(buffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, 0x001200A9, users.get()));
    const std::vector<BYTE> expected = {
        2, 0, 64, 0, 1,    0,    0,    0,                                 // revision, size 64, one entry
        0, 2, 24, 0, 0xA9, 0x00, 0x12, 0x00,                              // allowed, container-inherit, 24 bytes, mask
        1, 2, 0,  0, 0,    0,    0,    5,    32, 0, 0, 0, 0x21, 2, 0, 0,  // S-1-5-32-545
    };
    // Compares just the used part of the buffer, 32 bytes: a list header of 8 and an entry of 24,
    // made up of a 4-byte entry header, a 4-byte mask and the 16-byte SID. That leaves 32 of the
    // 64 bytes free, as the size query below confirms.
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + expected.size()), expected);
    ACL_SIZE_INFORMATION size = {};
    ASSERT_TRUE(GetAclInformation(acl, &size, sizeof size, AclSizeInformation));
    EXPECT_EQ(size.AceCount, 1u);
    EXPECT_EQ(size.AclBytesInUse, 32u);
    EXPECT_EQ(size.AclBytesFree, 32u);
    EXPECT_TRUE(IsValidAcl(acl));
}

TEST_F(SecurityConformance, FullAclRefusesAnotherEntry) {
    SidBuffer users = wellKnown(WinBuiltinUsersSid);
    // Room for the 8-byte header and one 24-byte entry. The 8 bytes left over are too few for the
    // second.
    alignas(4) BYTE buffer[40];
    PACL acl = reinterpret_cast<PACL>(buffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_READ, users.get()));
    SetLastError(0);
    EXPECT_FALSE(AddAccessDeniedAce(acl, ACL_REVISION, GENERIC_WRITE, users.get()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALLOTTED_SPACE_EXCEEDED));
}

TEST_F(SecurityConformance, AclOfAnImpossibleSizeIsRefused) {
    alignas(4) BYTE buffer[16];
    struct Case {
        DWORD length;
        DWORD revision;
        DWORD error;
    };
    // One reason for refusal per row: 4 bytes are less than the 8-byte list header, 16 bytes are
    // enough but the revision is unknown, and 70000 does not fit the header's 16-bit size field,
    // which ends at 65535.
    const Case cases[] = {
        {4, ACL_REVISION, ERROR_INSUFFICIENT_BUFFER},
        {16, 7, ERROR_INVALID_PARAMETER},
        {70000, ACL_REVISION, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(InitializeAcl(reinterpret_cast<PACL>(buffer), c.length, c.revision)) << c.length;
        EXPECT_EQ(GetLastError(), c.error) << c.length << " bytes, revision " << c.revision;
    }
}

// What the tests compare of an access entry. The SID is kept as text, so a summary stays valid
// after its list is freed. Inheritance flags are left out, so a difference in them goes unnoticed.
struct AceSummary {
    BYTE type;
    ACCESS_MASK mask;
    std::wstring sid;
    bool operator==(const AceSummary& other) const {
        return type == other.type && mask == other.mask && sid == other.sid;
    }
};

// GoogleTest uses this to print entries when a comparison fails. The type is a BYTE and would
// print as a character without the cast; the stream is set back to decimal after the mask.
std::ostream& operator<<(std::ostream& out, const AceSummary& ace) {
    return out << "{type " << int(ace.type) << ", mask " << std::hex << ace.mask << std::dec << ", "
               << conformance::narrow(ace.sid) << "}";
}

std::vector<AceSummary> entriesOf(PACL acl) {
    std::vector<AceSummary> entries;
    ACL_SIZE_INFORMATION size = {};
    GetAclInformation(acl, &size, sizeof size, AclSizeInformation);
    for (DWORD i = 0; i < size.AceCount; ++i) {
        LPVOID ace = nullptr;
        GetAce(acl, i, &ace);
        // Entries that allow and entries that deny share one layout, so this cast serves both.
        // Object entries are laid out differently and must not be passed here. The SID lies inside
        // the entry itself, beginning at SidStart.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        entries.push_back({allowed->Header.AceType, allowed->Mask, textOf(&allowed->SidStart)});
    }
    return entries;
}

// Despite its name it builds an entry of whatever mode is given: grant, deny, set or revoke. With
// TRUSTEE_IS_SID the name field carries a pointer to the SID instead of a string. The SID is not
// copied, so it must live until SetEntriesInAclW has used the entry.
EXPLICIT_ACCESS_W grant(ACCESS_MODE mode, DWORD rights, PSID sid) {
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = mode;
    entry.grfInheritance = NO_INHERITANCE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}

TEST_F(SecurityConformance, GrantListPutsDenyEntriesFirst) {
    ZO_SKIP_UNDER_WINE("SetEntriesInAclW keeps the entries in the order given");
    SidBuffer users = wellKnown(WinBuiltinUsersSid);
    SidBuffer world = wellKnown(WinWorldSid);
    // The grant is given first and the denial second, the reverse of the expected result. The
    // order matters because an access check walks the list from the front: a denial behind a grant
    // could come too late.
    EXPLICIT_ACCESS_W entries[] = {grant(GRANT_ACCESS, FILE_GENERIC_READ, users.get()),
                                   grant(DENY_ACCESS, FILE_WRITE_DATA, world.get())};
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, entries, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<AceSummary> expected = {{ACCESS_DENIED_ACE_TYPE, FILE_WRITE_DATA, L"S-1-1-0"},
                                              {ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_READ, L"S-1-5-32-545"}};
    EXPECT_EQ(entriesOf(acl), expected);
    LocalFree(acl);
}

TEST_F(SecurityConformance, SetAccessReplacesTheEntriesOfItsTrusteeAndRevokeRemovesThem) {
    SidBuffer users = wellKnown(WinBuiltinUsersSid);
    SidBuffer admins = wellKnown(WinBuiltinAdministratorsSid);
    // The starting list, made without an old one: one entry for users and one for administrators.
    EXPLICIT_ACCESS_W first[] = {grant(GRANT_ACCESS, FILE_GENERIC_READ, users.get()),
                                 grant(GRANT_ACCESS, FILE_ALL_ACCESS, admins.get())};
    PACL base = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, first, nullptr, &base), static_cast<DWORD>(ERROR_SUCCESS));

    // SET_ACCESS replaces what the trustee had, where GRANT_ACCESS would have added to it. Users
    // must end with execute rights alone, while the administrators' entry stays as it was.
    EXPLICIT_ACCESS_W set[] = {grant(SET_ACCESS, FILE_GENERIC_EXECUTE, users.get())};
    PACL changed = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, set, base, &changed), static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<AceSummary> afterSet = {{ACCESS_ALLOWED_ACE_TYPE, FILE_GENERIC_EXECUTE, L"S-1-5-32-545"},
                                              {ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, L"S-1-5-32-544"}};
    EXPECT_EQ(entriesOf(changed), afterSet);

    // Revoking takes away the trustee's entries whatever the rights given, hence the 0.
    EXPLICIT_ACCESS_W revoke[] = {grant(REVOKE_ACCESS, 0, users.get())};
    PACL revoked = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, revoke, changed, &revoked), static_cast<DWORD>(ERROR_SUCCESS));
    const std::vector<AceSummary> afterRevoke = {{ACCESS_ALLOWED_ACE_TYPE, FILE_ALL_ACCESS, L"S-1-5-32-544"}};
    EXPECT_EQ(entriesOf(revoked), afterRevoke);
    // Each SetEntriesInAclW call returned a newly allocated list and left the old one as it was,
    // so three lists have to be freed.
    LocalFree(base);
    LocalFree(changed);
    LocalFree(revoked);
}

TEST_F(SecurityConformance, DescriptorKeepsWhatIsSetOnIt) {
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    // The descriptor stores pointers to this SID and to the list below, not copies, so both must
    // live as long as it is used.
    SidBuffer admins = wellKnown(WinBuiltinAdministratorsSid);
    alignas(4) BYTE buffer[64];
    PACL acl = reinterpret_cast<PACL>(buffer);
    ASSERT_TRUE(InitializeAcl(acl, sizeof buffer, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, admins.get(), FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    // The first flag says which bits to change and the second gives their new values, so the other
    // control bits stay as they are.
    ASSERT_TRUE(SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
    EXPECT_TRUE(IsValidSecurityDescriptor(&descriptor));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(&descriptor, &control, &revision));
    // Looks at three bits and ignores the rest. The self-relative bit must be clear, because this
    // descriptor points to its parts instead of containing them.
    EXPECT_EQ(control & (SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_SELF_RELATIVE), SE_DACL_PRESENT | SE_DACL_PROTECTED);
    EXPECT_EQ(revision, 1u);
    // Starts as FALSE, so the check below passes only if the call has really written it.
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(&descriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    // Compares addresses: the descriptor must give back the very list it was given.
    EXPECT_EQ(dacl, acl);
    PSID owner = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorOwner(&descriptor, &owner, &defaulted));
    EXPECT_TRUE(EqualSid(owner, admins.get()));
}

}  // namespace
