// Files and directories: attributes, the codes of missing files and paths, find-first/next,
// move and copy with their flags, and deleting what may not be deleted.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/conformance/conformance.h"

namespace {

// Exercises the Win32 file calls inside the empty scratch directory that the base fixture prepares
// for each test. Tests set up files through makeFile, make the call in question, and compare its
// last error, which failure() folds into one number, with the expected code. Paths made read-only
// are collected in readOnly_ so that teardown can reset them before the base class finishes.
// Searches run through findAll, which sorts the names so that the order of the file system does
// not matter.
class FileConformance : public conformance::ConformanceTest {
protected:
    // Clears the read-only attribute of what a test left behind, so that the directory can go.
    void TearDown() override {
        // Results are ignored, so a path that a test has already reset or removed does no harm
        // here.
        for (const auto& path : readOnly_) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ConformanceTest::TearDown();
    }

    // Returns the full path even when the write failed: the fatal assertion in writeFile leaves
    // only writeFile, so the failure is recorded and the test goes on.
    std::wstring makeFile(const std::wstring& name, const std::string& content = "data") {
        const std::wstring path = scratch(name);
        conformance::writeFile(path, content);
        return path;
    }

    // The path is recorded only once the attribute is set. ASSERT_TRUE returns from this function
    // alone, so the calling test continues after a failure.
    void makeReadOnly(const std::wstring& path) {
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << GetLastError();
        readOnly_.push_back(path);
    }

    // Paths for TearDown to reset. A test that gets a read-only file in another way, such as by
    // copying one, has to add it here itself.
    std::vector<std::wstring> readOnly_;
};

// The last error after a call that failed, or 0 when it succeeded.
DWORD failure(BOOL ok) { return ok ? 0 : GetLastError(); }

TEST_F(FileConformance, AttributesTellFilesFromDirectories) {
    const std::wstring file = makeFile(L"file.txt");
    const DWORD fileAttributes = GetFileAttributesW(file.c_str());
    // The error value has all bits set, so it must be ruled out first; otherwise the directory bit
    // would seem to be set.
    ASSERT_NE(fileAttributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(fileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const DWORD directoryAttributes = GetFileAttributesW(scratchDir_.c_str());
    ASSERT_NE(directoryAttributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(directoryAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(FileConformance, ReadOnlyAttributeIsKept) {
    const std::wstring file = makeFile(L"file.txt");
    makeReadOnly(file);
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // FILE_ATTRIBUTE_NORMAL replaces the whole set of attributes, which is what clears the
    // read-only bit.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// The code depends on which part of the path is missing. With the parent present only the last
// name is absent, which gives 2; with a parent missing it is 3, however deep the gap.
TEST_F(FileConformance, MissingFileGivesTwoAndMissingDirectoryGivesThree) {
    struct Case {
        std::wstring path;
        DWORD error;
    };
    const Case cases[] = {
        {scratch(L"absent.txt"), ERROR_FILE_NOT_FOUND},
        {scratch(L"absent\\file.txt"), ERROR_PATH_NOT_FOUND},
        {scratch(L"absent\\deeper\\file.txt"), ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        // Cleared so that a code left by the previous case cannot satisfy the check below.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.path.c_str()), INVALID_FILE_ATTRIBUTES) << conformance::narrow(c.path);
        EXPECT_EQ(GetLastError(), c.error) << conformance::narrow(c.path);
        EXPECT_EQ(failure(DeleteFileW(c.path.c_str())), c.error) << conformance::narrow(c.path);
        EXPECT_EQ(failure(SetFileAttributesW(c.path.c_str(), FILE_ATTRIBUTE_NORMAL)), c.error)
            << conformance::narrow(c.path);
    }
}

// Follows one directory through its life, so the order matters: it must exist for the second
// creation to clash, and hold a file for the first removal to be refused.
TEST_F(FileConformance, DirectoryCreationAndRemovalCodes) {
    const std::wstring directory = scratch(L"dir");
    EXPECT_EQ(failure(CreateDirectoryW(directory.c_str(), nullptr)), 0u);
    EXPECT_EQ(failure(CreateDirectoryW(directory.c_str(), nullptr)), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(failure(CreateDirectoryW(scratch(L"absent\\dir").c_str(), nullptr)),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    conformance::writeFile(directory + L"\\inside.txt", "x");
    EXPECT_EQ(failure(RemoveDirectoryW(directory.c_str())), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // Aimed at a plain file, the call reports that the name is no directory and leaves the file
    // for the next line to delete.
    EXPECT_EQ(failure(RemoveDirectoryW((directory + L"\\inside.txt").c_str())), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_EQ(failure(DeleteFileW((directory + L"\\inside.txt").c_str())), 0u);
    EXPECT_EQ(failure(RemoveDirectoryW(directory.c_str())), 0u);
    EXPECT_EQ(GetFileAttributesW(directory.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileConformance, ReadOnlyFileAndDirectoryCannotBeDeletedAsFiles) {
    const std::wstring file = makeFile(L"locked.txt");
    makeReadOnly(file);
    EXPECT_EQ(failure(DeleteFileW(file.c_str())), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
    // A directory is refused with the same access code as a read-only file, not with a code about
    // its type.
    EXPECT_EQ(failure(DeleteFileW(scratchDir_.c_str())), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Returns the matching names sorted by character value, so upper case comes first: "TWO.TXT"
// before "one.txt". `endError` receives the FindFirstFileW error when the search could not start,
// else the code with which FindNextFileW stopped.
std::vector<std::wstring> findAll(const std::wstring& pattern, DWORD* endError) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        *endError = GetLastError();
        return names;
    }
    // The first match arrives together with the handle, so it is stored before the first
    // FindNextFileW overwrites `data`.
    do names.emplace_back(data.cFileName);
    while (FindNextFileW(find, &data));
    *endError = GetLastError();
    // Closed only after the last error was saved, since this call may change it.
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileConformance, FindListsMatchesCaseInsensitivelyWithDotEntries) {
    makeFile(L"one.txt");
    makeFile(L"TWO.TXT");
    makeFile(L"three.log");
    CreateDirectoryW(scratch(L"sub").c_str(), nullptr);
    struct Case {
        std::wstring pattern;
        std::vector<std::wstring> names;
        DWORD endError;
    };
    // A search that matched something ends with 18. One that matched nothing fails at the start,
    // with 2 when the directory exists and 3 when it does not.
    const Case cases[] = {
        {L"*", {L".", L"..", L"TWO.TXT", L"one.txt", L"sub", L"three.log"}, ERROR_NO_MORE_FILES},
        {L"*.txt", {L"TWO.TXT", L"one.txt"}, ERROR_NO_MORE_FILES},
        {L"t??ee.*", {L"three.log"}, ERROR_NO_MORE_FILES},
        {L"one.txt", {L"one.txt"}, ERROR_NO_MORE_FILES},
        {L"*.none", {}, ERROR_FILE_NOT_FOUND},
        {L"absent\\*", {}, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        DWORD endError = 0;
        EXPECT_EQ(findAll(scratch(c.pattern), &endError), c.names) << conformance::narrow(c.pattern);
        EXPECT_EQ(endError, c.endError) << conformance::narrow(c.pattern);
    }
}

TEST_F(FileConformance, FindReportsAttributesAndSize) {
    makeFile(L"sized.bin", std::string(1000, 'x'));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(scratch(L"sized.bin").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    // The size comes in two 32-bit halves; 1000 fits in the low one, so the high one must be 0.
    EXPECT_EQ(data.nFileSizeLow, 1000u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(FileConformance, MoveOntoAnExistingFileNeedsReplaceExisting) {
    const std::wstring source = makeFile(L"source.txt", "new");
    const std::wstring target = makeFile(L"target.txt", "old");
    // Without flags the move is refused and both files stay, ready for the second attempt.
    EXPECT_EQ(failure(MoveFileExW(source.c_str(), target.c_str(), 0)), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(failure(MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)), 0u);
    EXPECT_EQ(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(target.c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    EXPECT_EQ(data.nFileSizeLow, 3u) << "the target holds the moved file";
}

TEST_F(FileConformance, MoveCodesForMissingSourcesAndTargets) {
    const std::wstring source = makeFile(L"source.txt");
    EXPECT_EQ(failure(MoveFileExW(scratch(L"absent.txt").c_str(), scratch(L"x.txt").c_str(), 0)),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The source exists here, so the code can only come from the missing parent of the target.
    EXPECT_EQ(failure(MoveFileExW(source.c_str(), scratch(L"absent\\x.txt").c_str(), 0)),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileConformance, DirectoryMovesWithItsContent) {
    const std::wstring from = scratch(L"from");
    ASSERT_TRUE(CreateDirectoryW(from.c_str(), nullptr));
    conformance::writeFile(from + L"\\inside.txt", "x");
    // No flag is needed because both names lie in the scratch directory, on one volume.
    ASSERT_EQ(failure(MoveFileExW(from.c_str(), scratch(L"to").c_str(), 0)), 0u);
    EXPECT_NE(GetFileAttributesW(scratch(L"to\\inside.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(from.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileConformance, CopyKeepsTheSourceAndHonoursFailIfExists) {
    const std::wstring source = makeFile(L"source.txt", "content");
    const std::wstring target = makeFile(L"target.txt", "old");
    // TRUE means fail if the target exists. The code is 80 here, while MoveFileExW gives 183 for
    // the same clash.
    EXPECT_EQ(failure(CopyFileW(source.c_str(), target.c_str(), TRUE)), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(failure(CopyFileW(source.c_str(), target.c_str(), FALSE)), 0u);
    EXPECT_NE(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(failure(CopyFileW(scratch(L"absent.txt").c_str(), target.c_str(), FALSE)),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileConformance, CopyKeepsTheReadOnlyAttributeAndWillNotOverwriteAReadOnlyTarget) {
    const std::wstring source = makeFile(L"source.txt");
    makeReadOnly(source);
    const std::wstring target = scratch(L"target.txt");
    ASSERT_EQ(failure(CopyFileW(source.c_str(), target.c_str(), FALSE)), 0u);
    // The copy inherits the read-only attribute, so it needs resetting too. It is registered
    // before the checks so that cleanup happens even if one fails or the test is skipped.
    readOnly_.push_back(target);
    EXPECT_NE(GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // The skip leaves the test body at this point, so the attribute check above still runs under
    // Wine and only the overwrite is left out.
    ZO_SKIP_UNDER_WINE("CopyFileW overwrites a read-only target");
    EXPECT_EQ(failure(CopyFileW(source.c_str(), target.c_str(), FALSE)), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
