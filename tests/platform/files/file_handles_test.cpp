// Open files: dispositions, access, reading and writing through the handle, file times.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/api/windows.h"
#include "tests/support/file_times.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;

using testsupport::fileTime;
using testsupport::Times;

// Opens the file anew and asks only for its attributes, sharing everything, so no file data is
// read. The check is EXPECT because the ASSERT macros of GoogleTest can be used only in functions
// that return void.
Times timesOf(const wchar_t* path) {
    HANDLE file = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    Times times = testsupport::timesOfHandle(file);
    CloseHandle(file);
    return times;
}

class FileHandlesTest : public MachineRootFixture {
protected:
    // Old.txt starts with the same 11 bytes in each test. The temporary stream closes at the end
    // of its statement, so the content is on disk and no stream is open when the test begins.
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Data"));
        std::ofstream(host("C:\\Data\\Old.txt")) << "old content";
    }
};

// One row of the disposition table: the state before the open, and the result, last error and
// content expected after it.
struct DispositionCase {
    const char* name;
    DWORD disposition;
    // Also picks the path: true uses Old.txt, which the fixture creates, and false uses New.txt,
    // which must not exist.
    bool exists;
    bool opens;
    // Compared after successful opens too, because CREATE_ALWAYS and OPEN_ALWAYS succeed with
    // ERROR_ALREADY_EXISTS when the file was there.
    DWORD lastError;
    const char* contentAfter;  // null: no file afterwards
};

TEST_F(FileHandlesTest, EachDispositionTreatsExistingAndMissingFilesAsWindowsDoes) {
    // Take "create always, existing": Old.txt opens, the code is ERROR_ALREADY_EXISTS and the 11
    // bytes are gone, so the content is empty. "Open always, existing" gives the same code but
    // keeps the content.
    const DispositionCase cases[] = {
        {"create new, missing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {"create new, existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old content"},
        {"create always, missing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"create always, existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {"open existing, missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"open existing, existing", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old content"},
        {"open always, missing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {"open always, existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old content"},
        {"truncate existing, missing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {"truncate existing, existing", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wchar_t* path = c.exists ? L"C:\\Data\\Old.txt" : L"C:\\Data\\New.txt";
        HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
        // Saved at once, since later calls, among them CloseHandle and the checks, may change the
        // last error.
        DWORD code = GetLastError();
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(code, c.lastError);
        // Closed before the host looks at the file, as the handle was opened without sharing.
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        fs::path written = host(c.exists ? "C:\\Data\\Old.txt" : "C:\\Data\\New.txt");
        EXPECT_EQ(fs::exists(written), c.contentAfter != nullptr);
        // A null pointer here means no file, and it must not reach the string comparison.
        if (c.contentAfter) {
            EXPECT_EQ(readFile(written), c.contentAfter);
        }
        // Puts both files back for the next row: New.txt may have been created and Old.txt may
        // have been emptied. Removing a file that is not there is no error.
        fs::remove(host("C:\\Data\\New.txt"));
        std::ofstream(host("C:\\Data\\Old.txt")) << "old content";
    }
}

TEST_F(FileHandlesTest, AFileInAMissingDirectoryIsAMissingPath) {
    // CREATE_ALWAYS creates a missing file but not its missing directory, hence the code for the
    // path and not for the file.
    HANDLE file = CreateFileW(L"C:\\Nowhere\\New.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
}

TEST_F(FileHandlesTest, WrittenBytesAreReadBackAtThePositionSet) {
    HANDLE file = CreateFileW(L"C:\\Data\\Io.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "0123456789", 10, &done, nullptr));
    EXPECT_EQ(done, 10u);
    LARGE_INTEGER size{}, position{}, moved{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 10);

    // Four bytes back from the end of 10 gives position 6, so the read below finds 6789.
    position.QuadPart = -4;
    ASSERT_TRUE(SetFilePointerEx(file, position, &moved, FILE_END));
    EXPECT_EQ(moved.QuadPart, 6);
    char buffer[16] = {};
    // Asks for 16 bytes with only 4 left: the call succeeds and the count in done tells how much
    // of the buffer is valid.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "6789");
    // The position is now 10, the end, so a further read succeeds with a count of 0.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr)) << "the end of a file is no failure";
    EXPECT_EQ(done, 0u);

    // From position 10 this would lead to -1, which is refused.
    position.QuadPart = -11;
    EXPECT_FALSE(SetFilePointerEx(file, position, nullptr, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NEGATIVE_SEEK));
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    EXPECT_EQ(readFile(host("C:\\Data\\Io.bin")), "0123456789");
}

TEST_F(FileHandlesTest, AHandleDoesOnlyWhatItsAccessAllows) {
    // Both handles share reading and writing, so they can be open on the same file at once and
    // each can be tested for the access it lacks.
    HANDLE reader = CreateFileW(L"C:\\Data\\Old.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    HANDLE writer = CreateFileW(L"C:\\Data\\Old.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD done = 0;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    FILETIME time = fileTime(130000000000000000ULL);
    EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &time)) << "setting times needs FILE_WRITE_ATTRIBUTES";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // Flushing needs write access, which this handle was not given.
    EXPECT_FALSE(FlushFileBuffers(reader));
    CloseHandle(reader);
    CloseHandle(writer);
    LARGE_INTEGER size{};
    // The variable still holds the old value after CloseHandle, and that value must no longer be
    // accepted.
    EXPECT_FALSE(GetFileSizeEx(reader, &size)) << "a closed handle";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(FileHandlesTest, AReadOnlyFileRefusesWritingButLetsItsTimesBeSet) {
    ASSERT_TRUE(SetFileAttributesW(L"C:\\Data\\Old.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(CreateFileW(L"C:\\Data\\Old.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    // The attribute blocks writing data; this handle asks only to change attributes, so the same
    // file opens.
    HANDLE file = CreateFileW(L"C:\\Data\\Old.txt", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME time = fileTime(130000000000000000ULL);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
    // Read through a new handle, so the time must have been stored with the file and not just in
    // the closed handle.
    EXPECT_EQ(timesOf(L"C:\\Data\\Old.txt").write, 130000000000000000ULL);
}

TEST_F(FileHandlesTest, ADirectoryOpensOnlyWithBackupSemantics) {
    // Without the backup flag a directory is refused even for reading, with "access denied" and
    // not "not found".
    EXPECT_EQ(CreateFileW(L"C:\\Data", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    HANDLE directory = CreateFileW(L"C:\\Data", FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(directory, INVALID_HANDLE_VALUE);
    CloseHandle(directory);
}

TEST_F(FileHandlesTest, SetFileTimeChangesOnlyTheTimesGiven) {
    // The value counts steps of 100 ns from 1601, so 125000000000000000 is 12500000000 seconds,
    // about 396 years.
    const ULONGLONG setTo = 125000000000000000ULL;  // in 1997, far from any time the host gives now
    struct Case {
        const char* name;
        // True passes the time to SetFileTime and false passes null, which must leave that time as
        // it was.
        bool creation, access, write;
    };
    const Case cases[] = {
        {"creation only", true, false, false},
        {"last access only", false, true, false},
        {"last write only", false, false, true},
        {"access and write", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the file was recreated at the end of the one before.
        Times before = timesOf(L"C:\\Data\\Old.txt");
        FILETIME time = fileTime(setTo);
        HANDLE file = CreateFileW(L"C:\\Data\\Old.txt", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(
            SetFileTime(file, c.creation ? &time : nullptr, c.access ? &time : nullptr, c.write ? &time : nullptr));
        CloseHandle(file);
        Times after = timesOf(L"C:\\Data\\Old.txt");
        EXPECT_EQ(after.creation, c.creation ? setTo : before.creation);
        EXPECT_EQ(after.access, c.access ? setTo : before.access);
        EXPECT_EQ(after.write, c.write ? setTo : before.write);
        // Deleting the file, not just rewriting it, gives the next case fresh times. If a time
        // still equalled setTo, a call that wrongly set it again would go unnoticed.
        fs::remove(host("C:\\Data\\Old.txt"));
        std::ofstream(host("C:\\Data\\Old.txt")) << "old content";
    }
}

TEST_F(FileHandlesTest, ASetCreationTimeStaysWithTheFileWhenItIsRenamed) {
    FILETIME time = fileTime(120000000000000000ULL);
    HANDLE file = CreateFileW(L"C:\\Data\\Old.txt", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, &time, nullptr, nullptr));
    CloseHandle(file);
    // The time is set under the old name and looked up under the new one, so a value tied to the
    // path alone would be lost here.
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\Old.txt", L"C:\\Data\\Moved.txt", 0));
    EXPECT_EQ(timesOf(L"C:\\Data\\Moved.txt").creation, 120000000000000000ULL);
}

TEST_F(FileHandlesTest, AnUnknownDispositionIsAnInvalidParameter) {
    // Dispositions run from CREATE_NEW, 1, to TRUNCATE_EXISTING, 5, so 9 is none of them. The file
    // exists, so its absence cannot be the cause.
    EXPECT_EQ(CreateFileW(L"C:\\Data\\Old.txt", GENERIC_READ, 0, nullptr, 9, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
