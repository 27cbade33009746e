/*
 * Stores registry values through the wide calls or as raw bytes and reads them back through the
 * ANSI ones, checking how text is converted, how sizes are counted and which codes failures give.
 * The fixture keeps a wide handle open for writing, while reads open a handle of their own by the
 * ANSI path, so both spellings of the key must name the same place. A last test, apart from the
 * registry, covers the process's error mode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/api/win_error_mode.h"
#include "platform/api/win_registry_ansi.h"
#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace {

const wchar_t* const kKey = L"SOFTWARE\\Zolvane\\AnsiTest";

class RegistryAnsiTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        RegCloseKey(key_);
        MachineRootFixture::TearDown();
    }

    // The caller passes the terminators as part of the characters, so a value can also be stored
    // without one.
    void storeWide(const wchar_t* name, DWORD type, const std::wstring& characters) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(characters.data()),
                                 static_cast<DWORD>(characters.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void storeBytes(const wchar_t* name, DWORD type, const std::string& bytes) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }
    // The value read through the ANSI calls, as bytes.
    static std::string readAnsi(const char* name, DWORD* type = nullptr) {
        // The type is taken from the size query alone, and the second call fetches the data into a
        // buffer of just that size. The final resize follows the size reported with the data, so
        // too large a first answer does not leave "?" characters unnoticed in it.
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zolvane\\AnsiTest", 0, KEY_QUERY_VALUE, &key),
                  ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, type, nullptr, &size), ERROR_SUCCESS) << name;
        std::string data(size, '?');
        EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size),
                  ERROR_SUCCESS);
        data.resize(size);
        RegCloseKey(key);
        return data;
    }

    HKEY key_ = nullptr;
};

TEST_F(RegistryAnsiTest, StringsComeBackInTheAnsiCodePageWithTheTerminatorsTheyHave) {
    // The lengths are spelled out because a literal with null characters inside would otherwise be
    // cut at the first of them.
    storeWide(L"Terminated", REG_SZ, std::wstring(L"17.8\0", 5));
    storeWide(L"Unterminated", REG_SZ, L"17.8");
    storeWide(L"Accented", REG_EXPAND_SZ, std::wstring(L"Gr\u00fc\u00dfe \u20ac\0", 8));
    storeWide(L"Multi", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5));
    storeBytes(L"Binary", REG_BINARY, std::string("\x31\x00\x32", 3));
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    };
    // A character of the code page becomes one byte, so the eight characters of "Accented" come
    // back as eight bytes, the euro sign as 0x80. Binary data passes unconverted, and no
    // terminator is added to text stored without one.
    const Case cases[] = {
        {"Terminated", REG_SZ, std::string("17.8\0", 5)},
        {"Unterminated", REG_SZ, "17.8"},
        {"Accented", REG_EXPAND_SZ,
         std::string("Gr\xfc\xdf"
                     "e \x80\0",
                     8)},  // Windows-1252
        {"Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
        {"Binary", REG_BINARY, std::string("\x31\x00\x32", 3)},
        {"terminated", REG_SZ, std::string("17.8\0", 5)},  // names in any case
    };
    for (const Case& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(readAnsi(c.name, &type), c.bytes) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
}

TEST_F(RegistryAnsiTest, ShortBufferGetsTheNeededSizeAndAbsentNamesTheirCode) {
    storeWide(L"Version", REG_SZ, std::wstring(L"17.8.11\0", 8));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zolvane\\AnsiTest", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    BYTE buffer[4];
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Version", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    // The size needed is counted in ANSI bytes: seven characters and the terminator make 8,
    // however wide the stored characters are.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    HKEY absent = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zolvane\\Missing", 0, KEY_QUERY_VALUE, &absent),
              ERROR_FILE_NOT_FOUND);
}

TEST(ErrorModeTest, SetErrorModeReturnsThePreviousMode) {
    UINT original = GetErrorMode();
    EXPECT_EQ(SetErrorMode(original | SEM_NOGPFAULTERRORBOX), original);
    EXPECT_EQ(GetErrorMode(), original | SEM_NOGPFAULTERRORBOX);
    // This puts the mode back for the tests that follow in the same process, and shows that the
    // flag set before is what comes back.
    EXPECT_EQ(SetErrorMode(original), original | SEM_NOGPFAULTERRORBOX);
}

}  // namespace
