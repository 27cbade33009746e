/*
 * Checks the system helpers for versions, random strings, architecture, folders, addresses and
 * password rules. The helpers that ask the system run against a test machine whose settings each
 * test supplies, or against small program images written into its file tree. Most tests pair a
 * successful result with the failure of the same helper, checking the error code or the text that
 * names the file, index or call. The version and random string tests at the start need no machine
 * at all.
 */
#include "system/system_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "system/vexception.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/pe_image_builder.h"

namespace {

class SystemHelpersTest : public MachineRootFixture {
protected:
    // May be called several times in one test; helper calls made afterwards answer by the new
    // settings.
    void configure(const std::map<std::string, std::string>& settings) {
        machine::init(root_, settings);
        machine::reloadConfig();
    }
};

TEST(CompareVersionStringsTest, NumbersCompareInTurn) {
    struct Case {
        std::wstring a, b;
        int result;
    };
    // Parts compare as numbers, so 1.10 is above 1.9. A version that runs out of parts first is
    // lower, even if the other goes on with 0, as in 1.2 and 1.2.0. A part without digits counts
    // as 0, and so does an empty version.
    const Case cases[] = {
        {L"1.10", L"1.9", 1}, {L"1.9", L"1.10", -1},       {L"1.2", L"1.2.0", -1},     {L"1.2.0", L"1.2", 1},
        {L"2", L"2", 0},      {L"3.17.29", L"3.17.29", 0}, {L"3.17.29", L"3.17.3", 1}, {L"", L"0", 0},
        {L"x", L"0", 0},      {L"1.x", L"1.0", 0},         {L"10", L"9.9", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareVersionStrings(c.a, c.b), c.result)
            << std::string(c.a.begin(), c.a.end()) << " vs " << std::string(c.b.begin(), c.b.end());
}

TEST(RandomStringTest, EveryClassTakesItsTurn) {
    struct Case {
        int length;
        int digits, upper, lower;
    };
    // Digit, upper case and lower case take turns in that order, so 7 characters hold 3 digits and
    // 2 of each other class, and a single character is a digit. Zero and negative lengths give an
    // empty text.
    const Case cases[] = {{6, 2, 2, 2}, {7, 3, 2, 2}, {3, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 0, 0}, {-5, 0, 0, 0}};
    for (const auto& c : cases) {
        std::string text = randomString(c.length);
        EXPECT_EQ(text.size(), static_cast<size_t>(std::max(c.length, 0)));
        EXPECT_EQ(std::count_if(text.begin(), text.end(), ::isdigit), c.digits) << text;
        EXPECT_EQ(std::count_if(text.begin(), text.end(), ::isupper), c.upper) << text;
        EXPECT_EQ(std::count_if(text.begin(), text.end(), ::islower), c.lower) << text;
    }
}

TEST(RandomStringTest, CallsDoNotRepeat) {
    // 24 characters from 10 * 26 * 26 choices per three: a repeat means the generator repeats.
    EXPECT_NE(randomString(24), randomString(24));
}

TEST_F(SystemHelpersTest, DllVersionPacksTheFixedFileVersion) {
    test_pe::writeFile(host("C:\\App\\app.exe"), test_pe::peImage(test_pe::versionResource(3, 17, 29, 65535)));
    // Each part takes 16 bits with the major number on top, so packed versions can be compared as
    // plain integers. 65535 fills the lowest part completely and must not spill into the 29 above
    // it.
    EXPECT_EQ(getDllVersion(L"C:\\App\\app.exe"),
              (uint64_t{3} << 48) | (uint64_t{17} << 32) | (uint64_t{29} << 16) | 65535);
}

TEST_F(SystemHelpersTest, DllVersionOfAMissingFileNamesTheFile) {
    // Creates the folder so that only the file itself is missing.
    std::filesystem::create_directories(host("C:\\App"));
    try {
        getDllVersion(L"C:\\App\\missing.exe");
        FAIL();
    } catch (const VFileNotFoundException& failure) {
        EXPECT_NE(failure.text().find(L"GetFileVersionInfoSize for file 'C:\\App\\missing.exe'"), std::wstring::npos);
        ASSERT_FALSE(failure.frames().empty());
        EXPECT_EQ(failure.frames().back().function, "getDllVersion");
        EXPECT_EQ(failure.frames().back().context, L"");
    }
}

TEST_F(SystemHelpersTest, DllVersionOfAnImageWithoutVersionRaisesByTheCode) {
    // A valid image with no version data, so the failure comes from the missing resource and not
    // from an unreadable file.
    test_pe::writeFile(host("C:\\App\\plain.exe"), test_pe::peImage(test_pe::Bytes{}));
    try {
        getDllVersion(L"C:\\App\\plain.exe");
        FAIL();
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    }
}

TEST_F(SystemHelpersTest, DllVersionWithoutFixedPartRaisesTheQueryFailure) {
    // The version block exists but its root holds no value. Loading it therefore works, and the
    // failure comes one step later, when the fixed part is queried.
    test_pe::Node root{L"VS_VERSION_INFO", {}, false, {}};
    test_pe::writeFile(host("C:\\App\\nofixed.exe"), test_pe::peImage(test_pe::serialize(root)));
    try {
        getDllVersion(L"C:\\App\\nofixed.exe");
        FAIL();
    } catch (const vexception& failure) {
        EXPECT_EQ(failure.text(), L"VerQueryValue for file 'C:\\App\\nofixed.exe' failed");
    }
}

TEST_F(SystemHelpersTest, ArchitectureCodeFollowsTheProcessor) {
    struct Case {
        const char* version;
        const char* architecture;
        const char* bitness;
        int code;
    };
    // For x64 the bitness of the process makes no difference. For arm64 it does: a 32-bit process
    // gets the Wow64 code and a 64-bit one the code for other processors.
    const Case cases[] = {
        {"5.0", "x64", "64", kOsArchitectureX86},  // no native query: taken as x86
        {"6.1", "x86", "32", kOsArchitectureX86},     {"6.1", "ia64", "64", kOsArchitectureIa64},
        {"6.1", "x64", "64", kOsArchitectureX64},     {"6.1", "x64", "32", kOsArchitectureX64},
        {"6.1", "arm64", "32", kOsArchitectureWow64}, {"6.1", "arm64", "64", kOsArchitectureOther},
    };
    for (const auto& c : cases) {
        configure({{"os_version", c.version}, {"native_architecture", c.architecture}, {"process_bitness", c.bitness}});
        EXPECT_EQ(getOSArchitecture(), c.code) << c.version << " " << c.architecture << "/" << c.bitness;
    }
}

TEST_F(SystemHelpersTest, ArchitectureThatCannotBeAskedRaises) {
    // A version that is not a number makes the system query itself fail, which must raise rather
    // than fall back to a default architecture.
    configure({{"os_version", "broken"}});
    try {
        getOSArchitecture();
        FAIL();
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_NE(failure.text().find(L"Unable to determinate windows type"), std::wstring::npos);
    }
}

TEST_F(SystemHelpersTest, WellKnownPathsOfTheMachine) {
    EXPECT_EQ(getWellKnownPath(CSIDL_WINDOWS, false), L"C:\\Windows");
    EXPECT_EQ(getWellKnownPath(CSIDL_PROGRAM_FILES, false), L"C:\\Program Files");
    // The same index leads a 32-bit process to the folder for 32-bit programs.
    configure({{"process_bitness", "32"}});
    EXPECT_EQ(getWellKnownPath(CSIDL_PROGRAM_FILES, false), L"C:\\Program Files (x86)");
}

TEST_F(SystemHelpersTest, MissingWellKnownFolderIsMadeOnlyWhenAsked) {
    configure({{"user_name", "Operator"}});
    try {
        // Must run before the call with true, which makes the folder and would let this one
        // succeed.
        getWellKnownPath(CSIDL_PERSONAL, false);
        FAIL();
    } catch (const vexception& failure) {
        EXPECT_EQ(failure.text(), L"SHGetSpecialFolderPath failed for index 5");
    }
    EXPECT_EQ(getWellKnownPath(CSIDL_PERSONAL, true), L"C:\\Users\\Operator\\Documents");
    EXPECT_TRUE(std::filesystem::is_directory(host("C:\\Users\\Operator\\Documents")));
    // Asking for creation does not help with an index that stands for no known folder.
    EXPECT_THROW(getWellKnownPath(0x7777, true), vexception);
}

TEST_F(SystemHelpersTest, AddressesArePlainDottedDecimalsWithoutLoopback) {
    const std::vector<std::pair<std::string, std::list<std::string>>> cases = {
        {"10.0.0.5", {"10.0.0.5"}},
        {"192.168.1.20, 127.0.0.1, 10.0.0.5, 0.0.0.0", {"10.0.0.5", "192.168.1.20"}},
        {"127.0.0.1", {}},
        {"172.16.0.1, 1.2.3.4, 172.16.0.9, 10.1.1.1, 10.1.1.2, 10.1.1.3, 10.1.1.4, 10.1.1.5",
         {"1.2.3.4", "10.1.1.1", "10.1.1.2", "10.1.1.3", "10.1.1.4", "10.1.1.5", "172.16.0.1", "172.16.0.9"}},
    };
    for (const auto& [configured, addresses] : cases) {
        configure({{"ip_addresses", configured}});
        EXPECT_EQ(IP::getAddresses(), addresses) << configured;
    }
}

TEST_F(SystemHelpersTest, AddressTableThatCannotBeReadRaises) {
    // 300 does not fit into one byte of an address, so the whole query fails instead of skipping
    // the entry.
    configure({{"ip_addresses", "10.0.0.300"}});
    try {
        IP::getAddresses();
        FAIL();
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_NE(failure.text().find(L"Unable to get ip addresses"), std::wstring::npos);
    }
}

TEST_F(SystemHelpersTest, PasswordPolicyResultTellsWhatIsWrong) {
    configure({{"password_min_length", "8"}, {"password_max_length", "20"}, {"password_complexity", "1"}});
    struct Case {
        std::wstring password;
        int result;
    };
    // With limits of 8 and 20, Ab1 has 3 characters and the second password 21. abcdefgh is long
    // enough but all lower case, while Abcdefg1 also has 8 characters and mixes three classes. The
    // last one has length and variety, yet contains the account name admin in other case.
    const Case cases[] = {
        {L"Ab1", kPasswordTooShort},   {L"Abcdefgh1234567890xyz", kPasswordTooLong}, {L"abcdefgh", kPasswordTooSimple},
        {L"Abcdefg1", kPasswordValid}, {L"My-Admin-Pass1", kPasswordTooSimple},  // holds the account name
    };
    // A failure prints only the length of the password, which is enough to tell the cases apart.
    for (const auto& c : cases) EXPECT_EQ(validatePasswordPolicy(L"admin", c.password), c.result) << c.password.size();
}

TEST_F(SystemHelpersTest, WithoutPolicyCheckEveryPasswordCounts) {
    configure({{"os_version", "5.1"}, {"password_min_length", "8"}});
    // One character passes despite the minimum of 8: on this system version the policy is not
    // consulted, so kPasswordValid does not prove that a password meets it.
    EXPECT_EQ(validatePasswordPolicy(L"admin", L"x"), kPasswordValid);
}

}  // namespace
