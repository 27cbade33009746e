/*
 * Checks how paths are expanded and where the Windows, system, temporary and current directories
 * lie. The expectations rest on a start state in which the current directory is
 * C:\Windows\System32 and TMP is unset. A length returned on success leaves out the terminator,
 * while a buffer that is too small makes the directory calls return the size with it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace {

std::wstring fullPathOf(const wchar_t* path, std::wstring* filePart = nullptr) {
    wchar_t buffer[MAX_PATH];
    LPWSTR part = nullptr;
    DWORD length = GetFullPathNameW(path, MAX_PATH, buffer, &part);
    if (filePart) *filePart = part ? part : L"<none>";
    return length ? std::wstring(buffer, length) : L"<failed>";
}

}  // namespace

using DirectoriesTest = MachineRootFixture;

TEST_F(DirectoriesTest, FullPathResolvesAgainstTheCurrentDirectory) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"x.txt", L"C:\\Windows\\System32\\x.txt"},
        {L"..\\TEMP\\", L"C:\\Windows\\TEMP\\"},
        {L"c:/a/./b/../c", L"C:\\a\\c"},
        {L"\\root", L"C:\\root"},
        {L"/tmp/x/../y", L"/tmp/y"},
    };
    for (const auto& [path, result] : cases) EXPECT_EQ(fullPathOf(path), result) << path;
}

TEST_F(DirectoriesTest, FullPathPointsAtTheFileName) {
    std::wstring part;
    fullPathOf(L"C:\\dir\\name.txt", &part);
    EXPECT_EQ(part, L"name.txt");
    fullPathOf(L"C:\\dir\\", &part);
    EXPECT_EQ(part, L"<none>");
}

TEST_F(DirectoriesTest, ShortBufferAsksForTheSizeWithTerminator) {
    wchar_t buffer[4];
    // C:\abc has 6 characters, so 7 with the terminator.
    EXPECT_EQ(GetFullPathNameW(L"C:\\abc", 4, buffer, nullptr), 7u);
    EXPECT_EQ(GetWindowsDirectoryW(buffer, 4), 11u);
    EXPECT_EQ(GetTempPathW(4, buffer), 17u);
}

TEST_F(DirectoriesTest, WellKnownDirectories) {
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), 10u);
    EXPECT_STREQ(buffer, L"C:\\Windows");
    ASSERT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 19u);
    EXPECT_STREQ(buffer, L"C:\\Windows\\System32");
    ASSERT_EQ(GetTempPathW(MAX_PATH, buffer), 16u);
    EXPECT_STREQ(buffer, L"C:\\Windows\\TEMP\\");
}

TEST_F(DirectoriesTest, TempPathFollowsTmp) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", L"C:\\Users\\x\\Temp"));
    wchar_t buffer[MAX_PATH];
    GetTempPathW(MAX_PATH, buffer);
    EXPECT_STREQ(buffer, L"C:\\Users\\x\\Temp\\");
    // Null removes TMP again; the default path expected in WellKnownDirectories needs it unset.
    SetEnvironmentVariableW(L"TMP", nullptr);
}

TEST_F(DirectoriesTest, CurrentDirectoryChangesOnlyToAnExistingDirectory) {
    std::ofstream(host("C:\\file.txt")) << "x";
    // The last missing component gives "file not found", a missing parent gives "path not found",
    // and an existing file is "not a directory".
    EXPECT_FALSE(SetCurrentDirectoryW(L"C:\\file.txt"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(SetCurrentDirectoryW(L"C:\\missing"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(SetCurrentDirectoryW(L"C:\\missing\\deeper"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    ASSERT_TRUE(SetCurrentDirectoryW(L"C:\\Program Files\\"));
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), 16u);
    EXPECT_STREQ(buffer, L"C:\\Program Files");
}

TEST_F(DirectoriesTest, ModuleFileNameIsTheRunningProgram) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
    ASSERT_GT(length, 0u);
    EXPECT_NE(std::wstring(buffer).find(L"platform_tests"), std::wstring::npos);

    wchar_t shortBuffer[5];
    // Unlike the directory calls, this one cuts the path and returns the buffer size: 4 characters
    // and a terminator at index 4.
    EXPECT_EQ(GetModuleFileNameW(nullptr, shortBuffer, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(shortBuffer[4], L'\0');
}
