/*
 * Checks the shell path functions as pure text operations on Windows and host style paths; none of
 * the paths needs to exist. Three helpers wrap the calls that write into a caller's buffer and
 * turn a refusal into a marker string, so tables can list results and refusals side by side. The
 * later tests call the functions directly where buffer contents, returned pointers or error codes
 * matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/api/windows.h"

namespace {

std::wstring canonicalized(const wchar_t* path) {
    wchar_t buffer[MAX_PATH];
    return PathCanonicalizeW(buffer, path) ? buffer : L"<failed>";
}

std::wstring combinedPath(const wchar_t* directory, const wchar_t* file) {
    wchar_t buffer[MAX_PATH];
    return PathCombineW(buffer, directory, file) ? buffer : L"<failed>";
}

// The function shortens the path in place, so the constant text is first copied into a writable
// buffer. An empty result is still a success: "name" becomes "", while "C:\" has nothing to remove
// and gives the marker.
std::wstring withoutFileSpec(const wchar_t* path) {
    wchar_t buffer[MAX_PATH];
    std::wcscpy(buffer, path);
    return PathRemoveFileSpecW(buffer) ? buffer : L"<unchanged>";
}

}  // namespace

TEST(ShellPathsTest, CanonicalizeRemovesDotComponents) {
    // Surplus ".." components stop at the root: in "C:\a\..\..\b" the first removes "a" and the
    // second has no effect. For a network path the share belongs to the root and stays.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
        {L"C:\\a\\..\\..\\b", L"C:\\b"},
        {L"C:\\a\\b\\", L"C:\\a\\b\\"},
        {L"C:\\..", L"C:\\"},
        {L"\\\\server\\share\\..\\x", L"\\\\server\\share\\x"},
        {L"a\\..\\b", L"b"},
        {L"/tmp/a/../b", L"/tmp/b"},
    };
    for (const auto& [path, result] : cases) EXPECT_EQ(canonicalized(path), result) << path;
}

TEST(ShellPathsTest, CombineJoinsAndAbsoluteSecondPathWins) {
    // A second path with a leading backslash but no drive keeps the drive of the directory, so
    // "\root.txt" lands in "C:\".
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\dir", L"file.txt", L"C:\\dir\\file.txt"},
        {L"C:\\dir\\", L"sub\\..\\file.txt", L"C:\\dir\\file.txt"},
        {L"C:\\dir", L"D:\\other", L"D:\\other"},
        {L"C:\\dir", L"\\root.txt", L"C:\\root.txt"},
        {L"C:\\dir", L"", L"C:\\dir"},
        {L"/tmp/src", L"pkg.xml", L"/tmp/src/pkg.xml"},
        {L"C:\\dir", L"/host/x", L"/host/x"},
    };
    for (const auto& [directory, file, result] : cases) EXPECT_EQ(combinedPath(directory, file), result) << file;
}

TEST(ShellPathsTest, CombineFailsWhenTheResultExceedsMaxPath) {
    std::wstring directory = L"C:\\" + std::wstring(196, L'd');  // 199 characters
    std::wstring fits(59, L'f');                                 // 199 + 1 + 59 = 259, terminator makes 260
    EXPECT_EQ(combinedPath(directory.c_str(), fits.c_str()).size(), 259u);
    std::wstring tooLong(60, L'f');
    wchar_t buffer[MAX_PATH];
    // The marker character proves that the failing call itself empties the buffer.
    buffer[0] = L'x';
    EXPECT_EQ(PathCombineW(buffer, directory.c_str(), tooLong.c_str()), nullptr);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(ShellPathsTest, CombineMayWriteOverItsDirectory) {
    wchar_t buffer[MAX_PATH] = L"C:\\dir";
    EXPECT_EQ(PathCombineW(buffer, buffer, L"file"), buffer);
    EXPECT_STREQ(buffer, L"C:\\dir\\file");
}

TEST(ShellPathsTest, RemoveFileSpecStopsAtTheRoot) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\a\\b.txt", L"C:\\a"},
        {L"C:\\a", L"C:\\"},
        {L"C:\\a\\", L"C:\\a"},
        {L"C:\\", L"<unchanged>"},
        {L"name", L""},
        {L"\\a", L"\\"},
        {L"/tmp/x", L"/tmp"},
        {L"\\\\srv\\share\\f", L"\\\\srv\\share"},
    };
    for (const auto& [path, result] : cases) EXPECT_EQ(withoutFileSpec(path), result) << path;
}

TEST(ShellPathsTest, FindFileNamePointsAfterTheLastSeparator) {
    // A trailing separator does not count as the last one, so "C:\a\dir\" gives "dir\" and not an
    // empty name.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:\\a\\b.txt", L"b.txt"}, {L"C:\\a\\dir\\", L"dir\\"}, {L"C:name", L"name"},
        {L"plain", L"plain"},        {L"/tmp/x", L"x"},           {L"C:\\", L"C:\\"},
    };
    for (const auto& [path, result] : cases) EXPECT_STREQ(PathFindFileNameW(path), result) << path;
}

TEST(ShellPathsTest, RelativeMeansNoRootAndNoDrive) {
    EXPECT_TRUE(PathIsRelativeW(L"a\\b"));
    EXPECT_TRUE(PathIsRelativeW(L".."));
    EXPECT_FALSE(PathIsRelativeW(L"C:\\a"));
    EXPECT_FALSE(PathIsRelativeW(L"C:a"));
    EXPECT_FALSE(PathIsRelativeW(L"\\a"));
    EXPECT_FALSE(PathIsRelativeW(L"/tmp"));
    EXPECT_FALSE(PathIsRelativeW(L"\\\\server\\share"));
}

TEST(ShellPathsTest, AppendAndAddBackslash) {
    wchar_t buffer[MAX_PATH] = L"C:\\dir";
    EXPECT_TRUE(PathAppendW(buffer, L"\\sub"));
    EXPECT_STREQ(buffer, L"C:\\dir\\sub");
    // The returned pointer stands at the terminator, behind the backslash.
    LPWSTR end = PathAddBackslashW(buffer);
    EXPECT_STREQ(buffer, L"C:\\dir\\sub\\");
    EXPECT_EQ(*end, L'\0');
    EXPECT_EQ(PathAddBackslashW(buffer), end);  // already there

    // 259 characters and the terminator fill all 260 places, so neither call has room and both
    // must leave the text as it was.
    std::wstring full(MAX_PATH - 1, L'x');
    std::wcscpy(buffer, full.c_str());
    EXPECT_EQ(PathAddBackslashW(buffer), nullptr);
    EXPECT_FALSE(PathAppendW(buffer, L"more"));
    EXPECT_EQ(std::wstring(buffer), full);
}
