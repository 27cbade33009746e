/*
 * Checks how the installer's home directory is found: the HOMEDIR registry value is used when it
 * holds text, otherwise the default is stored there, and missing folders are created. The answer
 * is cached, so a test that changes the value after a successful call must reset the cache to see
 * it. host() turns a Windows path into one that std::filesystem can open.
 */
#include "system/installer_home.h"

#include <gtest/gtest.h>

#include <fstream>

#include "system/acl_buffer.h"
#include "system/log.h"
#include "system/object_security.h"
#include "system/registry.h"
#include "system/text.h"
#include "system/vsid.h"
#include "tests/support/machine_root_fixture.h"

namespace {

const wchar_t kKey[] = L"SOFTWARE\\Vondrelis\\Installer";

class InstallerHomeTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setLogThreshold(LogOutput::console, -1);
    }

    // A failed lookup gives "<absent>", so a failed comparison shows that instead of an empty
    // string.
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
    // The one wide character \xFC comes back as the two UTF-8 bytes C3 BC, while the registry
    // keeps the wide form.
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
    // This extra entry lets everyone write to planted.exe. kept.txt gets no such entry, so it must
    // not be named among the foreign entries below.
    dacl.addAces(&everyone, 1);
    setObjectDacl(L"C:\\Home\\planted.exe", SE_FILE_OBJECT, dacl.get());
    std::wstring who;
    EXPECT_FALSE(onlyAdministratorsMayChange(L"C:\\Home\\planted.exe", who));
    EXPECT_EQ(who, L"\\Everyone");

    storeHome(L"C:\\Home");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Home");
    EXPECT_EQ(foreignHomeEntries(), std::vector<std::string>{"C:\\Home\\planted.exe"});
    // Finding the home has also repaired the entry's access list, not just reported it.
    EXPECT_TRUE(onlyAdministratorsMayChange(L"C:\\Home\\planted.exe", who)) << cstr(who);
    resetInstallerHomeDirCache();
    EXPECT_TRUE(foreignHomeEntries().empty());
}

TEST_F(InstallerHomeTest, TheFirstAnswerIsCachedUntilReset) {
    storeHome(L"C:\\First");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\First");
    storeHome(L"C:\\Second");
    EXPECT_EQ(getInstallerHomeDir(), "C:\\First");
    // A cached answer creates nothing on disk for the newly stored value.
    EXPECT_FALSE(std::filesystem::exists(host("C:\\Second")));
    resetInstallerHomeDirCache();
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Second");
}

TEST_F(InstallerHomeTest, AStoredValueThatIsNoTextCountsAsEmpty) {
    {
        registry key(HKEY_LOCAL_MACHINE, kKey, KEY_SET_VALUE, false);
        // A number where text is expected: it is replaced by the default, as a missing value would
        // be.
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
    // With the blocking file gone the same stored value works. No cache reset comes between the
    // two calls, which shows that the failure was not cached.
    std::filesystem::remove(host("C:\\Blocked"));
    EXPECT_EQ(getInstallerHomeDir(), "C:\\Blocked\\Home");
}

}  // namespace
