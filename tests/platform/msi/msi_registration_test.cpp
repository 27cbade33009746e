// The registration of installed products in the registry: the packed and short forms of codes,
// the Add/Remove Programs entry and the Installer's keys written with the product and taken away
// with it, and a run killed at any moment of its registration leaving the registry and the
// product database in agreement once the next Installer call settled it.
#include "platform/msi/msi_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/wide_text.h"
#include "tests/support/kill_points.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/sample_msi_packages.h"

namespace {

namespace fs = std::filesystem;

// The packed form keeps the groups in their order and turns the characters around inside them. The
// first three groups are reversed whole, 5A1E0C2D to D2C0E1A5 and 7B1F to F1B7, while the last two
// swap the characters of each pair, 9E61 to E916 and 17 05 to 71 50. Braces and dashes go, and
// lower-case input comes out in capitals.
TEST(ProductCodeForms, PackedAndShortFormsAreThoseOfTheInstallersKeys) {
    struct Case {
        const wchar_t* code;
        const wchar_t* packed;
        // Null leaves the short form of that code unchecked.
        const wchar_t* compressed;
    };
    // The short forms as a Windows Installer writes them in its Features keys.
    const std::vector<Case> cases = {
        {L"{5A1E0C2D-7B1F-4C43-9E61-170500000001}", L"D2C0E1A5F1B734C4E916715000000010", L"*+vzDR1MS@D]*_$$,CC!"},
        {L"{5a1e0c2d-7b1f-4c43-9e61-17050000c0de}", L"D2C0E1A5F1B734C4E916715000000CED", nullptr},
        {L"{00000000-0000-0000-0000-000000000000}", L"00000000000000000000000000000000", L"!!!!!!!!!!!!!!!!!!!!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(machine::msi::packedGuid(c.code), c.packed) << platform::toUtf8(c.code);
        if (c.compressed) {
            EXPECT_EQ(machine::msi::compressedGuid(c.code), c.compressed) << platform::toUtf8(c.code);
        }
    }
    EXPECT_THROW(machine::msi::packedGuid(L"{not-a-code}"), machine::msi::MsiStoreError);
}

// Builds the sample package once for the suite, through static pointers that outlive the fixture
// object of a single test. The helpers ask the registry and the Installer directly, so a test
// compares what the calls answer and not how it is stored.
class RegistrationTest : public MachineRootFixture {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test programs running at the same time out of each other's folder.
        directory_ = new fs::path(fs::temp_directory_path() / ("zolvane-msi-registration-" + std::to_string(::getpid())));
        v1_ = new fs::path(wix::build(*directory_, "v1", samples::version1()));
    }
    static void TearDownTestSuite() {
        // The folder goes first, as its path is still needed for that.
        fs::remove_all(*directory_);
        delete directory_, delete v1_;
    }

    void SetUp() override {
        MachineRootFixture::SetUp();
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        // The hive exists before the first run, as on any Windows.
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Warmup", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  0);
        RegCloseKey(key);
        // Removing the key again leaves the registry without it but with its hive written. A hive
        // first made by a killed run would otherwise count as a difference between the snapshots
        // of the machine.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Warmup");
    }

    static std::wstring wide(const char* text) { return platform::fromUtf8(text); }

    // The value in the native view; "(absent)" when there is none.
    static std::string nativeValue(const std::wstring& key, const wchar_t* name) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &opened) != ERROR_SUCCESS)
            return "(absent)";
        // The size passed on is one character less than the zeroed buffer, so text stored without
        // a terminator still ends in one when it is read as a C string below.
        BYTE data[2048] = {};
        DWORD size = sizeof data - sizeof(wchar_t), type = 0;
        const LSTATUS status = RegQueryValueExW(opened, name, nullptr, &type, data, &size);
        RegCloseKey(opened);
        // A failed query of any kind ends up as "(absent)" too, data too long for the buffer
        // included.
        if (status != ERROR_SUCCESS) return "(absent)";
        if (type == REG_DWORD) return std::to_string(*reinterpret_cast<DWORD*>(data));
        return platform::toUtf8(reinterpret_cast<const wchar_t*>(data));
    }

    static bool keyExists(const std::wstring& key, REGSAM view) {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) return false;
        RegCloseKey(opened);
        return true;
    }

    static std::vector<std::string> products() {
        std::vector<std::string> codes;
        // A code in its braces has 38 characters, and the terminator makes 39.
        wchar_t code[39];
        for (DWORD index = 0; MsiEnumProductsW(index, code) == ERROR_SUCCESS; ++index)
            codes.push_back(platform::toUtf8(code));
        return codes;
    }

    // The code is written out here and must stay that of the sample package, since the tests look
    // up its entry under this key.
    static inline const std::wstring kEntry = machine::msi::uninstallEntryKey(L"{11111111-2222-3333-4444-555555555501}");
    static inline const std::wstring kUpgradeKey =
        L"Software\\Classes\\Installer\\UpgradeCodes\\" + machine::msi::packedGuid(wide(samples::kUpgradeCode));

    static fs::path* directory_;
    static fs::path* v1_;
};

fs::path* RegistrationTest::directory_ = nullptr;
fs::path* RegistrationTest::v1_ = nullptr;

TEST_F(RegistrationTest, EntryAndRegistrationComeAndGoWithTheProduct) {
    ASSERT_EQ(MsiInstallProductW(v1_->wstring().c_str(), L""), static_cast<UINT>(ERROR_SUCCESS));
    const std::wstring packed = machine::msi::packedGuid(wide(samples::kV1Code));
    EXPECT_EQ(nativeValue(kEntry, L"DisplayName"), "Sample Tool");
    EXPECT_EQ(nativeValue(kEntry, L"DisplayVersion"), "1.0.0");
    EXPECT_EQ(nativeValue(kEntry, L"Publisher"), "Vondrelis Test");
    EXPECT_EQ(nativeValue(kEntry, L"UninstallString"), std::string("MsiExec.exe /I") + samples::kV1Code);
    EXPECT_EQ(nativeValue(kEntry, L"VersionMajor"), "1");
    EXPECT_EQ(nativeValue(kEntry, L"WindowsInstaller"), "1");
    EXPECT_FALSE(keyExists(kEntry, KEY_WOW64_32KEY)) << "the entry of a 32-bit package is in the native view";
    // The product is listed as a value named by its packed code and holding no text. An empty
    // answer therefore means present, as a missing value would read "(absent)".
    EXPECT_EQ(nativeValue(kUpgradeKey, packed.c_str()), "");
    const std::wstring userData =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\" + packed;
    EXPECT_EQ(nativeValue(userData + L"\\InstallProperties", L"DisplayName"), "Sample Tool");
    EXPECT_EQ(nativeValue(userData + L"\\Features", L"Main").size(), 60u) << "three components, 20 characters each";
    EXPECT_EQ(nativeValue(L"Software\\Classes\\Installer\\Products\\" + packed, L"ProductName"), "Sample Tool");

    ASSERT_EQ(MsiConfigureProductExW(wide(samples::kV1Code).c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
              static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_FALSE(keyExists(kEntry, KEY_WOW64_64KEY));
    // The upgrade key held this one product, so it goes as a whole and not just the value inside
    // it.
    EXPECT_FALSE(keyExists(kUpgradeKey, KEY_WOW64_64KEY));
    EXPECT_FALSE(keyExists(userData, KEY_WOW64_64KEY));
}

TEST_F(RegistrationTest, SourceIsRegisteredByItsFullPath) {
    std::string path = "Z:" + v1_->parent_path().string() + "/./unused/../" + v1_->filename().string();
    std::replace(path.begin(), path.end(), '/', '\\');
    ASSERT_EQ(MsiInstallProductW(wide(path.c_str()).c_str(), L""), static_cast<UINT>(ERROR_SUCCESS));
    std::string source = "Z:" + v1_->parent_path().string() + "/";
    std::replace(source.begin(), source.end(), '/', '\\');
    EXPECT_EQ(nativeValue(kEntry, L"InstallSource"), source);
}

// strace stops the machine tool as it enters each chosen call from the product's record on: the
// next Installer call finds either the whole product, registry and database alike, or nothing.
TEST_F(RegistrationTest, RunKilledWhileRegisteringLeavesRegistryAndDatabaseInAgreement) {
    if (!killpoints::available(*directory_ / "strace")) GTEST_SKIP() << "strace cannot trace a child here";
    const auto before = samples::machineSnapshot(root_);
    // The copy of the untouched machine lets every kill start from the same state.
    const fs::path base = *directory_ / "base";
    fs::remove_all(base);
    fs::copy(root_, base, fs::copy_options::recursive);
    const auto restore = [&] {
        fs::remove_all(root_);
        fs::copy(base, root_, fs::copy_options::recursive);
    };
    const killpoints::Run installing{ZOLVANE_BIN_DIR "/zolvane-machine", {"msi", "install", v1_->string()}, {},
                                     *directory_ / "killed"};
    // This lists the calls of a run that is not cut short, which is why the machine is put back
    // right after it.
    const std::vector<std::string> calls = killpoints::momentsOf(installing);
    restore();
    std::vector<std::size_t> moments;
    // Moments count from 1. The first call that mentions "packages" opens the range and all later
    // ones follow: with ten calls and the first mention in the fourth, the moments are 4 to 10.
    for (std::size_t moment = 1; moment <= calls.size(); ++moment)
        if (!moments.empty() || calls[moment - 1].find("packages") != std::string::npos) moments.push_back(moment);
    ASSERT_FALSE(moments.empty()) << "the run never cached its package";

    for (const std::size_t moment : moments) {
        SCOPED_TRACE("killed at " + calls[moment - 1]);
        ASSERT_TRUE(killpoints::runKilledAt(installing, calls, moment, restore));
        // The order matters here: products() is the Installer call that settles the killed run, so
        // it has to come before the registry is looked at.
        const bool registered = products() == std::vector<std::string>{samples::kV1Code};
        EXPECT_EQ(keyExists(kEntry, KEY_WOW64_64KEY), registered);
        EXPECT_EQ(keyExists(kUpgradeKey, KEY_WOW64_64KEY), registered);
        // A run that was undone must leave no trace at all, so the whole machine is compared and
        // not just the two keys.
        if (!registered) {
            EXPECT_EQ(samples::machineSnapshot(root_), before);
        }
    }
}

}  // namespace
