/*
 * Checks that the calls by which a program identifies its system answer from the machine
 * configuration: version, edition, processor, WOW64 state, exported functions and computer name.
 * Tests write settings with configure and then make the Windows calls, so a single process can
 * pose as many systems in turn. Settings accumulate within a test, which is why loops either set
 * everything they depend on or reset it first. Module lookups are also covered, including a host
 * library that is loaded when first asked for.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class OsIdentityTest : public MachineRootFixture {
protected:
    // Rewrites machine.conf with these settings over the current ones.
    void configure(const std::map<std::string, std::string>& settings) {
        // Settings not named here keep their values from earlier calls in the same test. The
        // reload follows so that the calls under test see the new ones.
        machine::init(root_, settings);
        machine::reloadConfig();
    }

    OSVERSIONINFOEXA extendedVersion() {
        OSVERSIONINFOEXA info{};
        // The size must be set before the call, because it is how GetVersionExA tells the extended
        // record from the basic one behind the same pointer type.
        info.dwOSVersionInfoSize = sizeof info;
        EXPECT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
        return info;
    }

    template <class Function>
    Function* exported(const wchar_t* module, const char* name) {
        // The result is null when the module does not export the name, so callers check it before
        // calling through it.
        return reinterpret_cast<Function*>(GetProcAddress(GetModuleHandleW(module), name));
    }
};

TEST_F(OsIdentityTest, VersionComesFromTheMachineConfiguration) {
    struct Case {
        std::map<std::string, std::string> settings;
        DWORD major, minor, build;
        WORD servicePack;
        BYTE productType;
        std::string csd;
    };
    // The product type may be a number or a word: "3" and "server" both give VER_NT_SERVER.
    // Service pack 0 gives an empty description, any of the others here "Service Pack N". Every
    // case sets all four values, so none depends on the case before it.
    const Case cases[] = {
        {{{"os_version", "6.1"}, {"os_build", "7601"}, {"service_pack", "1"}, {"product_type", "3"}},
         6,
         1,
         7601,
         1,
         VER_NT_SERVER,
         "Service Pack 1"},
        {{{"os_version", "6.1"}, {"os_build", "7600"}, {"service_pack", "0"}, {"product_type", "workstation"}},
         6,
         1,
         7600,
         0,
         VER_NT_WORKSTATION,
         ""},
        {{{"os_version", "5.2"}, {"os_build", "3790"}, {"service_pack", "2"}, {"product_type", "dc"}},
         5,
         2,
         3790,
         2,
         VER_NT_DOMAIN_CONTROLLER,
         "Service Pack 2"},
        {{{"os_version", "10.0"}, {"os_build", "14393"}, {"service_pack", "0"}, {"product_type", "server"}},
         10,
         0,
         14393,
         0,
         VER_NT_SERVER,
         ""},
    };
    for (const auto& c : cases) {
        configure(c.settings);
        auto info = extendedVersion();
        EXPECT_EQ(info.dwMajorVersion, c.major);
        EXPECT_EQ(info.dwMinorVersion, c.minor);
        EXPECT_EQ(info.dwBuildNumber, c.build);
        EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
        EXPECT_EQ(info.wServicePackMajor, c.servicePack);
        EXPECT_EQ(info.wProductType, c.productType);
        EXPECT_EQ(std::string(info.szCSDVersion), c.csd);
    }
}

TEST_F(OsIdentityTest, WideVersionCarriesTheSameFacts) {
    configure({{"os_version", "6.1"}, {"service_pack", "1"}});
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&info)));
    EXPECT_EQ(info.dwMinorVersion, 1u);
    EXPECT_EQ(std::wstring(info.szCSDVersion), L"Service Pack 1");
}

TEST_F(OsIdentityTest, VersionRecordSizeDecidesWhatIsFilled) {
    OSVERSIONINFOA basic{};
    // This size selects the shorter record, which ends before the service pack numbers and product
    // type.
    basic.dwOSVersionInfoSize = sizeof basic;
    EXPECT_TRUE(GetVersionExA(&basic));
    // Nothing is configured in this test, so the 6 comes from the settings the fixture starts
    // with.
    EXPECT_EQ(basic.dwMajorVersion, 6u);

    OSVERSIONINFOEXA wrong{};
    // 100 is the size of neither version record, so the call must refuse it rather than fill part
    // of the structure.
    wrong.dwOSVersionInfoSize = 100;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&wrong)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(OsIdentityTest, UnreadableConfigurationFailsInsteadOfGuessing) {
    // Each pass breaks one setting. A bad architecture makes even the version call fail, although
    // no version field holds it: the configuration is refused as a whole.
    for (auto setting : std::map<std::string, std::string>{
             {"os_version", "six"}, {"product_type", "mainframe"}, {"native_architecture", "vax"}}) {
        SCOPED_TRACE(setting.first);
        // Good values are restored first, since configure keeps earlier settings. Without this the
        // bad "os_version" or other value of one pass would cause the failure in the next and hide
        // what that pass checks.
        configure({{"os_version", "6.3"}, {"product_type", "3"}, {"native_architecture", "x64"}});
        configure({setting});
        OSVERSIONINFOEXA info{};
        info.dwOSVersionInfoSize = sizeof info;
        SetLastError(0);
        EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info)));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
        DWORD edition = 0;
        EXPECT_FALSE(GetProductInfo(6, 3, 0, 0, &edition));
    }
}

TEST_F(OsIdentityTest, ProcessorAndBitnessGiveWhatEachCallSees) {
    struct Case {
        const char* architecture;
        const char* bitness;
        WORD native;
        WORD seen;
        BOOL wow64;
    };
    // The native call reports the machine, the plain call what the process sees. On x64 with
    // 32-bit set they differ, AMD64 against INTEL, and WOW64 is true; where the process matches
    // the machine they agree and it is false.
    const Case cases[] = {
        {"x64", "64", PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_AMD64, FALSE},
        {"x64", "32", PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_ARCHITECTURE_INTEL, TRUE},
        {"x86", "32", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_INTEL, FALSE},
        {"x86", "64", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_ARCHITECTURE_INTEL, FALSE},  // no 64-bit process on x86
        {"ia64", "64", PROCESSOR_ARCHITECTURE_IA64, PROCESSOR_ARCHITECTURE_IA64, FALSE},
        {"arm64", "32", PROCESSOR_ARCHITECTURE_ARM64, PROCESSOR_ARCHITECTURE_INTEL, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.architecture) + "/" + c.bitness);
        configure({{"native_architecture", c.architecture}, {"process_bitness", c.bitness}});
        SYSTEM_INFO native{}, seen{};
        GetNativeSystemInfo(&native);
        GetSystemInfo(&seen);
        EXPECT_EQ(native.wProcessorArchitecture, c.native);
        EXPECT_EQ(seen.wProcessorArchitecture, c.seen);
        // 2 is neither TRUE nor FALSE, so the comparison below passes only if the call wrote an
        // answer.
        BOOL wow64 = 2;
        ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
        EXPECT_EQ(wow64, c.wow64);
    }
}

TEST_F(OsIdentityTest, IsWow64ProcessAnswersOnlyForTheCurrentProcess) {
    BOOL wow64 = FALSE;
    SetLastError(0);
    // An arbitrary number that differs from the handle GetCurrentProcess gives.
    EXPECT_FALSE(IsWow64Process(reinterpret_cast<HANDLE>(static_cast<intptr_t>(1234)), &wow64));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(OsIdentityTest, EditionFollowsProductTypeUnlessConfigured) {
    // Without a configured edition, server and workstation types get a standard one each. A
    // configured edition wins and may be decimal or hexadecimal: "13" is 0x0D, the standard server
    // core edition, and "0x1D" is the web server core one.
    const std::vector<std::pair<std::map<std::string, std::string>, DWORD>> cases = {
        {{{"product_type", "3"}}, PRODUCT_STANDARD_SERVER},
        {{{"product_type", "1"}}, PRODUCT_PROFESSIONAL},
        {{{"product_type", "3"}, {"product_edition", "13"}}, PRODUCT_STANDARD_SERVER_CORE},
        {{{"product_type", "3"}, {"product_edition", "0x1D"}}, PRODUCT_WEB_SERVER_CORE},
    };
    for (const auto& [settings, edition] : cases) {
        // Resets the edition before each case, because an edition left over from one case would
        // otherwise take part in the next.
        configure({{"product_edition", ""}});
        configure(settings);
        DWORD found = 0;
        ASSERT_TRUE(GetProductInfo(6, 1, 1, 0, &found));
        EXPECT_EQ(found, edition);
    }
}

TEST_F(OsIdentityTest, ExportsFollowTheWindowsVersion) {
    struct Case {
        const char* version;
        const wchar_t* module;
        const char* function;
        bool present;
    };
    // Pairs of versions mark the step at which a function appears: GetProductInfo is missing in
    // 5.2 and present in 6.0, GetNativeSystemInfo missing in 5.0 and present in 5.1. Module names
    // vary in case and in having ".dll", and all must resolve.
    const Case cases[] = {
        {"6.0", L"kernel32", "GetProductInfo", true},
        {"5.2", L"KERNEL32.DLL", "GetProductInfo", false},
        {"5.1", L"Kernel32", "GetNativeSystemInfo", true},
        {"5.0", L"Kernel32", "GetNativeSystemInfo", false},
        {"5.0", L"Kernel32", "IsWow64Process", false},
        {"5.2", L"Netapi32.dll", "NetValidatePasswordPolicy", true},
        {"5.1", L"netapi32", "NetValidatePasswordPolicyFree", false},
        {"6.3", L"Kernel32", "NoSuchFunction", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.function);
        configure({{"os_version", c.version}});
        HMODULE module = GetModuleHandleW(c.module);
        ASSERT_NE(module, nullptr);
        // Clearing the code here ensures that the one checked below comes from GetProcAddress and
        // not from an earlier call.
        SetLastError(0);
        FARPROC function = GetProcAddress(module, c.function);
        EXPECT_EQ(function != nullptr, c.present);
        if (!c.present) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
        }
    }
}

TEST_F(OsIdentityTest, ExportedFunctionIsTheCallItself) {
    configure({{"os_version", "6.1"}, {"product_type", "3"}, {"product_edition", "14"}});
    // The template argument is the function's type, from which exported makes the pointer. Calling
    // through it must give the configured edition, 14, which shows the pointer leads to a working
    // function and not just to a non-null address.
    auto* getProductInfo = exported<BOOL WINAPI(DWORD, DWORD, DWORD, DWORD, PDWORD)>(L"kernel32", "GetProductInfo");
    ASSERT_NE(getProductInfo, nullptr);
    DWORD edition = 0;
    ASSERT_TRUE(getProductInfo(6, 1, 0, 0, &edition));
    EXPECT_EQ(edition, static_cast<DWORD>(PRODUCT_ENTERPRISE_SERVER_CORE));
}

TEST_F(OsIdentityTest, UnknownModulesAreNotFound) {
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleW(L"user32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryW(L"shell32"), nullptr);
    // A full path in capitals reaches the module as well as its bare name does.
    HMODULE netapi = LoadLibraryW(L"C:\\Windows\\System32\\NETAPI32.DLL");
    ASSERT_NE(netapi, nullptr);
    EXPECT_TRUE(FreeLibrary(netapi));
}

// The transfer library is the host's own, loaded on demand; its calls are its real ones.
TEST_F(OsIdentityTest, TransferLibraryLoadsOnDemandAndExportsItsCalls) {
    HMODULE library = LoadLibraryW(L"LIBCURL.DLL");
    ASSERT_NE(library, nullptr);
    // The handle is the same although the name now lacks its extension and is in lower case.
    EXPECT_EQ(GetModuleHandleW(L"libcurl"), library);
    auto* version = reinterpret_cast<char* (*)()>(GetProcAddress(library, "curl_version"));
    ASSERT_NE(version, nullptr);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(version()).rfind("libcurl/", 0), 0u);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(library, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleW(L"libcurl.dll"), library);  // kept to the process's end
}

TEST_F(OsIdentityTest, ComputerNameIsUpperCasedAndSizeChecked) {
    configure({{"computer_name", "web-01"}});
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(std::wstring(name), L"WEB-01");
    // On success the size counts the characters without the terminator, 6 for "WEB-01". On
    // failure, below, it is the room needed including the terminator, 7.
    EXPECT_EQ(size, 6u);

    size = 3;
    SetLastError(0);
    EXPECT_FALSE(GetComputerNameW(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 7u);
}

}  // namespace
