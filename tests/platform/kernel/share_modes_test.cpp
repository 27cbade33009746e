// Share modes of open files and running programs, within this process and across the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class ShareModesTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Data"));
        std::ofstream(host("C:\\Data\\File.txt")) << "content";
    }

    static HANDLE open(const wchar_t* path, DWORD access, DWORD share) {
        return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }
};

struct CollisionCase {
    const char* name;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
};

TEST_F(ShareModesTest, ASecondOpenMustFitTheSharingOfTheFirstAndTheFirstMustFitItsSharing) {
    const CollisionCase cases[] = {
        {"readers sharing reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
        {"a writer after a reader that shares no writing", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareAll,
         false},
        {"a reader that shares no writing after a writer", GENERIC_WRITE, kShareAll, GENERIC_READ, FILE_SHARE_READ,
         false},
        {"a reader after an exclusive reader", GENERIC_READ, 0, GENERIC_READ, kShareAll, false},
        {"a deleter after a reader without delete sharing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, DELETE,
         kShareAll, false},
        {"a deleter after a reader sharing deletion", GENERIC_READ, kShareAll, DELETE, kShareAll, true},
        {"attribute access takes no part in sharing", FILE_WRITE_ATTRIBUTES, 0, GENERIC_READ, 0, true},
        {"an exclusive open after attribute access", FILE_READ_ATTRIBUTES, 0, GENERIC_ALL, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE first = open(L"C:\\Data\\File.txt", c.firstAccess, c.firstShare);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = open(L"C:\\Data\\File.txt", c.secondAccess, c.secondShare);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
    }
}

TEST_F(ShareModesTest, AnOpenHandleWithoutDeleteSharingRefusesDeletingAndRenamingUntilClosed) {
    for (DWORD share : {DWORD(0), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE)}) {
        SCOPED_TRACE(share);
        HANDLE file = open(L"C:\\Data\\File.txt", GENERIC_READ, share);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(DeleteFileW(L"C:\\Data\\File.txt"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_TRUE(fs::exists(host("C:\\Data\\File.txt")));
        CloseHandle(file);
    }
    EXPECT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\Renamed.txt"));
}

TEST_F(ShareModesTest, AHandleSharingDeletionLetsTheFileGo) {
    HANDLE file = open(L"C:\\Data\\File.txt", GENERIC_READ, kShareAll);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\Renamed.txt"));
    CloseHandle(file);
}

TEST_F(ShareModesTest, TheShareModeFollowsTheFileThroughARename) {
    HANDLE file = open(L"C:\\Data\\File.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
    EXPECT_EQ(open(L"C:\\Data\\Renamed.txt", GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(CopyFileW(L"C:\\Data\\Renamed.txt", L"C:\\Data\\Renamed.txt.bak", TRUE))
        << "reading for a copy is no write";
    EXPECT_FALSE(CopyFileW(L"C:\\Data\\Renamed.txt.bak", L"C:\\Data\\Renamed.txt", FALSE)) << "overwriting is";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(file);
}

TEST_F(ShareModesTest, AFileHeldOpenByAnotherProcessCannotBeDeletedHereUntilThatProcessEnds) {
    ChildProcess holder(fileHolderCommand("C:\\Data\\File.txt", "r,w"));
    ASSERT_EQ(holder.readLine(), "holding C:\\Data\\File.txt");
    EXPECT_FALSE(DeleteFileW(L"C:\\Data\\File.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(open(L"C:\\Data\\File.txt", GENERIC_READ, 0), INVALID_HANDLE_VALUE)
        << "the holder reads, so this open must share reading";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    holder.stop();  // killed: the handle is never closed, the entry of the dead process stays behind
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

TEST_F(ShareModesTest, AnotherProcessSharingDeletionDoesNotHoldTheFile) {
    ChildProcess holder(fileHolderCommand("C:\\Data\\File.txt", "r,w,d"));
    ASSERT_EQ(holder.readLine(), "holding C:\\Data\\File.txt");
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

TEST_F(ShareModesTest, ARunningProgramMayBeRenamedButNeitherDeletedNorOverwritten) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    ChildProcess program(L"C:\\App\\Tool.exe");
    ASSERT_EQ(program.readLine(), "running");

    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.exe"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(open(L"C:\\App\\Tool.exe", GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\App\\Tool.exe", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    ASSERT_TRUE(MoveFileExW(L"C:\\App\\Tool.exe", L"C:\\App\\Tool.old", 0));
    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.old")) << "the program is still running under its new name";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    program.stop();
    EXPECT_TRUE(DeleteFileW(L"C:\\App\\Tool.old"));
}

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The waiter of a child reaps it on its own thread, possibly after the process has moved to
// another machine (a test's next root): it must clean up the machine the child ran on.
TEST_F(ShareModesTest, AProgramEndingAfterTheMachineChangedIsForgottenOnTheMachineItRanOn) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    ChildProcess program(L"C:\\App\\Tool.exe");
    ASSERT_EQ(program.readLine(), "running");
    const fs::path ownStore = root_ / "kernel" / "open-files";
    ASSERT_NE(fileText(ownStore).find("image "), std::string::npos) << fileText(ownStore);

    const fs::path other = root_.string() + "-other";
    machine::init(other, {});
    machine::setRoot(other);
    program.stop();  // returns once the waiter has reaped the child
    machine::setRoot(root_);

    EXPECT_EQ(fileText(ownStore).find("image "), std::string::npos) << "still recorded: " << fileText(ownStore);
    EXPECT_FALSE(fs::exists(other / "kernel" / "open-files")) << "the waiter changed the other machine's store";
    fs::remove_all(other);
}

}  // namespace
