// Security descriptors, canonical access lists, object security and privileges.
#include "system/security_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "system/acl_buffer.h"
#include "system/object_security.h"
#include "system/privileges.h"
#include "system/removal_access.h"
#include "system/vexception.h"
#include "system/vsid.h"
#include "tests/support/access_entries.h"
#include "tests/support/local_user.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using testsupport::accountOf;
using testsupport::addUser;
using testsupport::allowedAce;
using testsupport::deniedAce;
using testsupport::describeAces;
using testsupport::rawAcl;
using testsupport::textOf;

class SecurityDescriptorTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        // Each test gets a fresh directory and file, made through the host path that stands behind
        // the Windows path. The tests themselves then use the Windows path.
        std::filesystem::create_directories(host("C:\\Data"));
        std::ofstream(host("C:\\Data\\File.txt")) << "content";
    }
    void TearDown() override {
        // Ends any impersonation before the base class cleans up, so that the cleanup runs under
        // the process's own identity.
        RevertToSelf();
        MachineRootFixture::TearDown();
    }
};

// ---- canonical order --------------------------------------------------------------------------

TEST_F(SecurityDescriptorTest, InsertionKeepsCanonicalOrderAndGoesBeforeItsOwnRank) {
    // The canonical ranks are explicit deny, explicit allow, inherited deny, inherited allow.
    // These three are added as allow, inherited deny and explicit deny, and must end up in the
    // order c, a, b. The descriptions list type, flags, mask and SID.
    AceBuffer a = allowedAce(0, 1, L"S-1-1-0"), b = deniedAce(INHERITED_ACE, 2, L"S-1-5-18"),
              c = deniedAce(0, 4, L"S-1-5-18");
    AclBuffer acl;
    acl.initEmpty();
    acl.addAces(&a, 1);
    acl.addAces(&b, 1);
    acl.addAces(&c, 1);
    EXPECT_EQ(describeAces(acl.get()),
              (std::vector<std::wstring>{L"1,0,0x4,S-1-5-18", L"0,0,0x1,S-1-1-0", L"1,0x10,0x2,S-1-5-18"}));

    // Two entries of one rank: the later one goes in front, so mask 2 precedes mask 1.
    AceBuffer first = allowedAce(0, 1, L"S-1-1-0"), second = allowedAce(0, 2, L"S-1-1-0");
    AclBuffer two;
    two.initEmpty();
    two.addAces(&first, 1);
    two.addAces(&second, 1);
    EXPECT_EQ(describeAces(two.get()), (std::vector<std::wstring>{L"0,0,0x2,S-1-1-0", L"0,0,0x1,S-1-1-0"}));
    AclBuffer copy;
    // assign inserts the source entries one after another from the front, each ahead of its rank,
    // so entries of equal rank come out reversed: 2, 1 becomes 1, 2.
    copy.assign(two.get());
    EXPECT_EQ(describeAces(copy.get()), (std::vector<std::wstring>{L"0,0,0x1,S-1-1-0", L"0,0,0x2,S-1-1-0"}));
}

TEST_F(SecurityDescriptorTest, AssigningAMixedListSortsItsRanks) {
    // One entry of each rank in an order that is not canonical. The distinct masks 1, 2, 4 and 8
    // tell them apart in the result, where they must read 8, 2, 4, 1.
    auto raw = rawAcl({allowedAce(INHERITED_ACE, 1, L"S-1-1-0"), allowedAce(0, 2, L"S-1-1-0"),
                       deniedAce(INHERITED_ACE, 4, L"S-1-1-0"), deniedAce(0, 8, L"S-1-1-0")});
    AclBuffer acl;
    acl.assign(reinterpret_cast<PACL>(raw.data()));
    EXPECT_EQ(describeAces(acl.get()), (std::vector<std::wstring>{L"1,0,0x8,S-1-1-0", L"0,0,0x2,S-1-1-0",
                                                                  L"1,0x10,0x4,S-1-1-0", L"0,0x10,0x1,S-1-1-0"}));
}

TEST_F(SecurityDescriptorTest, AddingAnEqualAceChangesNothingButOtherFlagsMakeANewOne) {
    // The first two agree in type, flags, mask and SID, so the second is a duplicate. The third
    // differs only in its flags, which is enough to count as another entry.
    AceBuffer ace = allowedAce(3, 1, L"S-1-1-0"), same = allowedAce(3, 1, L"S-1-1-0"),
              other = allowedAce(0, 1, L"S-1-1-0");
    AclBuffer acl;
    acl.initEmpty();
    acl.addAces(&ace, 1);
    acl.addAces(&same, 1);
    EXPECT_EQ(acl.aceCount(), 1u);
    acl.addAces(&other, 1);
    EXPECT_EQ(acl.aceCount(), 2u);
    // The entry added last stands at the front of its rank, and with no deny entries that is index
    // 0.
    EXPECT_EQ(acl.findAce(other, 0), 0);
    // A SID that appears in no entry gives -1, so callers must test the index before using it.
    EXPECT_EQ(acl.findAceBySid(accountOf(L"S-1-5-18").sid(), 0), -1);
    AclBuffer withOne = acl.withAce(deniedAce(0, 1, L"S-1-5-18"));
    EXPECT_EQ(withOne.aceCount(), 3u);
    EXPECT_EQ(acl.aceCount(), 2u) << "withAce leaves the original alone";
}

TEST_F(SecurityDescriptorTest, AuditAcesAreBuiltButNotInserted) {
    // Building an audit entry succeeds; the failure comes only on insertion, because an access
    // list's four ranks have no place for it. The 87 in the message is ERROR_INVALID_PARAMETER.
    AceBuffer audit = AceBuffer::create(SYSTEM_AUDIT_ACE_TYPE, 0, 1, accountOf(L"S-1-1-0").sid());
    AclBuffer acl;
    acl.initEmpty();
    try {
        acl.addAces(&audit, 1);
        FAIL() << "an audit ACE has no canonical place";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Invalid ACE type: (87)", 0), 0u) << failure.what();
    }
    EXPECT_THROW(AceBuffer::create(4, 0, 1, accountOf(L"S-1-1-0").sid()), std::runtime_error);
    // Only object entries carry object flags, so asking a basic or audit entry for them raises
    // instead of reading other bytes of the entry.
    EXPECT_THROW(audit.objectFlags(), std::runtime_error);
}

TEST_F(SecurityDescriptorTest, ObjectAcesKeepTheirGuidsAndSidAfterThem) {
    GUID type{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}, inherited{};
    // The flags announce the object type only, so the inherited type passed here is left out of
    // the stored entry.
    AceBuffer ace = AceBuffer::createObject(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, 1, ACE_OBJECT_TYPE_PRESENT, type,
                                            inherited, accountOf(L"S-1-5-18").sid());
    // 28 bytes come before the SID: 4 of header, 4 of mask, 4 of object flags and 16 for the one
    // GUID. S-1-5-18 has a single subauthority and takes 8 + 4 = 12.
    EXPECT_EQ(ace.size(), 28 + 12) << "the absent inherited object type takes no room";
    EXPECT_EQ(ace.objectType().Data1, 0x11223344u);
    EXPECT_EQ(textOf(ace.sid()), L"S-1-5-18");
    // The SID has no fixed offset in an object entry. It moves with the number of GUIDs present,
    // so code must go through sid() to find it.
    EXPECT_EQ(static_cast<BYTE*>(ace.sid()) - static_cast<BYTE*>(ace.get()), 28);
    AclBuffer acl;
    acl.initEmpty();
    AceBuffer basic = allowedAce(0, 1, L"S-1-1-0");
    acl.addAces(&ace, 1);
    acl.addAces(&basic, 1);
    EXPECT_EQ(describeAces(acl.get()), (std::vector<std::wstring>{L"0,0,0x1,S-1-1-0", L"5,0,0x1,S-1-5-18"}));
    // The reverse mistake is refused too: a basic entry type has no room for object flags or
    // GUIDs.
    EXPECT_THROW(
        AceBuffer::createObject(ACCESS_ALLOWED_ACE_TYPE, 0, 1, 0, type, inherited, accountOf(L"S-1-1-0").sid()),
        std::runtime_error);
}

TEST_F(SecurityDescriptorTest, ManyInsertionsGrowTheBuffer) {
    AclBuffer acl;
    acl.initEmpty();
    // Every round uses another RID. Equal entries would be dropped as duplicates and the list
    // would not grow.
    for (DWORD rid = 0; rid < 100; ++rid) {
        AceBuffer ace = allowedAce(0, 1, (L"S-1-5-21-1-2-3-" + std::to_wstring(rid)).c_str());
        acl.addAces(&ace, 1);
    }
    EXPECT_EQ(acl.aceCount(), 100u);
    // The list header takes 8 bytes. Each entry has 8 bytes of header and mask and a SID with five
    // subauthorities, 8 + 5 * 4 = 28, which makes 36 and a total of 3608.
    EXPECT_EQ(aclBytesInUse(acl.get()), 8u + 100u * 36u);
}

TEST_F(SecurityDescriptorTest, OrphanedAcesAreDroppedAndOthersKept) {
    std::wstring gone = addUser(L"gone");
    // Deleting the account leaves a well-formed SID that no longer resolves to a name, which is
    // what makes its entry orphaned.
    ASSERT_EQ(NetUserDel(nullptr, L"gone"), NERR_Success);
    auto raw = rawAcl({allowedAce(0, 1, L"S-1-5-18"), allowedAce(0, 2, gone.c_str()), allowedAce(0, 4, L"S-1-1-0")});
    AclBuffer clean = aclWithoutOrphanedAces(reinterpret_cast<PACL>(raw.data()));
    // The two remaining entries appear in reverse because each is inserted ahead of its own rank.
    EXPECT_EQ(describeAces(clean.get()), (std::vector<std::wstring>{L"0,0,0x4,S-1-1-0", L"0,0,0x1,S-1-5-18"}));
}

// ---- descriptors ------------------------------------------------------------------------------

TEST_F(SecurityDescriptorTest, ADescriptorHoldsTheGrantsAsItsDacl) {
    VSID admins = VSID::admins(), system = VSID::system();
    ExplicitAccessList first, second;
    // This form of grant, without an inheritance argument, makes the entry inheritable by files
    // and directories, seen below as flags 0x3. The next call passes NO_INHERITANCE and gets 0.
    first.grant(admins.get(), GENERIC_ALL, true);
    second.grant(system.get(), GENERIC_READ, NO_INHERITANCE, false);
    SecurityDescriptor descriptor(ExplicitAccessList::concat(first, second), true);
    // Here the entries keep the order of concatenation. The generic rights are stored as given:
    // 0x10000000 is GENERIC_ALL and 0x80000000 is GENERIC_READ.
    EXPECT_EQ(describeAces(descriptor.dacl()),
              (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-5-32-544", L"0,0,0x80000000,S-1-5-18"}));
    EXPECT_EQ(descriptor.attributes()->lpSecurityDescriptor, descriptor.descriptor());
    EXPECT_TRUE(descriptor.attributes()->bInheritHandle);
    // Starts as a non-null dummy, so that a null afterwards proves the call reported the absent
    // owner.
    PSID owner = reinterpret_cast<PSID>(1);
    BOOL defaulted;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor.descriptor(), &owner, &defaulted));
    EXPECT_EQ(owner, nullptr) << "the creator's default owner applies";
}

// ---- named objects ----------------------------------------------------------------------------

TEST_F(SecurityDescriptorTest, ANullDaclReadsAsEveryoneWithFullControl) {
    std::wstring name = L"C:\\Data\\File.txt";
    // A null DACL grants everyone everything, whereas an empty one grants nobody anything. The
    // reader turns null into an explicit entry for Everyone, so callers never have to tell the two
    // apart.
    ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                    nullptr),
              0u);
    AclBuffer dacl;
    AccountSid owner, group;
    // The long path prefix is accepted here and must lead to the same file as the plain name used
    // above.
    getObjectSecurity(L"\\\\?\\C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(describeAces(dacl.get()), (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-1-0"}));
    EXPECT_EQ(owner.toString(), L"S-1-5-32-544");
    EXPECT_EQ(describeAces(getObjectDacl(name, SE_FILE_OBJECT).get()), describeAces(dacl.get()));
}

TEST_F(SecurityDescriptorTest, FailuresNameTheObjectWithoutTheLongPathPrefix) {
    AclBuffer dacl;
    AccountSid owner, group;
    try {
        getObjectSecurity(L"\\\\?\\C:\\Data\\Gone.txt", SE_FILE_OBJECT, dacl, owner, group);
        FAIL();
    } catch (const std::runtime_error& failure) {
        // Only the start is compared, as the system's description may follow the code. The path
        // appears without its prefix, and 2 is ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(
            std::string(failure.what()).rfind("Unable to get the object (C:\\Data\\Gone.txt) security info: (2)", 0),
            0u)
            << failure.what();
    }
}

TEST_F(SecurityDescriptorTest, AnAdministratorCanSetAnotherOwner) {
    std::wstring other = addUser(L"newowner");
    setObjectOwner(L"C:\\Data\\File.txt", SE_FILE_OBJECT, accountOf(other.c_str()).sid());
    AclBuffer dacl;
    AccountSid owner, group;
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    // The domain of a local account is the machine's own name, so it is taken from another local
    // account and not written into the test.
    EXPECT_EQ(owner.getFullName(), AccountSid::localAdministrator().getDomain() + L"\\newowner");
    setObjectGroup(L"C:\\Data\\File.txt", SE_FILE_OBJECT, AccountSid::localSystem().sid());
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(group.toString(), L"S-1-5-18");
}

TEST_F(SecurityDescriptorTest, WritingALockedDaclTakesOwnershipFirst) {
    std::wstring other = addUser(L"stranger");
    // Ownership goes away first, because an owner may rewrite the DACL whatever it says. With
    // another owner and the empty list below, the administrator has no direct way in.
    setObjectOwner(L"C:\\Data\\File.txt", SE_FILE_OBJECT, accountOf(other.c_str()).sid());
    AclBuffer empty;
    empty.initEmpty();
    setObjectDaclProtected(L"C:\\Data\\File.txt", SE_FILE_OBJECT, empty.get());  // nobody may do anything now
    AclBuffer mine = empty.withAce(allowedAce(0, FILE_ALL_ACCESS, L"S-1-5-32-544"));
    // Succeeds only by taking ownership and then writing again, which the changed owner below
    // confirms.
    setObjectDacl(L"C:\\Data\\File.txt", SE_FILE_OBJECT, mine.get());
    AclBuffer dacl;
    AccountSid owner, group;
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl, owner, group);
    EXPECT_EQ(owner.toString(), L"S-1-5-32-544");
    // Only the first entry is compared: explicit entries precede inherited ones, and 0x1f01ff is
    // FILE_ALL_ACCESS.
    EXPECT_EQ(describeAces(dacl.get()).front(), L"0,0,0x1f01ff,S-1-5-32-544");
}

TEST_F(SecurityDescriptorTest, PrivilegesAreHeldDisabledAndEnablingAnAbsentOneGives1300) {
    // hasPrivilege asks whether the token holds the privilege, not whether it is enabled at the
    // moment.
    EXPECT_TRUE(hasPrivilege(L"SeTakeOwnershipPrivilege"));
    EXPECT_FALSE(hasPrivilege(L"SeCreateTokenPrivilege"));
    EXPECT_NO_THROW(enablePrivilege(L"SeBackupPrivilege"));
    try {
        enablePrivilege(L"SeCreateTokenPrivilege");
        FAIL() << "the token lacks it";
    } catch (const std::runtime_error& failure) {
        // 1300 is ERROR_NOT_ALL_ASSIGNED. AdjustTokenPrivileges returns success in this case, so
        // the missing privilege shows only in the last error, which has to be checked as well.
        EXPECT_EQ(std::string(failure.what()).rfind("Unable to adjust privilege (SeCreateTokenPrivilege): (1300)", 0),
                  0u)
            << failure.what();
    }
    // A name the system does not know raises, so a misspelt privilege is not mistaken for one that
    // is merely absent.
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
    // First case: GENERIC_READ maps to 0x120089 for files, and once the inherited mark is dropped
    // both entries are equal. Second: flags 3 and 0x0B differ only by inherit-only, and merge to
    // 3. Third: masks 1 and 2 for one SID join to 3, while the deny entry stays separate, maps to
    // 0x1f01ff and moves to the front.
    const Case cases[] = {
        {{allowedAce(0, GENERIC_READ, L"S-1-5-32-545"), allowedAce(INHERITED_ACE, FILE_GENERIC_READ, L"S-1-5-32-545")},
         {L"0,0,0x120089,S-1-5-32-545"}},
        {{allowedAce(3, 1, L"S-1-1-0"), allowedAce(0x0B, 1, L"S-1-1-0")}, {L"0,0x3,0x1,S-1-1-0"}},
        {{allowedAce(0, 1, L"S-1-1-0"), allowedAce(0, 2, L"S-1-1-0"), deniedAce(0, GENERIC_ALL, L"S-1-5-18")},
         {L"1,0,0x1f01ff,S-1-5-18", L"0,0,0x3,S-1-1-0"}},
    };
    for (const auto& c : cases) {
        auto raw = rawAcl(c.aces);
        EXPECT_EQ(describeAces(normalizeAcl(reinterpret_cast<PACL>(raw.data()), SE_FILE_OBJECT).get()), c.merged);
    }
    auto raw = rawAcl({allowedAce(0, GENERIC_READ, L"S-1-1-0")});
    // The object type selects the mapping. The file mapping is not applied to a registry key,
    // whose generic right stays as it was.
    EXPECT_EQ(describeAces(normalizeAcl(reinterpret_cast<PACL>(raw.data()), SE_REGISTRY_KEY).get()),
              (std::vector<std::wstring>{L"0,0,0x80000000,S-1-1-0"}));
}

TEST_F(SecurityDescriptorTest, GrantingRemovalDropsOurDenyEntriesAndKeepsOthers) {
    std::wstring other = addUser(L"other");
    AclBuffer dacl;
    dacl.initEmpty();
    // Both deny entries block DELETE, but only the one for Administrators applies to this process,
    // so only that one has to go.
    AceBuffer aces[] = {deniedAce(0, DELETE, L"S-1-5-32-544"), deniedAce(0, DELETE, other.c_str()),
                        allowedAce(0, FILE_GENERIC_READ, L"S-1-5-32-545")};
    dacl.addAces(aces, 3);
    // Protected, so that nothing inherited from the directory joins the list and the exact count
    // of four below holds.
    setObjectDaclProtected(L"C:\\Data\\File.txt", SE_FILE_OBJECT, dacl.get());
    grantAccessForRemoval(L"C:\\Data\\File.txt", SE_FILE_OBJECT, DELETE | FILE_WRITE_ATTRIBUTES);
    AclBuffer result;
    AccountSid owner, group;
    getObjectSecurity(L"C:\\Data\\File.txt", SE_FILE_OBJECT, result, owner, group);
    std::vector<std::wstring> entries = describeAces(result.get());
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries.front(), L"1,0,0x10000," + other) << "the deny entry of another user stays, first";
    // The order among the allow entries is not what is tested, so they are sorted; the deny entry
    // keeps its checked place. The granted mask 0x10100 is DELETE, 0x10000, plus
    // FILE_WRITE_ATTRIBUTES, 0x100, given to both SYSTEM and Administrators.
    std::sort(entries.begin() + 1, entries.end());
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"1,0,0x10000," + other, L"0,0,0x120089,S-1-5-32-545",
                                                  L"0,0x3,0x10100,S-1-5-18", L"0,0x3,0x10100,S-1-5-32-544"}));
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

TEST_F(SecurityDescriptorTest, AccessTreesWriteFilesAndDirectoriesTheirOwnDescriptors) {
    std::filesystem::create_directories(host("C:\\Data\\Sub"));
    std::ofstream(host("C:\\Data\\Sub\\Deep.txt")) << "x";
    VSID system = VSID::system(), everyone = VSID::everyone();
    // The two descriptors differ in account, right and inheritance, so each result below shows
    // which one was written.
    SecurityDescriptor directories(ExplicitAccessList().grant(system.get(), GENERIC_ALL, false), false);
    SecurityDescriptor files(ExplicitAccessList().grant(everyone.get(), GENERIC_READ, NO_INHERITANCE, false), false);
    directories.protectDacl();
    files.protectDacl();
    setFileAccessTree(L"C:\\Data", directories.descriptor(), files.descriptor(), false, L"*.*");
    EXPECT_EQ(describeAces(getObjectDacl(L"C:\\Data", SE_FILE_OBJECT).get()),
              (std::vector<std::wstring>{L"0,0x3,0x10000000,S-1-5-18"}));
    // The file's own descriptor was not written, yet it changed: the inheritable entry of the
    // directory reached it, marked 0x10 as inherited.
    EXPECT_EQ(describeAces(getObjectDacl(L"C:\\Data\\File.txt", SE_FILE_OBJECT).get()),
              (std::vector<std::wstring>{L"0,0x10,0x10000000,S-1-5-18"}))
        << "without recursion only the directory itself changes";
    setFileAccessTree(L"C:\\Data", directories.descriptor(), files.descriptor(), true, L"*.*");
    // With recursion both files, one of them a level deeper, hold the explicit entry for Everyone
    // and nothing inherited, since the file descriptor is protected.
    for (const wchar_t* file : {L"C:\\Data\\File.txt", L"C:\\Data\\Sub\\Deep.txt"})
        EXPECT_EQ(describeAces(getObjectDacl(file, SE_FILE_OBJECT).get()),
                  (std::vector<std::wstring>{L"0,0,0x80000000,S-1-1-0"}))
            << file;
}

TEST_F(SecurityDescriptorTest, AccessTreesNeitherFollowNorRewriteLinks) {
    std::filesystem::create_directories(host("C:\\Outside\\Inner"));
    std::ofstream(host("C:\\Outside\\Inner\\keep.txt")) << "keep";
    // One link sits inside the tree that is walked and leads out of it; the other is itself given
    // as the starting point.
    std::filesystem::create_directory_symlink(host("C:\\Outside"), host("C:\\Data\\DirLink"));
    std::filesystem::create_symlink(host("C:\\Data\\File.txt"), host("C:\\FileLink"));
    const wchar_t* targets[] = {L"C:\\Outside", L"C:\\Outside\\Inner\\keep.txt", L"C:\\Data\\File.txt"};
    std::vector<std::vector<std::wstring>> before;
    // Recorded before any call, so that the comparison at the end does not depend on which default
    // entries the files have.
    for (const wchar_t* target : targets) before.push_back(describeAces(getObjectDacl(target, SE_FILE_OBJECT).get()));
    VSID system = VSID::system();
    SecurityDescriptor only(ExplicitAccessList().grant(system.get(), GENERIC_ALL, false), false);
    only.protectDacl();

    // Starting at a link must not change the file it points to. Recursion is on here and below, so
    // a followed link would reach the targets.
    setFileAccessTree(L"C:\\FileLink", only.descriptor(), only.descriptor(), true, L"*.*");
    std::vector<std::wstring> visited;
    walkFileTree(L"C:\\Data", true, L"*.*", [&](const std::wstring& path, bool) { visited.push_back(path); });
    setFileAccessTree(L"C:\\Data\\DirLink", only.descriptor(), only.descriptor(), true, L"*.*");

    // Sorted because the order of the walk is not under test. DirLink is missing from the list:
    // the walk does not even report it, let alone enter it.
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::wstring>{L"C:\\Data", L"C:\\Data\\File.txt"}));
    for (size_t i = 0; i < std::size(targets); ++i)
        EXPECT_EQ(describeAces(getObjectDacl(targets[i], SE_FILE_OBJECT).get()), before[i]) << targets[i];
}

}  // namespace
