// Share modes of open files and running programs, within this process and across the machine.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/windows.h"
#include "platform/kernel/share_modes.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

namespace {

// With all three bits set an open restricts nobody, so a case that gives this to one side tests
// only what the other side refuses.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The tests name a file in two ways: API calls take the Windows path, while host() gives the
// matching path on the host for std::filesystem and streams.
class ShareModesTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        fs::create_directories(host("C:\\Data"));
        // The temporary stream is destroyed at the end of the statement, so the text is flushed
        // and no stream has the file open when a test body starts.
        std::ofstream(host("C:\\Data\\File.txt")) << "content";
    }

    // OPEN_EXISTING never creates, so the file must be there first. A valid handle belongs to the
    // caller, who has to close it; the tests that expect a refusal compare the result directly, as
    // a refused open leaves nothing to close.
    static HANDLE open(const wchar_t* path, DWORD access, DWORD share) {
        return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }
};

// One row: the access and sharing of two opens of the same file, made in that order, and whether
// the second gets through. A row whose second open fails must also fail with
// ERROR_SHARING_VIOLATION.
struct CollisionCase {
    const char* name;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
};

// The rule is checked in both directions. In the second row the new writer shares everything but
// the earlier reader shares only reading, so it is refused; in the third row the earlier writer
// shares everything, but the new reader does not share the writing already going on, so it is
// refused too.
TEST_F(ShareModesTest, ASecondOpenMustFitTheSharingOfTheFirstAndTheFirstMustFitItsSharing) {
    // The last two rows give the first open a share mode of 0, which would shut out a reader if
    // its access counted. Attribute access does not count, so even GENERIC_ALL with no sharing
    // gets in after it.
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
            // The error is read straight after the failed open, before another API call such as
            // CloseHandle can set a new one.
            EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        // Closing the first handle ends the row; left open, it would collide with the opens of the
        // rows that follow.
        CloseHandle(first);
    }
}

// Deleting and renaming both need the consent of whoever has the file open, given by
// FILE_SHARE_DELETE. Sharing reading and writing does not stand in for it, so both share modes
// tried here give the same refusal.
TEST_F(ShareModesTest, AnOpenHandleWithoutDeleteSharingRefusesDeletingAndRenamingUntilClosed) {
    // The casts give both elements the type DWORD, which the braced list needs for its element
    // type to be deduced.
    for (DWORD share : {DWORD(0), DWORD(FILE_SHARE_READ | FILE_SHARE_WRITE)}) {
        SCOPED_TRACE(share);
        HANDLE file = open(L"C:\\Data\\File.txt", GENERIC_READ, share);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(DeleteFileW(L"C:\\Data\\File.txt"));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        // A refused call must leave the file in place under its old name; the next pass opens it
        // again by that name.
        EXPECT_TRUE(fs::exists(host("C:\\Data\\File.txt")));
        CloseHandle(file);
    }
    // The same calls succeed once the handles are closed, which shows that the refusals came from
    // the open handles and left nothing behind.
    EXPECT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\Renamed.txt"));
}

// The handle stays open across both calls and is closed only afterwards, so the success is owed to
// FILE_SHARE_DELETE and not to the file being free.
TEST_F(ShareModesTest, AHandleSharingDeletionLetsTheFileGo) {
    HANDLE file = open(L"C:\\Data\\File.txt", GENERIC_READ, kShareAll);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\Renamed.txt"));
    CloseHandle(file);
}

// The sharing belongs to the file and not to the path it was opened by. The first handle shares
// reading and deletion: the rename is allowed, and a writer that comes by the new name is still
// refused because writing was not shared.
TEST_F(ShareModesTest, TheShareModeFollowsTheFileThroughARename) {
    HANDLE file = open(L"C:\\Data\\File.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\Data\\Renamed.txt", 0));
    EXPECT_EQ(open(L"C:\\Data\\Renamed.txt", GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // TRUE makes the copy fail if the target exists; the backup is new, so only the reading of the
    // held source is put to the test.
    EXPECT_TRUE(CopyFileW(L"C:\\Data\\Renamed.txt", L"C:\\Data\\Renamed.txt.bak", TRUE))
        << "reading for a copy is no write";
    // FALSE allows an existing target to be overwritten, so the refusal can come only from the
    // sharing of the file held under that name.
    EXPECT_FALSE(CopyFileW(L"C:\\Data\\Renamed.txt.bak", L"C:\\Data\\Renamed.txt", FALSE)) << "overwriting is";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(file);
}

// The holder shares reading and writing but not deletion. Its refusal has to reach this process,
// which holds no handle of its own, so the state of open files must be visible beyond the process
// that opened them.
TEST_F(ShareModesTest, AFileHeldOpenByAnotherProcessCannotBeDeletedHereUntilThatProcessEnds) {
    ChildProcess holder(fileHolderCommand("C:\\Data\\File.txt", "r,w"));
    // The line is printed once the holder has the file. Without waiting for it the deletion could
    // run first and succeed.
    ASSERT_EQ(holder.readLine(), "holding C:\\Data\\File.txt");
    EXPECT_FALSE(DeleteFileW(L"C:\\Data\\File.txt"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(open(L"C:\\Data\\File.txt", GENERIC_READ, 0), INVALID_HANDLE_VALUE)
        << "the holder reads, so this open must share reading";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    holder.stop();  // killed: the handle is never closed, the entry of the dead process stays behind
    // An entry counts only while its process lives, so the deletion succeeds although nobody
    // closed the handle.
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

// The holder is still running when the file is deleted: the added "d" lets the deletion through,
// not the end of the process.
TEST_F(ShareModesTest, AnotherProcessSharingDeletionDoesNotHoldTheFile) {
    ChildProcess holder(fileHolderCommand("C:\\Data\\File.txt", "r,w,d"));
    ASSERT_EQ(holder.readLine(), "holding C:\\Data\\File.txt");
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

// A running program is guarded without any handle being open here. The error depends on the call:
// deleting it or moving another file over it gives ERROR_ACCESS_DENIED, while opening it for
// writing gives ERROR_SHARING_VIOLATION.
TEST_F(ShareModesTest, ARunningProgramMayBeRenamedButNeitherDeletedNorOverwritten) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    ChildProcess program(L"C:\\App\\Tool.exe");
    ASSERT_EQ(program.readLine(), "running");

    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.exe"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(open(L"C:\\App\\Tool.exe", GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    // The flag permits replacing an existing target, so the move fails because the target is
    // running and not merely because it exists.
    EXPECT_FALSE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\App\\Tool.exe", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // The rename must succeed for the rest to mean anything: the next deletion asks for the new
    // name and has to find that the same file is still being run.
    ASSERT_TRUE(MoveFileExW(L"C:\\App\\Tool.exe", L"C:\\App\\Tool.old", 0));
    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.old")) << "the program is still running under its new name";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    program.stop();
    EXPECT_TRUE(DeleteFileW(L"C:\\App\\Tool.old"));
}

// A running program also held open without delete sharing: the handle's refusal is the one told.
TEST_F(ShareModesTest, DeletingARunningProgramHeldOpenIsRefusedForTheHandleFirst) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    ChildProcess program(L"C:\\App\\Tool.exe");
    ASSERT_EQ(program.readLine(), "running");
    // Reading a running program is allowed; it is the lack of FILE_SHARE_DELETE in this open that
    // sets up the first refusal.
    HANDLE held = open(L"C:\\App\\Tool.exe", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.exe"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(L"C:\\Data\\File.txt", L"C:\\App\\Tool.exe", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));

    CloseHandle(held);
    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.exe"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    program.stop();
}

// The names in the machine's directory of running programs (none when it is missing).
std::vector<std::string> runningProgramRecords(const fs::path& root) {
    std::vector<std::string> names;
    std::error_code missing;
    for (fs::directory_iterator at(root / "kernel" / "running-programs", missing), end; !missing && at != end; ++at)
        names.push_back(at->path().filename().string());
    return names;
}

// Whoever waits for a child reaps it, possibly after the process has moved to another machine (a
// test's next root): the reaping must clean up the machine the child ran on.
TEST_F(ShareModesTest, AProgramEndingAfterTheMachineChangedIsForgottenOnTheMachineItRanOn) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    ChildProcess program(L"C:\\App\\Tool.exe");
    ASSERT_EQ(program.readLine(), "running");
    ASSERT_EQ(runningProgramRecords(root_).size(), 1u);

    // The second root lies beside root_ and not inside it, which is why the test removes it itself
    // at the end.
    const fs::path other = root_.string() + "-other";
    machine::init(other, {});
    machine::setRoot(other);
    program.stop();  // returns once the child is reaped
    // The first root is made current again before the checks, so that the rest of the test and the
    // tear-down find the machine they began with.
    machine::setRoot(root_);

    // The message is evaluated only when the expectation fails, that is when the list has an
    // element, so front() is not called on an empty list.
    EXPECT_TRUE(runningProgramRecords(root_).empty()) << "still recorded: " << runningProgramRecords(root_).front();
    EXPECT_FALSE(fs::exists(other / "kernel" / "running-programs")) << "the reaping changed the other machine";
    fs::remove_all(other);
}

// The stream buffer iterators copy the bytes as they are, blanks and line ends included, which the
// checks on line ends rely on. A file that cannot be opened gives an empty string.
std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ShareModesTest, ProgramsStartedAtOnceAreAllProtectedAndAllForgotten) {
    constexpr int kPrograms = 4;
    auto programPath = [](int i) { return L"C:\\App\\Tool" + std::to_wstring(i) + L".exe"; };
    for (int i = 0; i < kPrograms; ++i) writeWaitingProgram(host(platform::toUtf8(programPath(i))));
    // The vector has its full size before the threads start, so each thread fills its own slot and
    // nothing is reallocated under them.
    std::vector<std::unique_ptr<ChildProcess>> programs(kPrograms);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop goes on changing its own while the threads
    // run.
    for (int i = 0; i < kPrograms; ++i)
        threads.emplace_back([&, i] { programs[i] = std::make_unique<ChildProcess>(programPath(i)); });
    for (std::thread& thread : threads) thread.join();
    for (const auto& program : programs) ASSERT_EQ(program->readLine(), "running");

    // Four starts at once must leave four records: a smaller count would mean that one start had
    // overwritten or removed the record of another.
    EXPECT_EQ(runningProgramRecords(root_).size(), size_t(kPrograms));
    for (int i = 0; i < kPrograms; ++i) {
        EXPECT_FALSE(DeleteFileW(programPath(i).c_str())) << i;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    }

    // The threads have been joined, so they can be destroyed here; destroying one that is still
    // joinable would terminate the process.
    threads.clear();
    // The captured reference names an element of the vector, not a copy local to the loop, so it
    // stays valid until the threads are joined below.
    for (const auto& program : programs) threads.emplace_back([&program] { program->stop(); });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(runningProgramRecords(root_).empty());
    for (int i = 0; i < kPrograms; ++i) EXPECT_TRUE(DeleteFileW(programPath(i).c_str())) << i;
}

// A program's record stays behind when the process that started it dies first.
TEST_F(ShareModesTest, ALeftOverRecordOfAnEndedProgramProtectsNothingAndGoesAtTheNextStart) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    writeWaitingProgram(host("C:\\App\\Other.exe"));
    const fs::path records = root_ / "kernel" / "running-programs";
    std::string name, content;
    {
        ChildProcess program(L"C:\\App\\Tool.exe");
        ASSERT_EQ(program.readLine(), "running");
        ASSERT_EQ(runningProgramRecords(root_).size(), 1u);
        name = runningProgramRecords(root_).front();
        content = fileText(records / name);
    }
    std::ofstream(records / name) << content;

    // Opening for writing is refused for a running program, so success here shows that the record
    // alone does not protect the file.
    HANDLE writer = open(L"C:\\App\\Tool.exe", GENERIC_WRITE, kShareAll);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE) << "protected by an ended program";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

    // A different program is started, so the old record must be swept away by a start that has
    // nothing to do with it, and Tool.exe is not running when it is deleted below.
    ChildProcess other(L"C:\\App\\Other.exe");
    ASSERT_EQ(other.readLine(), "running");
    EXPECT_FALSE(fs::exists(records / name)) << "left over after a start";
    EXPECT_TRUE(DeleteFileW(L"C:\\App\\Tool.exe"));
}

// The records a look read are kept while their directory is unchanged: a program that starts, or
// ends, after a look must be seen by the next one.
TEST_F(ShareModesTest, AProgramStartedOrEndedAfterALookIsSeenByTheNextLook) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    {
        ChildProcess first(L"C:\\App\\Tool.exe");  // makes the directory of records
        ASSERT_EQ(first.readLine(), "running");
    }
    // A deletion has to ask which programs run. The answer here is none; if it were reused after
    // the next start, the deletion of the running program below would wrongly go through.
    ASSERT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));  // a look with no program running

    ChildProcess program(L"C:\\App\\Tool.exe");
    ASSERT_EQ(program.readLine(), "running");
    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.exe")) << "a program started after the last look";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // This is the opposite direction: the refusal above read a record, and an answer kept from
    // then would go on protecting a program that has ended.
    program.stop();
    EXPECT_TRUE(DeleteFileW(L"C:\\App\\Tool.exe")) << "a program ended after the last look";
}

// A child may end before its start is recorded. It is recorded all the same (it is not reaped yet),
// protects nothing, and its record goes with it: a start changes the same files however quick its
// program is.
TEST_F(ShareModesTest, AChildThatEndedBeforeItWasRecordedIsRecordedButProtectsNothing) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    const pid_t child = ::fork();
    // _exit leaves without running the exit handlers or flushing the stream buffers the child
    // copied from the test process.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    siginfo_t ended{};
    // WNOWAIT waits for the end but leaves the child unreaped, so its process number stays taken
    // and cannot pass to another process before it is recorded.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);  // ended, not reaped

    // The returned path is the handle to the record: it is what forgetRunningImage needs later,
    // and an empty one would mean that nothing was recorded.
    const fs::path record = machine::recordRunningImage(root_, child, host("C:\\App\\Tool.exe"));
    EXPECT_FALSE(record.empty());
    EXPECT_EQ(runningProgramRecords(root_).size(), 1u);
    EXPECT_TRUE(DeleteFileW(L"C:\\App\\Tool.exe")) << "protected by an ended program";
    machine::forgetRunningImage(record);
    EXPECT_TRUE(runningProgramRecords(root_).empty());
    ::waitpid(child, nullptr, 0);
}

// When this process started, in the host's clock ticks since boot.
std::string ownStartTime() {
    const std::string stat = fileText("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int number = 3; number <= 22; ++number) fields >> field;
    return field;
}

// Earlier versions recorded running programs as "image" lines of the open files store.
TEST_F(ShareModesTest, AnImageLineOfTheOpenFilesStoreStillProtectsItsProgram) {
    writeWaitingProgram(host("C:\\App\\Tool.exe"));
    auto program = machine::fileIdentity(host("C:\\App\\Tool.exe"), true);
    ASSERT_TRUE(program);
    fs::create_directories(root_ / "kernel");
    std::ofstream(root_ / "kernel" / "open-files")
        << "image " << ::getpid() << ' ' << ownStartTime() << ' ' << program->device << ' ' << program->inode
        << " 0 0 0 " << host("C:\\App\\Tool.exe").string() << '\n';

    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.exe"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    HANDLE reader = open(L"C:\\App\\Tool.exe", GENERIC_READ, kShareAll);  // rewrites the store
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    // The checks are repeated after the rewrite, because rewriting the store must carry over a
    // line it would not write itself today.
    EXPECT_EQ(open(L"C:\\App\\Tool.exe", GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(DeleteFileW(L"C:\\App\\Tool.exe")) << "the line was lost when the store was rewritten";
}

}  // namespace

namespace {

// The tests below read and write this file directly, so they depend on its place under the root
// and on the form of its lines.
fs::path openFilesStore(const fs::path& root) { return root / "kernel" / "open-files"; }

}  // namespace

// A kill can cut off the line an open was appending: the half line holds nothing, and the next
// change writes the store whole again.
TEST_F(ShareModesTest, AnOpenCutOffWhileAppendingHoldsNothing) {
    HANDLE first = open(L"C:\\Data\\File.txt", GENERIC_READ, kShareAll);  // the store now has its journal
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    CloseHandle(first);
    auto file = machine::fileIdentity(host("C:\\Data\\File.txt"), true);
    ASSERT_TRUE(file);
    std::ofstream(openFilesStore(root_), std::ios::app)
        << "open " << ::getpid() << ' ' << ownStartTime() << ' ' << file->device << ' ' << file->inode << " 80000000 0";

    HANDLE reader = open(L"C:\\Data\\File.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE) << "the cut-off line holds the file exclusively";
    const std::string store = fileText(openFilesStore(root_));
    EXPECT_EQ(store.find(" 80000000 0\n"), std::string::npos) << "the cut-off line was kept: " << store;
    // A last line that ends properly shows that the new open was not joined to the fragment before
    // it.
    EXPECT_EQ(store.back(), '\n');
    // The refusal shows that the reader itself was recorded despite the fragment, since it does
    // not share deletion; once it is closed the file can go.
    EXPECT_FALSE(DeleteFileW(L"C:\\Data\\File.txt"));
    CloseHandle(reader);
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

// The store as a person may have written it: what decides is the kind of each line and its
// fields, whatever blanks part them; a close names the open it ends.
TEST_F(ShareModesTest, AHandWrittenStoreHoldsTheFilesItsLinesRecordOpen) {
    auto file = machine::fileIdentity(host("C:\\Data\\File.txt"), true);
    ASSERT_TRUE(file);
    // The lines bear this process's own number and start time, so that their owner is alive; an
    // entry of a dead process would hold nothing, and the rows could not be told apart.
    const std::string process = std::to_string(::getpid()) + ' ' + ownStartTime();
    const std::string identity = std::to_string(file->device) + ' ' + std::to_string(file->inode);
    // The 7 after the share field is the number of the open. "closed" with 7 ends it and the
    // writer gets in; "closed" with 8 names no recorded open, so the file stays held.
    const std::string openLine = "open " + process + ' ' + identity + " 80000000 0 7 C:\\Data\\File.txt\n";
    struct Case {
        const char* name;
        std::string store;
        bool held;
    };
    const Case cases[] = {
        {"an open", openLine, true},
        {"an open with a path of blanks", "open " + process + ' ' + identity + " 80000000 0 7 C:\\A B\\C D.txt\n", true},
        {"an open parted by tabs", "open\t" + process + '\t' + identity + "\t80000000\t0\t7\t\n", true},
        {"an open closed", openLine + "closed " + process + " 7\n", false},
        {"an open closed under another number", openLine + "closed " + process + " 8\n", true},
        {"an open lacking its number", "open " + process + ' ' + identity + " 80000000 0\n", false},
        {"a line of an unknown kind", "lock " + process + ' ' + identity + " 80000000 0 7 C:\\Data\\File.txt\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(openFilesStore(root_).parent_path());
        // Truncating drops what the row before left, including anything its own opens and closes
        // wrote to the store.
        std::ofstream(openFilesStore(root_), std::ios::trunc) << c.store;
        HANDLE writer = open(L"C:\\Data\\File.txt", GENERIC_WRITE, kShareAll);
        EXPECT_EQ(writer == INVALID_HANDLE_VALUE, c.held);
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    }
}

// Opens and closes are appended; the store is written whole again before its journal grows large,
// and what is open then stays open.
TEST_F(ShareModesTest, TheStoreOfOpenFilesStaysSmallThroughManyOpensAndCloses) {
    HANDLE held = open(L"C:\\Data\\File.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::ofstream(host("C:\\Data\\Other.txt")) << "other";
    std::uintmax_t largest = 0;
    for (int round = 0; round < 200; ++round) {
        HANDLE other = open(L"C:\\Data\\Other.txt", GENERIC_READ, kShareAll);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        CloseHandle(other);
        largest = std::max(largest, fs::file_size(openFilesStore(root_)));
    }
    EXPECT_LT(largest, std::uintmax_t{8} << 10);
    // The first handle was opened before the rounds, so its entry has to survive each rewriting.
    // The deletion at the end shows that its close is still matched to it.
    EXPECT_EQ(open(L"C:\\Data\\File.txt", GENERIC_WRITE, kShareAll), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    CloseHandle(held);
    EXPECT_TRUE(DeleteFileW(L"C:\\Data\\File.txt"));
}

// Threads opening and closing at once lose none of each other's opens and closes.
TEST_F(ShareModesTest, OpensAndClosesOfThreadsAtOnceAreAllRecorded) {
    constexpr int kThreads = 8;
    std::vector<std::wstring> paths;
    for (int at = 0; at < kThreads; ++at) {
        paths.push_back(L"C:\\Data\\File" + std::to_wstring(at) + L".txt");
        std::ofstream(host(platform::toUtf8(paths.back()))) << at;
    }
    std::vector<HANDLE> held(kThreads, INVALID_HANDLE_VALUE);
    std::vector<std::thread> threads;
    for (int at = 0; at < kThreads; ++at)
        threads.emplace_back([&, at] {
            for (int round = 0; round < 20; ++round) CloseHandle(open(paths[at].c_str(), GENERIC_READ, kShareAll));
            // This open shares nothing, so a lost close from the rounds would refuse it and leave
            // an invalid handle to be caught below.
            held[at] = open(paths[at].c_str(), GENERIC_READ, 0);
        });
    for (std::thread& thread : threads) thread.join();
    for (int at = 0; at < kThreads; ++at) {
        SCOPED_TRACE(at);
        ASSERT_NE(held[at], INVALID_HANDLE_VALUE);
        // A lost record of the last open would let this reader in; a lost close would make the
        // deletion below fail.
        EXPECT_EQ(open(paths[at].c_str(), GENERIC_READ, kShareAll), INVALID_HANDLE_VALUE);
        CloseHandle(held[at]);
        EXPECT_TRUE(DeleteFileW(paths[at].c_str()));
    }
}
