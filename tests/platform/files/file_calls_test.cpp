/*
 * Exercises the calls that work on a file by its path: reading and setting attributes, and
 * creating, removing, deleting, moving and copying. The fixture lays out a small tree under
 * C:\Data, a test acts on it through Windows paths, and the outcome is then checked on the host,
 * either through host() or directly under root_. Error codes mostly pass through failureOf, which
 * folds success and last error into one number. Windows paths match without regard to case, while
 * the host paths under drives/c are spelled exactly as the entry should be stored.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/api/windows.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

class FileCallsTest : public MachineRootFixture {
protected:
    // The base setup runs before host() is first used. Tests count on the exact tree: Data and Sub
    // must not be empty, File.txt holds hello and inner.txt holds x.
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Data\\Sub"));
        write("C:\\Data\\File.txt", "hello");
        write("C:\\Data\\Sub\\inner.txt", "x");
    }

    void write(const char* windowsPath, const std::string& content) {
        testsupport::writeFile(host(windowsPath), content);
    }

    std::string read(const char* windowsPath) { return testsupport::readFile(host(windowsPath)); }

    // The last error of a failed call, 0 when it succeeded.
    template <class Call>
    DWORD failureOf(Call call) {
        // Clearing the code first keeps an older failure from being reported for this call. A call
        // that fails without setting a code also yields 0, so the tests that expect 0 look at the
        // files as well.
        SetLastError(0);
        return call() ? 0 : GetLastError();
    }
};

}  // namespace

TEST_F(FileCallsTest, AttributesTellMissingFileFromMissingDirectory) {
    // The parent decides the code. If it is an existing directory, only the file is missing; if it
    // is absent, is itself a file, or lies on an absent drive, the path is missing.
    const std::pair<const wchar_t*, DWORD> cases[] = {
        {L"C:\\Data\\none.txt", ERROR_FILE_NOT_FOUND},
        {L"C:\\NoDir\\none.txt", ERROR_PATH_NOT_FOUND},
        {L"C:\\Data\\File.txt\\below", ERROR_PATH_NOT_FOUND},
        {L"Q:\\x", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [path, code] : cases) {
        EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES) << path;
        EXPECT_EQ(GetLastError(), code) << path;
    }
}

TEST_F(FileCallsTest, AttributesOfFilesAndDirectories) {
    // The comparison is exact, so a directory must report this one bit and nothing else.
    EXPECT_EQ(GetFileAttributesW(L"c:\\data"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(L"C:\\DATA\\file.TXT"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    // Only the read-only bit is passed, yet the archive bit is still reported next to it.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\File.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(L"C:\\Data\\File.txt"),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    // FILE_ATTRIBUTE_NORMAL clears the read-only bit; the file then reports the archive bit, not
    // NORMAL itself.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\File.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(L"C:\\Data\\File.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(PathFileExistsW(L"C:\\Data\\File.txt"));
    EXPECT_FALSE(PathFileExistsW(L"C:\\Data\\Gone.txt"));
}

TEST_F(FileCallsTest, CreateDirectoryCodes) {
    EXPECT_EQ(failureOf([] { return CreateDirectoryW(L"C:\\Data\\New", nullptr); }), 0u);
    // Drive C: is the directory drives/c under the root, and the new directory keeps the case it
    // was created with.
    EXPECT_TRUE(fs::is_directory(root_ / "drives/c/Data/New"));
    // The name is taken whether it differs only in case or, as in the next check, belongs to a
    // file.
    EXPECT_EQ(failureOf([] { return CreateDirectoryW(L"C:\\DATA\\NEW", nullptr); }), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(failureOf([] { return CreateDirectoryW(L"C:\\Data\\File.txt", nullptr); }), DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(failureOf([] { return CreateDirectoryW(L"C:\\Nope\\New", nullptr); }), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileCallsTest, RemoveDirectoryCodes) {
    const std::pair<const wchar_t*, DWORD> cases[] = {
        {L"C:\\Data", ERROR_DIR_NOT_EMPTY},
        {L"C:\\Data\\File.txt", ERROR_DIRECTORY},
        {L"C:\\Data\\Gone", ERROR_FILE_NOT_FOUND},
        {L"C:\\Gone\\Gone", ERROR_PATH_NOT_FOUND},
    };
    // The init capture copies the structured binding into an ordinary variable, because a lambda
    // cannot capture the binding itself before C++20.
    for (const auto& [path, code] : cases)
        EXPECT_EQ(failureOf([path = path] { return RemoveDirectoryW(path); }), code) << path;
    // inner.txt is the only entry in Sub, so removing it on the host leaves the directory empty
    // and the same call can succeed.
    fs::remove(host("C:\\Data\\Sub\\inner.txt"));
    EXPECT_EQ(failureOf([] { return RemoveDirectoryW(L"C:\\data\\sub"); }), 0u);
    EXPECT_FALSE(fs::exists(root_ / "drives/c/Data/Sub"));
}

TEST_F(FileCallsTest, DeleteFileRefusesDirectoriesAndReadOnlyFiles) {
    // Makes the second case below fail for its attribute alone, since the file exists and its name
    // is valid.
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\Sub\\inner.txt", FILE_ATTRIBUTE_READONLY));
    const std::pair<const wchar_t*, DWORD> cases[] = {
        {L"C:\\Data\\Sub", ERROR_ACCESS_DENIED},
        {L"C:\\Data\\Sub\\inner.txt", ERROR_ACCESS_DENIED},
        {L"C:\\Data\\Gone.txt", ERROR_FILE_NOT_FOUND},
        {L"C:\\Gone\\Gone.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [path, code] : cases)
        EXPECT_EQ(failureOf([path = path] { return DeleteFileW(path); }), code) << path;
    EXPECT_EQ(failureOf([] { return DeleteFileW(L"c:\\data\\file.txt"); }), 0u);
    EXPECT_FALSE(fs::exists(root_ / "drives/c/Data/File.txt"));
}

TEST_F(FileCallsTest, MoveReplacesOnlyWhenAsked) {
    write("C:\\Data\\Other.txt", "other");
    // With no flags the existing target blocks the move and both files stay, so the next call can
    // repeat it with the same source.
    EXPECT_EQ(failureOf([] { return MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Other.txt", 0); }),
              DWORD(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(
        failureOf([] { return MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Other.txt", MOVEFILE_REPLACE_EXISTING); }),
        0u);
    // Reading hello rather than other shows that the target received the source's content.
    EXPECT_EQ(read("C:\\Data\\Other.txt"), "hello");
    EXPECT_FALSE(fs::exists(root_ / "drives/c/Data/File.txt"));
}

TEST_F(FileCallsTest, MoveFailures) {
    EXPECT_EQ(failureOf([] { return MoveFileExW(L"C:\\Data\\Gone.txt", L"C:\\Data\\x.txt", 0); }),
              DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(failureOf([] { return MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Gone\\x.txt", 0); }),
              DWORD(ERROR_PATH_NOT_FOUND));
    // The replace flag covers files only: a directory standing at the target is still refused.
    EXPECT_EQ(failureOf([] { return MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Sub", MOVEFILE_REPLACE_EXISTING); }),
              DWORD(ERROR_ACCESS_DENIED));
    // None of the failed moves may have touched the source.
    EXPECT_EQ(read("C:\\Data\\File.txt"), "hello");
}

TEST_F(FileCallsTest, MoveCanChangeOnlyTheCase) {
    // Without regard to case the target name already exists, but it is the source itself, so the
    // move must succeed even without the replace flag.
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\FILE.TXT", 0));
    EXPECT_TRUE(fs::exists(root_ / "drives/c/Data/FILE.TXT"));
    // This holds only on a host file system that tells case apart; elsewhere the old spelling
    // would still find the file.
    EXPECT_FALSE(fs::exists(root_ / "drives/c/Data/File.txt"));
}

TEST_F(FileCallsTest, MoveMovesDirectories) {
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\Sub", L"C:\\Moved", 0));
    EXPECT_EQ(read("C:\\Moved\\inner.txt"), "x");
}

TEST_F(FileCallsTest, DelayedMoveIsRecordedForTheNextStart) {
    // With the delay flag, a null target asks for the file to be deleted at the next start, so it
    // must still be there now.
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_TRUE(fs::exists(root_ / "drives/c/Data/File.txt"));
    std::ifstream in(root_ / "kernel/pending-file-renames");
    std::string line;
    std::getline(in, line);
    // A record is the source, a tab and the target; an empty target stands for deletion.
    EXPECT_EQ(line, "C:\\Data\\File.txt\t");
}

TEST_F(FileCallsTest, DelayedMoveThatMayReplaceItsTargetIsMarkedSoTheRestartReplacesIt) {
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Other.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
    // The same source can be named twice because a delayed move leaves it in place. Each call adds
    // its own line, in call order, and the replace flag puts an exclamation mark before the
    // target.
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Other.txt",
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    std::ifstream in(root_ / "kernel/pending-file-renames");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "C:\\Data\\File.txt\tC:\\Data\\Other.txt");
    EXPECT_EQ(second, "C:\\Data\\File.txt\t!C:\\Data\\Other.txt");
    EXPECT_TRUE(fs::exists(root_ / "drives/c/Data/File.txt"));
}

TEST_F(FileCallsTest, CopyHonoursFailIfExists) {
    write("C:\\Data\\Other.txt", "other");
    // A refused copy reports ERROR_FILE_EXISTS, whereas a refused move onto an existing file
    // reports ERROR_ALREADY_EXISTS.
    EXPECT_EQ(failureOf([] { return CopyFileW(L"C:\\Data\\File.txt", L"C:\\Data\\Other.txt", TRUE); }),
              DWORD(ERROR_FILE_EXISTS));
    EXPECT_EQ(read("C:\\Data\\Other.txt"), "other");
    EXPECT_EQ(failureOf([] { return CopyFileW(L"C:\\Data\\File.txt", L"C:\\Data\\Other.txt", FALSE); }), 0u);
    EXPECT_EQ(read("C:\\Data\\Other.txt"), "hello");
    EXPECT_EQ(read("C:\\Data\\File.txt"), "hello");
}

TEST_F(FileCallsTest, CopyFailures) {
    EXPECT_EQ(failureOf([] { return CopyFileW(L"C:\\Data\\Gone.txt", L"C:\\Data\\x.txt", FALSE); }),
              DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(failureOf([] { return CopyFileW(L"C:\\Data\\Sub", L"C:\\Data\\x", FALSE); }), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(failureOf([] { return CopyFileW(L"C:\\Data\\File.txt", L"C:\\Gone\\x.txt", FALSE); }),
              DWORD(ERROR_PATH_NOT_FOUND));
    // Both names lead to one file. The copy must be refused before the target is emptied, or the
    // content checked below would be lost.
    EXPECT_EQ(failureOf([] { return CopyFileW(L"C:\\Data\\File.txt", L"c:\\data\\file.txt", FALSE); }),
              DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(read("C:\\Data\\File.txt"), "hello");
}

TEST_F(FileCallsTest, CopyKeepsTheReadOnlyAttribute) {
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\File.txt", FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CopyFileW(L"C:\\Data\\File.txt", L"C:\\Data\\Copy.txt", TRUE));
    EXPECT_TRUE(GetFileAttributesW(L"C:\\Data\\Copy.txt") & FILE_ATTRIBUTE_READONLY);
    // The source here is writable, so the refusal comes from the read-only attribute that Copy.txt
    // took over from File.txt, even though overwriting is allowed.
    EXPECT_EQ(failureOf([] { return CopyFileW(L"C:\\Data\\Sub\\inner.txt", L"C:\\Data\\Copy.txt", FALSE); }),
              DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(FileCallsTest, EmptyPathIsNotFound) {
    // An empty path counts as a missing path, not as a missing file.
    EXPECT_EQ(GetFileAttributesW(L""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}
