// Security descriptors, canonical access lists, object security, privileges and the installer
// home directory's access list.
#include "system/security_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "system/acl_buffer.h"
#include "system/installer_home.h"
#include "system/log.h"
#include "system/object_security.h"
#include "system/privileges.h"
#include "system/registry.h"
#include "system/removal_access.h"
#include "system/text.h"
#include "system/vexception.h"
#include "system/vsid.h"
#include "tests/support/local_user.h"
#include "tests/support/machine_root_fixture.h"

namespace {

std::wstring sidText(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return L"<invalid>";
    std::wstring result(text);
    LocalFree(text);
    return result;
}

// Each ACE as "type,flags,mask,SID".
std::vector<std::wstring> describe(const ACL* acl) {
    std::vector<std::wstring> aces;
    for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
        void* raw = nullptr;
        GetAce(const_cast<PACL>(acl), i, &raw);
        AceBuffer ace = AceBuffer::clone(raw);
        wchar_t head[64];
        swprintf(head, 64, L"%u,%#x,%#x,", ace.type(), ace.flags(), static_cast<unsigned>(ace.mask()));
        aces.push_back(head + sidText(ace.sid()));
    }
    return aces;
}

AccountSid sidOf(const wchar_t* text) {
    PSID sid = nullptr;
    ConvertStringSidToSidW(text, &sid);
    AccountSid account;
    account.assign(sid);
    LocalFree(sid);
    return account;
}

AceBuffer allowed(BYTE flags, ACCESS_MASK mask, const wchar_t* sid) {
    return AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, flags, mask, sidOf(sid).sid());
}
AceBuffer denied(BYTE flags, ACCESS_MASK mask, const wchar_t* sid) {
    return AceBuffer::create(ACCESS_DENIED_ACE_TYPE, flags, mask, sidOf(sid).sid());
}

// An ACL holding `aces` in exactly this order (not canonical).
std::vector<BYTE> rawAcl(const std::vector<AceBuffer>& aces) {
    std::vector<BYTE> buffer(1024);
    InitializeAcl(reinterpret_cast<PACL>(buffer.data()), 1024, ACL_REVISION);
    for (const auto& ace : aces)
        AddAce(reinterpret_cast<PACL>(buffer.data()), ACL_REVISION, MAXDWORD, ace.get(), ace.size());
    return buffer;
}

using testsupport::addUser;

class SecurityDescriptorTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        std::filesystem::create_directories(host("C:\\Data"));
        std::ofstream(host("C:\\Data\\File.txt")) << "content";
    }
    void TearDown() override {
        RevertToSelf();
        MachineRootFixture::TearDown();
    }
};

// ---- canonical order --------------------------------------------------------------------------

TEST_F(SecurityDescriptorTest, InsertionKeepsCanonicalOrderAndGoesBeforeItsOwnRank) {
    AceBuffer a = allowed(0, 1, L"S-1-1-0"), b = denied(INHERITED_ACE, 2, L"S-1-5-18"), c = denied(0, 4, L"S-1-5-18");
    AclBuffer acl;
    acl.initEmpty();
    acl.addAces(&a, 1);
    acl.addAces(&b, 1);
    acl.addAces(&c, 1);
    EXPECT_EQ(describe(acl.get()),
              (std::vector<std::wstring>{L"1,0,0x4,S-1-5-18", L"0,0,0x1,S-1-1-0", L"1,0x10,0x2,S-1-5-18"}));

    AceBuffer first = allowed(0, 1, L"S-1-1-0"), second = allowed(0, 2, L"S-1-1-0");
    AclBuffer two;
    two.initEmpty();
    two.addAces(&first, 1);
    two.addAces(&second, 1);
    EXPECT_EQ(describe(two.get()), (std::vector<std::wstring>{L"0,0,0x2,S-1-1-0", L"0,0,0x1,S-1-1-0"}));
    AclBuffer copy;
    copy.assign(two.get());
    EXPECT_EQ(describe(copy.get()), (std::vector<std::wstring>{L"0,0,0x1,S-1-1-0", L"0,0,0x2,S-1-1-0"}));
}

TEST_F(SecurityDescriptorTest, AssigningAMixedListSortsItsRanks) {
    auto raw = rawAcl({allowed(INHERITED_ACE, 1, L"S-1-1-0"), allowed(0, 2, L"S-1-1-0"),
                       denied(INHERITED_ACE, 4, L"S-1-1-0"), denied(0, 8, L"S-1-1-0")});
    AclBuffer acl;
    acl.assign(reinterpret_cast<PACL>(raw.data()));
    EXPECT_EQ(describe(acl.get()), (std::vector<std::wstring>{L"1,0,0x8,S-1-1-0", L"0,0,0x2,S-1-1-0",
                                                              L"1,0x10,0x4,S-1-1-0", L"0,0x10,0x1,S-1-1-0"}));
}

TEST_F(SecurityDescriptorTest, AddingAnEqualAceChangesNothingButOtherFlagsMakeANewOne) {
    AceBuffer ace = allowed(3, 1, L"S-1-1-0"), same = allowed(3, 1, L"S-1-1-0"), other = allowed(0, 1, L"S-1-1-0");
    AclBuffer acl;
    acl.initEmpty();
    acl.addAces(&ace, 1);
    acl.addAces(&same, 1);
    EXPECT_EQ(acl.aceCount(), 1u);
    acl.addAces(&other, 1);
    EXPECT_EQ(acl.aceCount(), 2u);
    EXPECT_EQ(acl.findAce(other, 0), 0);
    EXPECT_EQ(acl.findAceBySid(sidOf(L"S-1-5-18").sid(), 0), -1);
    AclBuffer withOne = acl.withAce(denied(0, 1, L"S-1-5-18"));
    EXPECT_EQ(withOne.aceCount(), 3u);
    EXPECT_EQ(acl.aceCount(), 2u) << "withAce leaves the original alone";
}

TEST_F(SecurityDescriptorTest, AuditAcesAreBuiltButNotInserted) {
    AceBuffer audit = AceBuffer::create(SYSTEM_AUDIT_ACE_TYPE, 0, 1, sidOf(L"S-1-1-0").sid());
    AclBuffer acl;
    acl.initEmpty();
    try {
        acl.addAces(&audit, 1);
        FAIL() << "an audit ACE has no canonical place";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Invalid ACE type: (87)", 0), 0u) << failure.what();
    }
    EXPECT_THROW(AceBuffer::create(4, 0, 1, sidOf(L"S-1-1-0").sid()), std::runtime_error);
    EXPECT_THROW(audit.objectFlags(), std::runtime_error);
}

TEST_F(SecurityDescriptorTest, ObjectAcesKeepTheirGuidsAndSidAfterThem) {
    GUID type{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}, inherited{};
    AceBuffer ace = AceBuffer::createObject(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 1, ACE_OBJECT_TYPE_PRESENT, type,
                                            inherited, sidOf(L"S-1-5-18").sid());
    EXPECT_EQ(ace.size(), 28 + 12) << "the absent inherited object type takes no room";
    EXPECT_EQ(ace.objectType().Data1, 0x11223344u);
    EXPECT_EQ(sidText(ace.sid()), L"S-1-5-18");
    EXPECT_EQ(static_cast<BYTE*>(ace.sid()) - static_cast<BYTE*>(ace.get()), 28);
    AclBuffer acl;
    acl.initEmpty();
    AceBuffer basic = allowed(0, 1, L"S-1-1-0");
    acl.addAces(&ace, 1);
    acl.addAces(&basic, 1);
    EXPECT_EQ(describe(acl.get()), (std::vector<std::wstring>{L"0,0,0x1,S-1-1-0", L"5,0,0x1,S-1-5-18"}));
    EXPECT_THROW(AceBuffer::createObject(ACCESS_ALLOWED_ACE_TYPE, 0, 1, 0, type, inherited, sidOf(L"S-1-1-0").sid()),
                 std::runtime_error);
}

TEST_F(SecurityDescriptorTest, ManyInsertionsGrowTheBuffer) {
    AclBuffer acl;
    acl.initEmpty();
    for (DWORD rid = 0; rid < 100; ++rid) {
        AceBuffer ace = allowed(0, 1, (L"S-1-5-21-1-2-3-" + std::to_wstring(rid)).c_str());
        acl.addAces(&ace, 1);
    }
    EXPECT_EQ(acl.aceCount(), 100u);
    EXPECT_EQ(aclBytesInUse(acl.get()), 8u + 100u * 36u);
}

TEST_F(SecurityDescriptorTest, OrphanedAcesAreDroppedAndOthersKept) {
    std::wstring gone = addUser(L"gone");
    ASSERT_EQ(NetUserDel(nullptr, L"gone"), NERR_Success);
    auto raw = rawAcl({allowed(0, 1, L"S-1-5-18"), allowed(0, 2, gone.c_str()), allowed(0, 4, L"S-1-1-0")});
    AclBuffer clean = aclWithoutOrphanedAces(reinterpret_cast<PACL>(raw.data()));
    EXPECT_EQ(describe(clean.get()), (std::vector<std::wstring>{L"0,0,0x4,S-1-1-0", L"0,0,0x1,S-1-5-18"}));
}

// ---- descriptors ------------------------------------------------------------------------------

TEST_F(SecurityDescriptorTest, ADescriptorHoldsTheGrantsAsItsDacl) {
    VSID admins = VSID::admins(), system = VSID::system();
    ExplicitAccessList first, second;
    first.grant(admins.get(), GENERIC_ALL, true);
    second.grant(system.get(), GENERIC_READ, NO_INHERITANCE, false);
    SecurityDescriptor descriptor(ExplicitAccessList::concat(first, second), true);
    EXPECT_EQ(describe(descriptor.dacl()),
              (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-5-32-544", L"0,0,0x80000000,S-1-5-18"}));
    EXPECT_EQ(descriptor.attributes()->lpSecurityDescriptor, descriptor.descriptor());
    EXPECT_TRUE(descriptor.attributes()->bInheritHandle);
    PSID owner = reinterpret_cast<PSID>(1);
    BOOL defaulted;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor.descriptor(), &owner, &defaulted));
    EXPECT_EQ(owner, nullptr) << "the creator's default owner applies";
}

// ---- named objects ----------------------------------------------------------------------------

TEST_F(SecurityDescriptorTest, ANullDaclReadsAsEveryoneWithFullControl) {
    std::wstring name = L"C:\\Data\\File.txt";
    ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                    nullptr),
              0u);
    AclBuffer dacl;
    AccountSid owner, group;
    getObjectSecurity(L"\\\\?\\C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(describe(dacl.get()), (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-1-0"}));
    EXPECT_EQ(owner.toString(), L"S-1-5-32-544");
    EXPECT_EQ(describe(getObjectDacl(name, SE_FILE_OBJECT).get()), describe(dacl.get()));
}

TEST_F(SecurityDescriptorTest, FailuresNameTheObjectWithoutTheLongPathPrefix) {
    AclBuffer dacl;
    AccountSid owner, group;
    try {
        getObjectSecurity(L"\\\\?\\C:\\Data\\Gone.txt", SE_FILE_OBJECT, dacl, owner, group);
        FAIL();
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(
            std::string(failure.what()).rfind("Unable to get the object (C:\\Data\\Gone.txt) security info: (2)", 0),
            0u)
            << failure.what();
    }
}

TEST_F(SecurityDescriptorTest, AnAdministratorCanSetAnotherOwner) {
    std::wstring other = addUser(L"newowner");
    setObjectOwner(L"C:\\Data\\File.txt", SE_FILE_OBJECT, sidOf(other.c_str()).sid());
    AclBuffer dacl;
    AccountSid owner, group;
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(owner.getFullName(), AccountSid::localAdministrator().getDomain() + L"\\newowner");
    setObjectGroup(L"C:\\Data\\File.txt", SE_FILE_OBJECT, AccountSid::localSystem().sid());
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(group.toString(), L"S-1-5-18");
}

TEST_F(SecurityDescriptorTest, WritingALockedDaclTakesOwnershipFirst) {
    std::wstring other = addUser(L"stranger");
    setObjectOwner(L"C:\\Data\\File.txt", SE_FILE_OBJECT, sidOf(other.c_str()).sid());
    AclBuffer empty;
    empty.initEmpty();
    setObjectDaclProtected(L"C:\\Data\\File.txt", SE_FILE_OBJECT, empty.get());  // nobody may do anything now
    AclBuffer mine = empty.withAce(allowed(0, FILE_ALL_ACCESS, L"S-1-5-32-544"));
    setObjectDacl(L"C:\\Data\\File.txt", SE_FILE_OBJECT, mine.get());
    AclBuffer dacl;
    AccountSid owner, group;
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(owner.toString(), L"S-1-5-32-544");
    EXPECT_EQ(describe(dacl.get()).front(), L"0,0,0x1f01ff,S-1-5-32-544");
}

TEST_F(SecurityDescriptorTest, PrivilegesAreHeldDisabledAndEnablingAnAbsentOneGives1300) {
    EXPECT_TRUE(hasPrivilege(L"SeTakeOwnershipPrivilege"));
    EXPECT_FALSE(hasPrivilege(L"SeCreateTokenPrivilege"));
    EXPECT_NO_THROW(enablePrivilege(L"SeBackupPrivilege"));
    try {
        enablePrivilege(L"SeCreateTokenPrivilege");
        FAIL() << "the token lacks it";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Unable to adjust privilege (SeCreateTokenPrivilege): (1300)", 0),
                  0u)
            << failure.what();
    }
    EXPECT_THROW(hasPrivilege(L"SeMadeUpPrivilege"), std::runtime_error);
    HeapPtr<TOKEN_GROUPS> groups = getTokenGroups(GetCurrentProcess());
    EXPECT_GT(groups->GroupCount, 2u);
}

// ---- merged forms and removal access ----------------------------------------------------------

TEST_F(SecurityDescriptorTest, NormalisationMergesFlagsThenRights) {
    struct Case {
        std::vector<AceBuffer> aces;
        std::vector<std::wstring> merged;
    };
    const Case cases[] = {
        {{allowed(0, GENERIC_READ, L"S-1-5-32-545"), allowed(INHERITED_ACE, FILE_GENERIC_READ, L"S-1-5-32-545")},
         {L"0,0,0x120089,S-1-5-32-545"}},
        {{allowed(3, 1, L"S-1-1-0"), allowed(0x0B, 1, L"S-1-1-0")}, {L"0,0x3,0x1,S-1-1-0"}},
        {{allowed(0, 1, L"S-1-1-0"), allowed(0, 2, L"S-1-1-0"), denied(0, GENERIC_ALL, L"S-1-5-18")},
         {L"1,0,0x1f01ff,S-1-5-18", L"0,0,0x3,S-1-1-0"}},
    };
    for (const auto& c : cases) {
        auto raw = rawAcl(c.aces);
        EXPECT_EQ(describe(normalizeAcl(reinterpret_cast<PACL>(raw.data()), SE_FILE_OBJECT).get()), c.merged);
    }
    auto raw = rawAcl({allowed(0, GENERIC_READ, L"S-1-1-0")});
    EXPECT_EQ(describe(normalizeAcl(reinterpret_cast<PACL>(raw.data()), SE_REGISTRY_KEY).get()),
              (std::vector<std::wstring>{L"0,0,0x80000000,S-1-1-0"}));
}

TEST_F(SecurityDescriptorTest, GrantingRemovalDropsOurDenyEntriesAndKeepsOthers) {
    std::wstring other = addUser(L"other");
    AclBuffer dacl;
    dacl.initEmpty();
    AceBuffer aces[] = {denied(0, DELETE, L"S-1-5-32-544"), denied(0, DELETE, other.c_str()),
                        allowed(0, FILE_GENERIC_READ, L"S-1-5-32-545")};
    dacl.addAces(aces, 3);
    setObjectDaclProtected(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl.get());
    grantAccessForRemoval(L"C:\\Data\\File.txt", SE_FILE_OBJECT, DELETE | FILE_WRITE_ATTRIBUTES);
    AclBuffer result;
    AccountSid owner, group;
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, result, owner, group);
    std::vector<std::wstring> entries = describe(result.get());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.front(), L"1,0,0x10000," + other) << "the deny entry of another user stays, first";
    std::sort(entries.begin() + 1, entries.end());
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"1,0,0x10000," + other, L"0,0,0x120089,S-1-5-32-545",
                                                  L"0,0x3,0x10100,S-1-5-18", L"0,0x3,0x10100,S-1-5-32-544"}));
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

TEST_F(SecurityDescriptorTest, AccessTreesWriteFilesAndDirectoriesTheirOwnDescriptors) {
    std::filesystem::create_directories(host("C:\\Data\\Sub"));
    std::ofstream(host("C:\\Data\\Sub\\Deep.txt")) << "x";
    VSID system = VSID::system(), everyone = VSID::everyone();
    SecurityDescriptor directories(ExplicitAccessList().grant(system.get(), GENERIC_ALL, false), false);
    SecurityDescriptor files(ExplicitAccessList().grant(everyone.get(), GENERIC_READ, NO_INHERITANCE, false), false);
    directories.protectDacl();
    files.protectDacl();
    setFileAccessTree(L"C:\\Data", directories.descriptor(), files.descriptor(), false, L"*.*");
    EXPECT_EQ(describe(getObjectDacl(L"C:\\Data", SE_FILE_OBJECT).get()),
              (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-5-18"}));
    EXPECT_EQ(describe(getObjectDacl(L"C:\\Data\\File.txt", SE_FILE_OBJECT).get()),
              (std::vector<std::wstring>{L"0,0x10,0x10000000,S-1-5-18"}))
        << "without recursion only the directory itself changes";
    setFileAccessTree(L"C:\\Data", directories.descriptor(), files.descriptor(), true, L"*.*");
    for (const wchar_t* file : {L"C:\\Data\\File.txt", L"C:\\Data\\Sub\\Deep.txt"})
        EXPECT_EQ(describe(getObjectDacl(file, SE_FILE_OBJECT).get()),
                  (std::vector<std::wstring>{L"0,0,0x80000000,S-1-1-0"}))
            << file;
}

TEST_F(SecurityDescriptorTest, AccessTreesNeitherFollowNorRewriteLinks) {
    std::filesystem::create_directories(host("C:\\Outside\\Inner"));
    std::ofstream(host("C:\\Outside\\Inner\\keep.txt")) << "keep";
    std::filesystem::create_directory_symlink(host("C:\\Outside"), host("C:\\Data\\DirLink"));
    std::filesystem::create_symlink(host("C:\\Data\\File.txt"), host("C:\\FileLink"));
    const wchar_t* targets[] = {L"C:\\Outside", L"C:\\Outside\\Inner\\keep.txt", L"C:\\Data\\File.txt"};
    std::vector<std::vector<std::wstring>> before;
    for (const wchar_t* target : targets) before.push_back(describe(getObjectDacl(target, SE_FILE_OBJECT).get()));
    VSID system = VSID::system();
    SecurityDescriptor only(ExplicitAccessList().grant(system.get(), GENERIC_ALL, false), false);
    only.protectDacl();

    setFileAccessTree(L"C:\\FileLink", only.descriptor(), only.descriptor(), true, L"*.*");
    std::vector<std::wstring> visited;
    walkFileTree(L"C:\\Data", true, L"*.*", [&](const std::wstring& path, bool) { visited.push_back(path); });
    setFileAccessTree(L"C:\\Data\\DirLink", only.descriptor(), only.descriptor(), true, L"*.*");

    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::wstring>{L"C:\\Data", L"C:\\Data\\File.txt"}));
    for (size_t i = 0; i < std::size(targets); ++i)
        EXPECT_EQ(describe(getObjectDacl(targets[i], SE_FILE_OBJECT).get()), before[i]) << targets[i];
}

// ---- the installer home directory -------------------------------------------------------------

class InstallerHomeAccessTest : public SecurityDescriptorTest {
protected:
    void SetUp() override {
        SecurityDescriptorTest::SetUp();
        setLogThreshold(LogOutput::console, -1);
    }
    // The entries as stored, in their order (no canonical re-insertion).
    std::vector<std::wstring> daclOf(const wchar_t* path) {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        EXPECT_EQ(GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                        nullptr, &descriptor),
                  0u);
        std::vector<std::wstring> aces = describe(dacl);
        LocalFree(descriptor);
        return aces;
    }

    const std::vector<std::wstring> twoEntries = {L"0,0x3,0x10000000,S-1-5-32-544", L"0,0x3,0x10000000,S-1-5-18"};
};

TEST_F(InstallerHomeAccessTest, TheFirstLookUpWritesHomedirAndTheDirectorysTwoEntries) {
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    std::wstring stored;
    ASSERT_EQ(registry::lookup(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer", L"HOMEDIR", stored, REG_SZ), 0);
    EXPECT_EQ(stored, L"C:\\VondrelisInstaller");
    EXPECT_EQ(daclOf(L"C:\\VondrelisInstaller"), twoEntries) << "protected: the users' read access of C:\\ stays out";
}

TEST_F(InstallerHomeAccessTest, AFoundHomeDirectoryAndEverythingInItGetTheTwoEntriesOnly) {
    std::filesystem::create_directories(host("C:\\Found\\Cache"));
    std::ofstream(host("C:\\Found\\zolvane3.log")) << "log";
    std::ofstream(host("C:\\Found\\Cache\\setup.exe")) << "exe";
    ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer", L"HOMEDIR", L"C:\\Found"), 0);
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Found");
    for (const wchar_t* path :
         {L"C:\\Found", L"C:\\Found\\Cache", L"C:\\Found\\zolvane3.log", L"C:\\Found\\Cache\\setup.exe"})
        EXPECT_EQ(daclOf(path), twoEntries) << path;
    addUser(L"plainuser");
    HANDLE token;
    ASSERT_TRUE(LogonUserW(L"plainuser", nullptr, L"", 2, 0, &token));
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    EXPECT_FALSE(DeleteFileW(L"C:\\Found\\zolvane3.log")) << "a user may not touch the installer's files";
    RevertToSelf();
    CloseHandle(token);
}

TEST_F(InstallerHomeAccessTest, LinksInTheHomeDirectoryKeepTheAccessOfWhatTheyPointTo) {
    std::filesystem::create_directories(host("C:\\Found"));
    std::filesystem::create_directories(host("C:\\Outside\\Inner"));
    std::ofstream(host("C:\\Outside\\Inner\\keep.txt")) << "keep";
    std::filesystem::create_directory_symlink(host("C:\\Outside"), host("C:\\Found\\DirLink"));
    std::filesystem::create_symlink(host("C:\\Data\\File.txt"), host("C:\\Found\\FileLink"));
    const wchar_t* targets[] = {L"C:\\Outside", L"C:\\Outside\\Inner", L"C:\\Outside\\Inner\\keep.txt",
                                L"C:\\Data\\File.txt"};
    std::vector<std::vector<std::wstring>> before;
    for (const wchar_t* target : targets) before.push_back(daclOf(target));
    ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer", L"HOMEDIR", L"C:\\Found"), 0);

    EXPECT_EQ(getInstallerHomeDir(), "C:\\Found");

    EXPECT_EQ(daclOf(L"C:\\Found"), twoEntries);
    for (size_t i = 0; i < std::size(targets); ++i) EXPECT_EQ(daclOf(targets[i]), before[i]) << targets[i];
    std::string log = getLogMemoryBufferText();
    for (const char* link : {"C:\\Found\\DirLink", "C:\\Found\\FileLink"})
        EXPECT_NE(log.find(std::string("Not following the link ") + link), std::string::npos) << log;
}

TEST_F(InstallerHomeAccessTest, AHomeDirectoryAnotherAccountMadeIsTakenOverForAdministrators) {
    std::wstring mallory = addUser(L"mallory");
    HANDLE token;
    ASSERT_TRUE(LogonUserW(L"mallory", nullptr, L"", 2, 0, &token));
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    const wchar_t* planted[] = {L"C:\\VondrelisInstaller", L"C:\\VondrelisInstaller\\Cache",
                                L"C:\\VondrelisInstaller\\setup.cmd"};
    ASSERT_TRUE(CreateDirectoryW(planted[0], nullptr));
    ASSERT_TRUE(CreateDirectoryW(planted[1], nullptr));
    HANDLE file = CreateFileW(planted[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // As their owner, mallory may lock Administrators out of everything.
    std::vector<BYTE> lockedOut =
        rawAcl({denied(0, GENERIC_ALL, L"S-1-5-32-544"), allowed(3, GENERIC_ALL, mallory.c_str())});
    std::wstring home = planted[0];
    ASSERT_EQ(SetNamedSecurityInfoW(home.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<PACL>(lockedOut.data()), nullptr),
              0u);
    RevertToSelf();

    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");

    std::string log = getLogMemoryBufferText();
    for (const wchar_t* path : planted) {
        EXPECT_EQ(getObjectOwner(path, SE_FILE_OBJECT).toString(), L"S-1-5-32-544") << path;
        EXPECT_EQ(daclOf(path), twoEntries) << path;
        EXPECT_NE(log.find("Taking ownership of " + cstr(path) + " for Administrators"), std::string::npos) << log;
    }
    ASSERT_TRUE(ImpersonateLoggedOnUser(token));
    EXPECT_EQ(SetNamedSecurityInfoW(home.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<PACL>(lockedOut.data()), nullptr),
              DWORD(ERROR_ACCESS_DENIED))
        << "mallory may no longer rewrite the list";
    RevertToSelf();
    CloseHandle(token);
}

TEST_F(InstallerHomeAccessTest, AHomeDirectoryOfAdministratorsOrSystemKeepsItsOwner) {
    std::filesystem::create_directories(host("C:\\VondrelisInstaller"));
    std::ofstream(host("C:\\VondrelisInstaller\\zolvane3.log")) << "log";
    setObjectOwner(L"C:\\VondrelisInstaller\\zolvane3.log", SE_FILE_OBJECT, AccountSid::localSystem().sid());
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    EXPECT_EQ(getObjectOwner(L"C:\\VondrelisInstaller", SE_FILE_OBJECT).toString(), L"S-1-5-32-544");
    EXPECT_EQ(getObjectOwner(L"C:\\VondrelisInstaller\\zolvane3.log", SE_FILE_OBJECT).toString(), L"S-1-5-18");
    EXPECT_EQ(getLogMemoryBufferText().find("Taking ownership"), std::string::npos);
}

}  // namespace
