/*
 * Builds a small directory on the test machine's C: drive and checks what the Windows file search
 * calls report for it. Expected results are whole lists of names, so order counts as well as
 * content. A failed search comes back as a one-element list with its error code, which lets
 * successes and failures share one table format.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

class FindFilesTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Dir\\Sub"));
        std::ofstream(host("C:\\Dir\\Alpha.txt")) << "12345";
        std::ofstream(host("C:\\Dir\\beta.TXT")) << "";
        std::ofstream(host("C:\\Dir\\gamma")) << "";
    }

    // The names found, or the code of the failure as "error N".
    std::vector<std::wstring> names(const wchar_t* pattern) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(pattern, &data);
        if (find == INVALID_HANDLE_VALUE) return {L"error " + std::to_wstring(GetLastError())};
        // The first call already delivers an entry, so it is stored before the loop asks for the
        // next one.
        std::vector<std::wstring> found{data.cFileName};
        while (FindNextFileW(find, &data)) found.push_back(data.cFileName);
        // FindNextFileW returns zero for the end of the list and for a real failure alike; only
        // the last error tells them apart. It is read before FindClose, which could change it.
        EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(find));
        return found;
    }
};

using Names = std::vector<std::wstring>;

}  // namespace

TEST_F(FindFilesTest, PatternsMatchWithoutCaseAndListDotEntries) {
    // The order ignores case, which puts "Sub" last, and "*." selects names without an extension.
    const std::pair<const wchar_t*, Names> cases[] = {
        {L"C:\\Dir\\*", {L".", L"..", L"Alpha.txt", L"beta.TXT", L"gamma", L"Sub"}},
        {L"C:\\Dir\\*.*", {L".", L"..", L"Alpha.txt", L"beta.TXT", L"gamma", L"Sub"}},
        {L"c:\\dir\\*.txt", {L"Alpha.txt", L"beta.TXT"}},
        {L"C:\\Dir\\?AMMA", {L"gamma"}},
        {L"C:\\Dir\\a*", {L"Alpha.txt"}},
        {L"C:\\DIR\\ALPHA.TXT", {L"Alpha.txt"}},
        {L"C:\\Dir\\*.", {L".", L"..", L"gamma", L"Sub"}},
        {L"C:\\Dir", {L"Dir"}},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(names(pattern), expected) << pattern;
}

TEST_F(FindFilesTest, FailuresTellNoMatchFromMissingDirectory) {
    // Code 2 means the directory exists but nothing matched; code 3 means the part before the last
    // backslash is not a directory, as with Alpha.txt.
    const std::pair<const wchar_t*, Names> cases[] = {
        {L"C:\\Dir\\*.none", {L"error 2"}},
        {L"C:\\Dir\\", {L"error 2"}},
        {L"C:\\Missing\\*", {L"error 3"}},
        {L"C:\\Dir\\Alpha.txt\\*", {L"error 3"}},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(names(pattern), expected) << pattern;
}

TEST_F(FindFilesTest, DriveRootHasNoDotEntries) {
    Names found = names(L"C:\\*");
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found.front(), L".");
}

TEST_F(FindFilesTest, EntriesCarrySizeAndAttributes) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"C:\\Dir\\alpha.txt", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    FindClose(find);

    find = FindFirstFileW(L"C:\\Dir\\S*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    FindClose(find);
}

TEST_F(FindFilesTest, UnknownHandleIsRefused) {
    WIN32_FIND_DATAW data;
    // The address of a local variable serves as a handle that no search returned.
    int notASearch = 0;
    EXPECT_FALSE(FindNextFileW(&notASearch, &data));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindClose(&notASearch));
}
