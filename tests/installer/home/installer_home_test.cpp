#include "installer/home/installer_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "system/acl_buffer.h"
#include "system/log.h"
#include "system/object_security.h"
#include "system/registry.h"
#include "system/removal_access.h"
#include "system/text.h"
#include "system/vsid.h"
#include "tests/support/access_entries.h"
#include "tests/support/files.h"
#include "tests/support/local_user.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using testsupport::addUser;
using testsupport::allowedAce;
using testsupport::deniedAce;
using testsupport::describeAces;
using testsupport::rawAcl;

const wchar_t kKey[] = L"SOFTWARE\\Vondrelis\\Installer";

class InstallerHomeTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setLogThreshold(LogOutput::console, -1);
    }

    std::wstring storedHome() {
        std::wstring value;
        LONG code = registry::lookup(HKEY_LOCAL_MACHINE, kKey, L"HOMEDIR", value, REG_SZ);
        return code == ERROR_SUCCESS ? value : L"<absent>";
    }
    void storeHome(const std::wstring& value) {
        ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, kKey, L"HOMEDIR", value), ERROR_SUCCESS);
    }
};

TEST_F(InstallerHomeTest, WithoutAStoredValueTheDefaultIsStoredAndCreated) {
    EXPECT_EQ(defaultInstallerHomeDir(), L"C:\\VondrelisInstaller");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    EXPECT_EQ(storedHome(), L"C:\\VondrelisInstaller");
    EXPECT_TRUE(std::filesystem::is_directory(host("C:\\VondrelisInstaller")));
}

TEST_F(InstallerHomeTest, AStoredValueIsUsedAndItsMissingFoldersAreCreated) {
    storeHome(L"C:\\Program Files\\Vondrelis\\Home \xFC");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Program Files\\Vondrelis\\Home \xC3\xBC");
    EXPECT_TRUE(std::filesystem::is_directory(host("C:\\Program Files\\Vondrelis\\Home \xC3\xBC")));
    EXPECT_EQ(storedHome(), L"C:\\Program Files\\Vondrelis\\Home \xFC");
}

TEST_F(InstallerHomeTest, AnExistingStoredDirectoryKeepsItsContent) {
    std::filesystem::create_directories(host("C:\\Home"));
    std::ofstream(host("C:\\Home\\zolvane3.log")) << "kept";
    storeHome(L"C:\\Home");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Home");
    EXPECT_TRUE(std::filesystem::exists(host("C:\\Home\\zolvane3.log")));
}

TEST_F(InstallerHomeTest, EntriesOthersCouldChangeAreTakenOverAndNamed) {
    std::filesystem::create_directories(host("C:\\Home"));
    std::ofstream(host("C:\\Home\\kept.txt")) << "kept";
    std::ofstream(host("C:\\Home\\planted.exe")) << "planted";
    AclBuffer dacl = getObjectDacl(L"C:\\Home\\planted.exe", SE_FILE_OBJECT);
    AceBuffer everyone = AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_WRITE, AccountSid::everyone().sid());
    dacl.addAces(&everyone, 1);
    setObjectDacl(L"C:\\Home\\planted.exe", SE_FILE_OBJECT, dacl.get());
    std::wstring who;
    EXPECT_FALSE(onlyAdministratorsMayChange(L"C:\\Home\\planted.exe", who));
    EXPECT_EQ(who, L"\\Everyone");

    storeHome(L"C:\\Home");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Home");
    EXPECT_EQ(foreignHomeEntries(), std::vector<std::string>{"C:\\Home\\planted.exe"});
    EXPECT_TRUE(onlyAdministratorsMayChange(L"C:\\Home\\planted.exe", who)) << cstr(who);
    resetInstallerHomeDirCache();
    EXPECT_TRUE(foreignHomeEntries().empty());
}

TEST_F(InstallerHomeTest, TheFirstAnswerIsCachedUntilReset) {
    storeHome(L"C:\\First");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\First");
    storeHome(L"C:\\Second");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\First");
    EXPECT_FALSE(std::filesystem::exists(host("C:\\Second")));
    resetInstallerHomeDirCache();
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Second");
}

TEST_F(InstallerHomeTest, AStoredValueThatIsNoTextCountsAsEmpty) {
    {
        registry key(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE, false);
        key.set(L"HOMEDIR", static_cast<DWORD>(7));
    }
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    EXPECT_EQ(storedHome(), L"C:\\VondrelisInstaller");
}

TEST_F(InstallerHomeTest, AFailureLeavesTheCacheEmptySoTheNextCallTriesAgain) {
    // A file where the home directory should be: it cannot be created below it.
    std::ofstream(host("C:\\Blocked")) << "file";
    storeHome(L"C:\\Blocked\\Home");
    EXPECT_ANY_THROW(getInstallerHomeDir());
    std::filesystem::remove(host("C:\\Blocked"));
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Blocked\\Home");
}

// ---- the home directory's access list ---------------------------------------------------------

class InstallerHomeAccessTest : public InstallerHomeTest {
protected:
    void TearDown() override {
        RevertToSelf();  // a test that failed while impersonating
        InstallerHomeTest::TearDown();
    }
    // The entries as stored, in their order (no canonical re-insertion).
    std::vector<std::wstring> daclOf(const wchar_t* path) {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        EXPECT_EQ(GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                        nullptr, &descriptor),
                  0u);
        std::vector<std::wstring> aces = describeAces(dacl);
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

// A host shell once wrote "C:VondrelisInstallerpatch-shell.log" there: a name the path mapping
// cannot carry must not stop every later run. It is named in the log; the rest is protected.
TEST_F(InstallerHomeAccessTest, AnEntryTheWalkCannotHandleIsNamedAndTheRestIsProtected) {
    std::filesystem::create_directories(host("C:\\Found"));
    std::ofstream(host("C:\\Found").string() + "/C:VondrelisInstallerpatch-shell.log") << "x";
    std::ofstream(host("C:\\Found\\zolvane3.log")) << "log";
    ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer", L"HOMEDIR", L"C:\\Found"), 0);

    EXPECT_EQ(getInstallerHomeDir(), "C:\\Found");

    EXPECT_EQ(daclOf(L"C:\\Found\\zolvane3.log"), twoEntries);
    const std::string log = getLogMemoryBufferText();
    EXPECT_NE(log.find("unable to protect C:\\Found\\C:VondrelisInstallerpatch-shell.log in the installer home "
                       "directory, left as it is: The filename, directory name, or volume label syntax is incorrect."),
              std::string::npos)
        << log;
}

TEST_F(InstallerHomeAccessTest, LinksInTheHomeDirectoryKeepTheAccessOfWhatTheyPointTo) {
    std::filesystem::create_directories(host("C:\\Found"));
    std::filesystem::create_directories(host("C:\\Outside\\Inner"));
    std::ofstream(host("C:\\Outside\\Inner\\keep.txt")) << "keep";
    std::filesystem::create_directories(host("C:\\Data"));
    std::ofstream(host("C:\\Data\\File.txt")) << "content";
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
        rawAcl({deniedAce(0, GENERIC_ALL, L"S-1-5-32-544"), allowedAce(3, GENERIC_ALL, mallory.c_str())});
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

// Every run walks the whole home, a download cache of hundreds of files included: what is already
// protected is not written again, and what someone opened since is.
TEST_F(InstallerHomeAccessTest, ALaterRunWritesOnlyTheListsThatChanged) {
    std::filesystem::create_directories(host("C:\\VondrelisInstaller\\Cache"));
    for (const char* name : {"a.msi", "b.msi", "c.msi"})
        std::ofstream(host(std::string("C:\\VondrelisInstaller\\Cache\\") + name)) << name;
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    const std::filesystem::path store = root_ / "security" / "objects";
    const std::string protectedOnce = testsupport::readFile(store);

    resetInstallerHomeDirCache();
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    EXPECT_EQ(testsupport::readFile(store), protectedOnce) << "nothing to write";

    const wchar_t* opened = L"C:\\VondrelisInstaller\\Cache\\b.msi";
    AclBuffer dacl = getObjectDacl(opened, SE_FILE_OBJECT);
    setObjectDacl(opened, SE_FILE_OBJECT, dacl.get());  // the same entries, no longer protected
    resetInstallerHomeDirCache();
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    EXPECT_EQ(daclOf(opened), twoEntries);
    EXPECT_TRUE(holdsProtectedDacl(opened, SE_FILE_OBJECT, dacl.get())) << "protected again";
}

// A later run tells an entry already protected by one reading of its security: the two entries
// alone do not make it so while someone else owns it.
TEST_F(InstallerHomeAccessTest, AnEntryWithTheTwoEntriesButAnotherOwnerIsTakenOver) {
    const wchar_t* log = L"C:\\VondrelisInstaller\\zolvane3.log";
    std::filesystem::create_directories(host("C:\\VondrelisInstaller"));
    std::ofstream(host(cstr(log))) << "log";
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    ASSERT_EQ(daclOf(log), twoEntries);
    setObjectOwner(log, SE_FILE_OBJECT, AccountSid::everyone().sid());

    resetInstallerHomeDirCache();
    EXPECT_EQ(getInstallerHomeDir(), "C:\\VondrelisInstaller");
    EXPECT_EQ(getObjectOwner(log, SE_FILE_OBJECT).toString(), L"S-1-5-32-544");
    EXPECT_EQ(daclOf(log), twoEntries);
    EXPECT_NE(getLogMemoryBufferText().find("Taking ownership of " + cstr(log) + " for Administrators"),
              std::string::npos);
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
