// VFile: opening, file times through a handle, moving with flags.
#include "system/vfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "system/vexception.h"
#include "tests/support/file_times.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;

using testsupport::fileTime;
using testsupport::Times;

// Asks only for attributes and shares everything, so reading the times does not get in the way of
// other handles. The times are taken before the local VFile closes its handle on return.
Times timesOf(const std::wstring& path) {
    VFile file;
    file.open(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
    return testsupport::timesOfHandle(file.handle());
}

class VFileTest : public MachineRootFixture {
protected:
    void SetUp() override {
        // The base set-up runs first so that the fixture is ready before host() is asked for a
        // path.
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Data"));
        // The temporary stream closes at the end of the statement, so the content is written and
        // the file released before a test opens it.
        std::ofstream(host("C:\\Data\\File.txt")) << "content";
    }
};

TEST_F(VFileTest, OpeningAMissingFileRaisesTheExceptionOfItsCodeNamingThePath) {
    VFile file;
    try {
        file.open(L"C:\\Data\\Missing.txt", GENERIC_READ, 0, OPEN_EXISTING, 0);
        FAIL() << "the file is missing";
    } catch (const VFileNotFoundException& failure) {
        EXPECT_EQ(failure.code(), DWORD(ERROR_FILE_NOT_FOUND));
        // The context passed on by open contains the path, so the text alone tells which file
        // failed.
        EXPECT_NE(failure.text().find(L"(Error code 2) at Open file 'C:\\Data\\Missing.txt'"), std::wstring::npos)
            << failure.narrowText();
        ASSERT_EQ(failure.frames().size(), 1u);
        EXPECT_EQ(failure.frames().front().function, "VFile::open");
        EXPECT_TRUE(failure.frames().front().context.empty());
    }
    // A failed open leaves the object closed, without a handle to release.
    EXPECT_FALSE(file.isOpen());
}

TEST_F(VFileTest, OpeningAgainClosesTheHandleHeldBefore) {
    VFile file;
    // Share mode 0 keeps others from deleting the file while this handle is open, so the delete at
    // the end works only if the second open closed it.
    file.open(L"C:\\Data\\File.txt", GENERIC_READ, 0, OPEN_EXISTING, 0);
    file.open(L"C:\\Data\\Other.txt", GENERIC_WRITE, 0, CREATE_NEW, 0);
    EXPECT_EQ(file.path(), L"C:\\Data\\Other.txt");
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt")) << "the first handle, shared with nobody, is gone";
}

TEST_F(VFileTest, TheDestructorClosesTheHandle) {
    {
        VFile file;
        file.open(L"C:\\Data\\File.txt", GENERIC_READ, 0, OPEN_EXISTING, 0);
        // This failure is the control: it shows that the open handle blocks the delete, so the
        // success after the block must come from the destructor.
        EXPECT_FALSE(DeleteFileW(L"C:\\Data\\File.txt"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

TEST_F(VFileTest, SetFileTimeChangesOnlyTheTimesGiven) {
    // A FILETIME counts steps of 100 ns from 1601, which puts this value in April 2000. That is
    // far from the time at which the test creates its file, so a changed time cannot be mistaken
    // for an untouched one.
    const ULONGLONG setTo = 126000000000000000ULL;
    struct Case {
        const char* name;
        bool creation, access, write;
    };
    const Case cases[] = {
        {"last write only", false, false, true},
        {"creation only", true, false, false},
        {"last access only", false, true, false},
        {"all three", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round removes and recreates the file, so times set by one case do not carry over
        // into the next.
        std::ofstream(host("C:\\Data\\Timed.txt")) << "x";
        Times before = timesOf(L"C:\\Data\\Timed.txt");
        FILETIME time = fileTime(setTo);
        // A null pointer means that this time keeps its value, which is why the checks below
        // compare it with the one read before.
        VFile::setFileTime(L"C:\\Data\\Timed.txt", c.creation ? &time : nullptr, c.access ? &time : nullptr,
                           c.write ? &time : nullptr);
        Times after = timesOf(L"C:\\Data\\Timed.txt");
        EXPECT_EQ(after.creation, c.creation ? setTo : before.creation);
        EXPECT_EQ(after.access, c.access ? setTo : before.access);
        EXPECT_EQ(after.write, c.write ? setTo : before.write);
        fs::remove(host("C:\\Data\\Timed.txt"));
    }
}

TEST_F(VFileTest, SetFileTimeOfAFileInUseWithoutSharingStillSucceeds) {
    // The times are attributes: opening for them takes no part in sharing, as on Windows.
    VFile user;
    user.open(L"C:\\Data\\File.txt", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    FILETIME time = fileTime(126000000000000000ULL);
    VFile::setFileTime(L"C:\\Data\\File.txt", nullptr, nullptr, &time);
    user.close();
    EXPECT_EQ(timesOf(L"C:\\Data\\File.txt").write, 126000000000000000ULL);
}

TEST_F(VFileTest, SetTimeWithoutTheRightRaisesNamingThePath) {
    VFile file;
    // GENERIC_READ does not include the right to write attributes, which setting a time requires,
    // so the open succeeds and only setTime fails.
    file.open(L"C:\\Data\\File.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    FILETIME time = fileTime(126000000000000000ULL);
    try {
        file.setTime(nullptr, nullptr, &time);
        FAIL() << "the handle may only read";
    } catch (const VAccessDeniedException& failure) {
        EXPECT_NE(failure.text().find(L"at Set time of file 'C:\\Data\\File.txt'"), std::wstring::npos);
        EXPECT_EQ(failure.frames().front().function, "VFile::setTime");
    }
}

TEST_F(VFileTest, MoveExReplacesOnlyWhenTheFlagsSaySo) {
    std::ofstream(host("C:\\Data\\New.txt")) << "new";
    try {
        // Without flags an existing target stops the move. The class is the one for code 183, not
        // VFileExistsException, which belongs to code 80.
        VFile::moveEx(L"C:\\Data\\New.txt", L"C:\\Data\\File.txt", 0);
        FAIL() << "the target exists";
    } catch (const VAlreadyExistsException& failure) {
        EXPECT_NE(failure.text().find(L"at Move file 'C:\\Data\\New.txt' to 'C:\\Data\\File.txt'"), std::wstring::npos);
        EXPECT_EQ(failure.frames().front().function, "VFile::moveEx");
    }
    // The refused move must leave the target's old content in place.
    EXPECT_EQ(readFile(host("C:\\Data\\File.txt")), "content");
    // Replacing is the flag that matters here. MOVEFILE_COPY_ALLOWED only plays a part between
    // volumes, and both paths lie in one folder.
    VFile::moveEx(L"C:\\Data\\New.txt", L"C:\\Data\\File.txt", MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
    EXPECT_EQ(readFile(host("C:\\Data\\File.txt")), "new");
    // The source must be gone, which tells a move from a copy.
    EXPECT_FALSE(fs::exists(host("C:\\Data\\New.txt")));
}

TEST_F(VFileTest, LongPathPrefixesReachTheSystemUnchanged) {
    VFile file;
    file.open(L"\\\\?\\C:\\Data\\File.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(file.path(), L"\\\\?\\C:\\Data\\File.txt");
}

}  // namespace
