/*
 * Runs a patch's file item against Windows paths that are backed by host files, and checks what a
 * replacement or a creation leaves behind. A test serves the new content through the fixture's
 * FileFetcher, calls prepare and then apply on an MUEntityFile, and reads the result from its
 * status, the target's content, the directory listing, the log and the list of renames pending for
 * a restart. Items take a raw pointer to that fetcher, so the fixture has to outlive them. Child
 * processes hold or run the target where a direct swap must be hindered, and the zolvane-machine
 * program plays the restart and shows access lists.
 */
#include "installer/updates/mu_entity_file.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "installer/net/file_fetcher.h"
#include "system/acl_buffer.h"
#include "system/file_system_ops.h"
#include "system/md5.h"
#include "system/object_security.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/vexception.h"
#include "system/vsid.h"
#include "tests/installer/updates/updates_test_support.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;

namespace {

// A file item whose n-th move fails, to show what a failed swap leaves.
class FailingMoveItem : public MUEntityFile {
public:
    // Target and checksum are fixed, so the test has to put a file at C:\App\app.dll itself:
    // createNew is false, and a missing target would be skipped before any move takes place.
    FailingMoveItem(FileFetcher* fetcher, int failingMove)
        : MUEntityFile(fetcher, "files/new.dll", "C:\\App\\app.dll", md5Hex("new content"), false),
          failingMove_(failingMove) {}

protected:
    void moveFile(const std::wstring& from, const std::wstring& to) const override {
        // Moves are counted from 1. With failingMove 2 the first move really happens, the second
        // throws, and a third goes through again, so a rollback that moves the old file back by
        // this method can succeed.
        if (++moves_ == failingMove_) throw vexception(L"the move failed");
        MUEntityFile::moveFile(from, to);
    }

private:
    int failingMove_;
    // Mutable because moveFile is const and still has to count its calls.
    mutable int moves_ = 0;
};

class MUEntityFileTest : public UpdatesFixture {
protected:
    void SetUp() override {
        UpdatesFixture::SetUp();
        // This content has to match the MD5 that item() passes on; a test that serves other bytes
        // under the same name provokes the checksum error. The base SetUp runs first because serve
        // and served_ come from it.
        serve("files/new.dll", "new content");
        fetcher_ = std::make_unique<FileFetcher>(served_.string() + "/", "C:\\target");
    }

    // The target is not created here. With createNew false an absent target makes the item end as
    // skipped; with true it is created, provided its directory exists.
    MUEntityFile item(const std::string& target = "C:\\App\\app.dll", bool createNew = false) {
        return MUEntityFile(fetcher_.get(), "files/new.dll", target, md5Hex("new content"), createNew);
    }

    // The element belongs to the local document, which is gone when this returns, so the item has
    // to take what it needs during the call. The text must parse, since RootElement gives null for
    // a document without a root.
    static void setPermissions(MUEntityFile& file, const std::string& xml) {
        TiXmlDocument document;
        document.Parse(xml.c_str());
        file.setPermissions(tinybind::Element(document.RootElement()));
    }

    // The output of a zolvane-machine command.
    static std::string machine(const std::string& arguments) {
        std::string output;
        // The error output is folded into the answer, so a command that fails shows its message in
        // the assertion. The exit code is dropped, and a popen that fails gives an empty string.
        FILE* pipe = ::popen((std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine " + arguments + " 2>&1").c_str(), "r");
        // Lines longer than 511 characters arrive in pieces, which the append joins again.
        char buffer[512];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        if (pipe) ::pclose(pipe);
        return output;
    }

    // The command line goes through a shell; the single quotes keep it from consuming the
    // backslashes of the Windows path.
    std::string acl(const std::string& windowsPath) { return machine("acl show '" + windowsPath + "'"); }

    // The entries of the application directory (temporary directories start with ".zoupd_").
    std::vector<std::string> appDirectory() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(host("C:\\App"))) names.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared with fixed lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Each expected line holds a source, a tab and a target; an empty target stands for a
    // deletion.
    std::string pendingRenames() const { return testsupport::readFile(root_ / "kernel" / "pending-file-renames"); }

    std::unique_ptr<FileFetcher> fetcher_;
};

TEST_F(MUEntityFileTest, AMissingTargetIsSkippedWithoutFetchingAndCreatingNeedsItsDirectory) {
    MUEntityFile missing(nullptr, "files/new.dll", "C:\\App\\app.dll", md5Hex("new content"), false);
    missing.prepare(noMacros());  // with no fetcher at all: nothing may be fetched
    missing.apply();
    EXPECT_EQ(missing.getStatus(), MUEntity::kSkipped);
    // createNew does not extend to directories: C:\App is still absent here, so the item is
    // skipped, again without touching the null fetcher.
    MUEntityFile noDirectory(nullptr, "files/new.dll", "C:\\App\\app.dll", md5Hex("new content"), true);
    noDirectory.prepare(noMacros());
    EXPECT_EQ(noDirectory.getStatus(), MUEntity::kSkipped);
    std::string log = logged();
    EXPECT_TRUE(contains(log, "Skip 'C:\\App\\app.dll' replacement, it does not exist")) << log;
    EXPECT_TRUE(contains(log, "Skip 'C:\\App\\app.dll' creation, directory does not exist")) << log;

    fs::create_directories(host("C:\\App"));
    // Normalizing works on the text alone: "." and "sub\.." drop out although no directory sub
    // exists.
    MUEntityFile created = item("C:\\App\\.\\sub\\..\\app.dll", true);
    created.prepare(noMacros());
    EXPECT_EQ(created.getTarget(), "C:\\App\\app.dll");
    created.apply();
    EXPECT_EQ(created.getStatus(), MUEntity::kApplied);
    EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "new content");
    // A creation has no old file to move aside, so neither a temporary directory nor, below, a
    // pending rename may remain.
    EXPECT_EQ(appDirectory(), std::vector<std::string>{"app.dll"});
    EXPECT_EQ(pendingRenames(), "");
}

TEST_F(MUEntityFileTest, AReplacementSwapsTheContentInAndLeavesNothingBehind) {
    testsupport::writeFile(host("C:\\App\\app.dll"), "old content");
    MUEntityFile replaced = item();
    replaced.prepare(noMacros());
    EXPECT_EQ(replaced.getStatus(), MUEntity::kPrepared);
    replaced.apply();
    EXPECT_EQ(replaced.getStatus(), MUEntity::kApplied);
    EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "new content");
    EXPECT_EQ(appDirectory(), std::vector<std::string>{"app.dll"});
    EXPECT_TRUE(contains(logged(), "Patching file C:\\App\\app.dll"));
}

TEST_F(MUEntityFileTest, ATargetMustBeAnAbsolutePathWithADriveAndNoMacroLeft) {
    const TestMacros macros([](const std::string& text) {
        std::string expanded = text;
        // Searching backwards from position 0 matches at the start of the text only. The macro is
        // 25 characters long, so "[GLOBAL.Path.SystemDrive]\App\app.dll" becomes "C:\App\app.dll";
        // other macros stay as they are and have to be refused.
        if (expanded.rfind("[GLOBAL.Path.SystemDrive]", 0) == 0) expanded.replace(0, 25, "C:");
        return expanded;
    });
    // In turn: no root, a root without a drive, a network share, an unexpanded macro in front, and
    // one behind a valid drive. None of these targets exists, so the path check has to come before
    // the existence check, which would skip the item without an error.
    for (const std::string target :
         {"relative\\app.dll", "\\App\\app.dll", "\\\\server\\share\\app.dll", "[UNKNOWN]\\app.dll", "C:\\[X]\\a"}) {
        MUEntityFile refused = item(target);
        std::string text = errorText([&] { refused.prepare(macros); });
        EXPECT_TRUE(contains(text, "is not an absolute path with a drive and no macro left")) << target << ": " << text;
    }
    testsupport::writeFile(host("C:\\App\\app.dll"), "old content");
    MUEntityFile expanded = item("[GLOBAL.Path.SystemDrive]\\App\\app.dll");
    expanded.prepare(macros);
    EXPECT_EQ(expanded.getTarget(), "C:\\App\\app.dll");
    EXPECT_EQ(expanded.getStatus(), MUEntity::kPrepared);
}

TEST_F(MUEntityFileTest, ContentChangedAfterItsCheckIsRefusedAndTheTargetStays) {
    testsupport::writeFile(host("C:\\App\\app.dll"), "old content");
    MUEntityFile changed = item();
    changed.prepare(noMacros());
    // The source changes between the two steps, so it takes a checksum made during apply to notice
    // it.
    serve("files/new.dll", "tampered content");
    std::string text = errorText([&] { changed.apply(); });
    EXPECT_TRUE(contains(text, "MD5")) << text;
    // The exception does not replace the status: the item ends as kFailed and does not stay at
    // kPrepared.
    EXPECT_EQ(changed.getStatus(), MUEntity::kFailed);
    EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "old content");
    EXPECT_EQ(appDirectory(), std::vector<std::string>{"app.dll"});
}

TEST_F(MUEntityFileTest, AFailedSwapPutsTheOldFileBack) {
    testsupport::writeFile(host("C:\\App\\app.dll"), "old content");
    FailingMoveItem failing(fetcher_.get(), 2);  // the target moved aside, then the new copy refused
    failing.prepare(noMacros());
    std::string text = errorText([&] { failing.apply(); });
    EXPECT_TRUE(contains(text, "the move failed")) << text;
    EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "old content");
    EXPECT_EQ(appDirectory(), std::vector<std::string>{"app.dll"});
}

TEST_F(MUEntityFileTest, AFileHeldOpenWithoutSharingIsReplacedAtTheNextRestart) {
    testsupport::writeFile(host("C:\\App\\app.dll"), "old content");
    {
        ChildProcess holder(fileHolderCommand("C:\\App\\app.dll", "none"));
        // Waiting for this line makes sure that the file is already open; otherwise apply could
        // run first and swap the content directly.
        ASSERT_EQ(holder.readLine(), "holding C:\\App\\app.dll");
        MUEntityFile held = item();
        held.prepare(noMacros());
        held.apply();
        // Queuing the replacement counts as success, even though the old content is still in
        // place.
        EXPECT_EQ(held.getStatus(), MUEntity::kApplied);
        EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "old content");
    }
    std::string pending = pendingRenames();
    // The new copy waits in its temporary directory as the source. The "!" before the target is
    // the Windows mark for replacing a file that exists.
    EXPECT_TRUE(contains(pending, "\\app.dll.new\t!C:\\App\\app.dll\n")) << pending;
    EXPECT_TRUE(contains(logged(), "it will be replaced at the next restart of Windows"));

    std::string rebooted = machine("reboot");
    EXPECT_TRUE(contains(rebooted, "moved C:\\App\\.zoupd_")) << rebooted;
    EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "new content");
    // The restart has to clear away the temporary directory as well as move the file out of it.
    EXPECT_EQ(appDirectory(), std::vector<std::string>{"app.dll"});
}

TEST_F(MUEntityFileTest, ARunningProgramIsReplacedAndItsOldCopyRemovedAtTheNextRestart) {
    writeWaitingProgram(host("C:\\App\\app.dll"));
    {
        ChildProcess running(L"C:\\App\\app.dll");
        ASSERT_EQ(running.readLine(), "running");
        // Windows lets the file of a running program be renamed but not deleted. The old copy can
        // therefore be moved aside and the new content put in at once, while the deletion has to
        // wait.
        MUEntityFile replaced = item();
        replaced.prepare(noMacros());
        replaced.apply();
        EXPECT_EQ(replaced.getStatus(), MUEntity::kApplied);
        EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "new content");
    }
    std::string pending = pendingRenames();
    EXPECT_TRUE(contains(pending, "\\app.dll.old\t\n")) << pending;
    // Beside app.dll there is still the temporary directory that holds app.dll.old.
    EXPECT_EQ(appDirectory().size(), 2u);

    machine("reboot");
    EXPECT_EQ(appDirectory(), std::vector<std::string>{"app.dll"});
}

TEST_F(MUEntityFileTest, TheConfiguredEntriesOwnerAndGroupAreAddedToTheInheritedOrTheOldSecurity) {
    ASSERT_TRUE(contains(machine("account add alice"), "added alice"));
    ASSERT_TRUE(contains(machine("account add bob"), "added bob"));
    testsupport::writeFile(host("C:\\App\\app.dll"), "old content");
    // The old file grants bob reading, on top of what it inherits.
    AclBuffer old = getObjectDacl(L"C:\\App\\app.dll", SE_FILE_OBJECT);
    AccountSid bob;
    bob.lookupAccountSid(L"", L"bob", true);
    AceBuffer bobReads = AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_READ, bob.sid());
    old.addAces(&bobReads, 1);
    setObjectDacl(L"C:\\App\\app.dll", SE_FILE_OBJECT, old.get());

    const std::string permissions =
        "<permissions inherit=\"%s\"><user name=\"alice\" owner=\"true\" read=\"true\" write=\"true\"/>"
        "<others read=\"true\"/></permissions>";
    // The order of the rounds matters. With "false" the old file is the reference and bob's entry
    // carries over to the new file; the "true" round then starts from a file that has bob and must
    // lose him. The other way round, bob would be gone before "false" could keep him.
    for (const std::string inherit : {"false", "true"}) {
        MUEntityFile secured = item();
        std::string xml = permissions;
        xml.replace(xml.find("%s"), 2, inherit);
        setPermissions(secured, xml);
        secured.prepare(noMacros());
        secured.apply();
        std::string shown = acl("C:\\App\\app.dll");
        EXPECT_TRUE(contains(shown, "owner\t")) << shown;
        EXPECT_TRUE(contains(shown, "\\alice\t")) << shown;
        // 0xC0000000 is GENERIC_READ 0x80000000 plus GENERIC_WRITE 0x40000000. The next line
        // expects the read bit alone for S-1-1-0, the well-known identifier of Everyone, which
        // comes from the "others" entry.
        EXPECT_TRUE(contains(shown, "A;OI;0xC0000000;")) << shown;  // alice: read and write
        EXPECT_TRUE(contains(shown, "A;OI;0x80000000;S-1-1-0\tEveryone")) << shown;
        // Only the old file's own entries carry over, and only when it is the reference.
        EXPECT_EQ(contains(shown, "\\bob"), inherit == "false") << inherit << "\n" << shown;
        // Adding entries must not cut the file off from what its directory passes down.
        EXPECT_TRUE(contains(shown, "protected\tno")) << shown;
    }
    std::string owner = acl("C:\\App\\app.dll");
    // The search stops at the first line, the owner's, because alice also appears in the access
    // entries below it.
    EXPECT_EQ(owner.substr(0, owner.find('\n')).find("alice") != std::string::npos, true) << owner;
}

TEST_F(MUEntityFileTest, TemporaryDirectoriesAreNewHiddenAndForAdministratorsAlone) {
    fs::create_directories(host("C:\\App"));
    std::vector<std::wstring> made;
    for (int i = 0; i < 5; ++i) made.push_back(createTempDirectory(L"C:\\App", L".zoupd_"));
    std::sort(made.begin(), made.end());
    // std::unique finds equal neighbours only, hence the sort before it; getting the end back
    // means that no name was given twice.
    EXPECT_EQ(std::unique(made.begin(), made.end()), made.end());
    for (const auto& directory : made) {
        ASSERT_EQ(cstr(directory).rfind("C:\\App\\.zoupd_", 0), 0u) << cstr(directory);
        // A decimal number follows the prefix.
        const std::string number = cstr(directory).substr(std::string("C:\\App\\.zoupd_").size());
        EXPECT_EQ(number.size(), 9u) << number;
        EXPECT_TRUE(std::all_of(number.begin(), number.end(), ::isdigit)) << number;
        EXPECT_TRUE(getFileAttributes(directory) & FILE_ATTRIBUTE_HIDDEN);
        std::string shown = acl(cstr(directory));
        // Protection keeps out the entries that C:\App would pass down, such as those for Users
        // and Everyone checked below.
        EXPECT_TRUE(contains(shown, "protected\tyes")) << shown;
        EXPECT_FALSE(contains(shown, "S-1-5-32-545")) << shown;  // no Users
        EXPECT_FALSE(contains(shown, "S-1-1-0")) << shown;       // no Everyone
    }
    removeTempDirectory(made.front());
    EXPECT_FALSE(fs::exists(host(cstr(made.front()))));
    // Removing a directory that does not exist must pass without an exception.
    removeTempDirectory(L"C:\\App\\absent");
}

}  // namespace
