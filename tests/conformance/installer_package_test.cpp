// The Windows Installer installing and removing a small real package (built with wixl beside the
// test program): its file, its registry values, its registration and feature states, and what
// removal leaves.
#include <string>

#include "tests/conformance/conformance.h"

namespace {

// Installs a real package and compares what it leaves on the machine with the expected file,
// registry values, product properties and feature states. Setup silences the installer and picks a
// directory inside the scratch directory, which install() passes on the command line. registryText
// and productInfo turn failures into text as well, so a single comparison covers either outcome.
// Installation changes state outside the scratch directory, so teardown removes the product by its
// code after each test.
const WCHAR kProductCode[] = L"{C0F0A111-0000-4000-8000-000000000001}";
// MsiEnumRelatedProductsW leads from this code back to kProductCode.
const WCHAR kUpgradeCode[] = L"{C0F0A111-0000-4000-8000-0000000000FF}";
const WCHAR kValuesKey[] = L"Software\\ZolvaneConformance\\Sample";

// Keeps the program's folder with its last separator: "C:\t\suite.exe" gives
// "C:\t\conformance_sample.msi". Without a separator, npos + 1 wraps to 0 and the bare file name
// remains.
std::wstring samplePackage() {
    const std::wstring program = conformance::testProgramPath();
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"conformance_sample.msi";
}

class InstallerPackageConformance : public conformance::ConformanceTest {
protected:
    void SetUp() override {
        ConformanceTest::SetUp();
        // Holds for later installer calls in this process, which must not stop at a dialog with
        // nobody there to answer.
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        installDir_ = scratch(L"Sample Tool");
    }

    void TearDown() override {
        // Also runs when nothing was installed or the test removed the product itself; the call
        // then fails and its result is ignored.
        MsiConfigureProductExW(kProductCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L"");
        ConformanceTest::TearDown();
    }

    UINT install(const std::wstring& properties = L"") {
        // The directory is quoted because "Sample Tool" contains a space. The blank after it
        // separates any further properties.
        const std::wstring commandLine = L"INSTALLDIR=\"" + installDir_ + L"\" " + properties;
        return MsiInstallProductW(samplePackage().c_str(), commandLine.c_str());
    }

    // The value in the 32-bit view, where a package for x86 writes; "(absent)" when there is none.
    static std::wstring registryText(const WCHAR* name) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kValuesKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return L"(absent)";
        BYTE data[1024] = {};
        DWORD size = sizeof data, type = 0;
        const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data, &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS) return L"(absent)";
        // The prefix keeps types apart: the number 42 becomes "dword 42", a string "42" stays
        // "42".
        if (type == REG_DWORD) return L"dword " + std::to_wstring(*reinterpret_cast<DWORD*>(data));
        return reinterpret_cast<const WCHAR*>(data);
    }

    // Gives the property's text, or the installer's error code in parentheses. `size` counts
    // characters, not bytes.
    static std::wstring productInfo(const WCHAR* property) {
        WCHAR value[512] = {};
        DWORD size = 512;
        const UINT result = MsiGetProductInfoW(kProductCode, property, value, &size);
        return result == ERROR_SUCCESS ? std::wstring(value) : L"(" + std::to_wstring(result) + L")";
    }

    std::wstring installDir_;
};

TEST_F(InstallerPackageConformance, InstallsItsFileValuesAndRegistration) {
    ASSERT_EQ(install(L"GREETING=\"good day\""), static_cast<UINT>(ERROR_SUCCESS));

    EXPECT_NE(GetFileAttributesW((installDir_ + L"\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    // The stored path ends in a backslash although installDir_ does not.
    EXPECT_EQ(registryText(L"Path"), installDir_ + L"\\");
    EXPECT_EQ(registryText(L"Greeting"), L"good day");
    EXPECT_EQ(registryText(L"Count"), L"dword 42");

    EXPECT_EQ(productInfo(INSTALLPROPERTY_VERSIONSTRING), L"1.2.3");
    EXPECT_EQ(productInfo(INSTALLPROPERTY_PRODUCTNAME), L"Zolvane Conformance Sample");
    EXPECT_EQ(productInfo(INSTALLPROPERTY_PUBLISHER), L"Vondrelis Conformance");
    // Room for the 38 characters of a braced GUID and the terminating null.
    WCHAR related[39] = {};
    EXPECT_EQ(MsiEnumRelatedProductsW(kUpgradeCode, 0, 0, related), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_EQ(std::wstring(related), kProductCode);
    EXPECT_EQ(MsiQueryFeatureStateW(kProductCode, L"Main"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(MsiQueryFeatureStateW(kProductCode, L"NoSuchFeature"), INSTALLSTATE_UNKNOWN);
}

TEST_F(InstallerPackageConformance, FeatureLeftOutIsAbsent) {
    ZO_SKIP_UNDER_WINE("a feature that is not installed is not published, so its state is unknown");
    ASSERT_EQ(install(), static_cast<UINT>(ERROR_SUCCESS));
    // The product is known but this feature was not chosen, which differs from the unknown state
    // of a name the package lacks.
    EXPECT_EQ(MsiQueryFeatureStateW(kProductCode, L"Extra"), INSTALLSTATE_ABSENT);
}

TEST_F(InstallerPackageConformance, RemovalTakesEverythingBack) {
    // Installed where the package puts it: the removal finds the files without being told.
    ASSERT_EQ(MsiInstallProductW(samplePackage().c_str(), L""), static_cast<UINT>(ERROR_SUCCESS));
    // Read before the removal, which deletes the value. It already ends in a backslash, so the
    // file name is simply appended.
    const std::wstring installed = registryText(L"Path");
    ASSERT_NE(GetFileAttributesW((installed + L"readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(MsiConfigureProductExW(kProductCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
              static_cast<UINT>(ERROR_SUCCESS));

    EXPECT_EQ(GetFileAttributesW((installed + L"readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(registryText(L"Path"), L"(absent)");
    EXPECT_EQ(productInfo(INSTALLPROPERTY_VERSIONSTRING), L"(1605)");
    EXPECT_EQ(MsiConfigureProductExW(kProductCode, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L""),
              static_cast<UINT>(ERROR_UNKNOWN_PRODUCT));
}

TEST_F(InstallerPackageConformance, MissingAndInvalidPackagesHaveTheirCodes) {
    ZO_SKIP_UNDER_WINE(
        "a missing package gives ERROR_FILE_NOT_FOUND and a file that is no package "
        "ERROR_FUNCTION_FAILED");
    EXPECT_EQ(MsiInstallProductW(scratch(L"missing.msi").c_str(), L""),
              static_cast<UINT>(ERROR_INSTALL_PACKAGE_OPEN_FAILED));
    // This file exists and can be opened, so the error moves from opening the package (1619) to
    // its content (1620).
    conformance::writeFile(scratch(L"text.msi"), "not a package");
    EXPECT_EQ(MsiInstallProductW(scratch(L"text.msi").c_str(), L""), static_cast<UINT>(ERROR_INSTALL_PACKAGE_INVALID));
}

}  // namespace
