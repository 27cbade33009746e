/*
 * Checks the file layer beneath the stores against real files in a temporary machine root, then
 * the text rules those files follow. A lock guards a store; under it a file is replaced whole
 * through a temporary and a rename, or gains lines at its end. Reads and the opened-file check
 * tell a caller what the file holds now. The later tests need no files: they cover the escaping
 * that keeps a value on one line and the journal rules that decide which part of a text counts and
 * whether it may still grow.
 */
#include "platform/machine/store_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/api/windows.h"
#include "platform/security/security_store.h"
#include "platform/services/service_manager.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The helpers look at a store from outside, as another process would: by trying its lock, by the
// failure text a caller gets and by what is left in a directory.
class StoreFileTest : public MachineRootFixture {
protected:
    // Whether another open of `lockFile` could take the kind of lock asked for right now.
    static bool lockable(const fs::path& lockFile, bool exclusive) {
        // flock belongs to the open file description, so a second open in this same process
        // conflicts just as another process would. Without O_CREAT the probe never makes the lock
        // file itself.
        const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(descriptor, 0) << lockFile;
        // LOCK_NB makes a refused lock return at once; without it the probe would wait forever on
        // the lock this very test holds. Closing the descriptor gives back a lock the probe did
        // get.
        const bool taken = ::flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
        ::close(descriptor);
        return taken;
    }

    // The text of the std::system_error `action` raises; "no error" when it raises none.
    template <class Action>
    static std::string failureOf(Action action) {
        // Only std::system_error is turned into text. An exception of another type leaves the
        // helper and fails the test, so the type is checked along with the words.
        try {
            action();
        } catch (const std::system_error& failure) {
            return failure.what();
        }
        return "no error";
    }

    // Counts the direct entries, names with a leading dot included, so a forgotten temporary shows
    // up as a number above the expected one.
    static size_t entriesIn(const fs::path& directory) {
        return static_cast<size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
    }
};

TEST_F(StoreFileTest, ExclusiveLockKeepsEveryOtherLockOutUntilReleased) {
    const fs::path lockFile = root_ / ".lock";
    {
        // The inner block ends the lock's life: its destructor is the release that the last
        // expectation of this test relies on.
        machine::StoreFileLock lock(lockFile, true);
        EXPECT_FALSE(lockable(lockFile, false));
        EXPECT_FALSE(lockable(lockFile, true));
    }
    EXPECT_TRUE(lockable(lockFile, true));
}

TEST_F(StoreFileTest, SharedLockAdmitsReadersButNoWriter) {
    const fs::path lockFile = root_ / ".lock";
    // A shared holder lets a second shared lock in, but an exclusive one has to wait until every
    // shared holder is gone.
    machine::StoreFileLock lock(lockFile, false);
    EXPECT_TRUE(lockable(lockFile, false));
    EXPECT_FALSE(lockable(lockFile, true));
}

// The plain lock never makes a directory; that is left to lockMakingDirectory. The exact text
// matters, since it carries the path and the system's reason.
TEST_F(StoreFileTest, LockInAMissingDirectoryRaisesNamingTheFile) {
    const fs::path lockFile = root_ / "missing" / ".lock";
    EXPECT_EQ(failureOf([&] { machine::StoreFileLock lock(lockFile, true); }),
              "cannot open " + lockFile.string() + ": No such file or directory");
}

// The store's directory is made only when the lock file cannot be opened for the want of it; any
// other failure, and a failure of the making, reach the caller as they are.
TEST_F(StoreFileTest, LockMakesItsStoresDirectoryOnlyWhenMissing) {
    struct Case {
        const char* situation;
        const char* directory;  // relative to the root; the lock file is "<directory>/.lock"
        bool present;           // the directory exists before
        bool makerFails;
        int makings;          // the directory maker's calls expected
        const char* failure;  // the start of the failure expected, "" when the lock is taken
    };
    const Case cases[] = {
        {"directory present", "store", true, false, 0, ""},
        {"directory missing", "store", false, false, 1, ""},
        {"directory missing, two levels", "store/inner", false, false, 1, ""},
        {"making fails", "store", false, true, 1, "making failed"},
        {"lock file a directory", "taken", true, false, 0, "cannot open "},
    };
    for (const Case& c : cases) {
        const fs::path directory = root_ / c.directory;
        // The cases share the name "store", so each begins without it; otherwise the directory
        // made by one case would hide the want of it in the next.
        fs::remove_all(root_ / "store");
        if (c.present) fs::create_directories(directory);
        // A directory standing at the lock file's path makes the open fail for a reason other than
        // a missing parent, so the maker must not be called.
        if (std::string(c.directory) == "taken") fs::create_directories(directory / ".lock");
        int makings = 0;
        // The call is counted before the throw, so a making that fails still counts as one. It
        // also shows that a failed making is not tried again.
        const auto make = [&] {
            ++makings;
            if (c.makerFails) throw std::runtime_error("making failed");
            fs::create_directories(directory);
        };
        std::string failure;
        try {
            // The lock lives to the end of the try block, so the probe below meets it while it is
            // held. Being exclusive, it must refuse even a shared lock.
            machine::StoreFileLock lock = machine::lockMakingDirectory(directory / ".lock", true, make);
            EXPECT_FALSE(lockable(directory / ".lock", false)) << c.situation;
        } catch (const std::exception& raised) {
            failure = raised.what();
        }
        EXPECT_EQ(makings, c.makings) << c.situation;
        // A failure expected is compared by its start only, as the path and reason follow: rfind
        // with position 0 gives 0 exactly when the text begins with the prefix. With "" expected,
        // no failure at all may have been raised.
        if (*c.failure)
            EXPECT_EQ(failure.rfind(c.failure, 0), 0u) << c.situation << ": " << failure;
        else
            EXPECT_EQ(failure, "") << c.situation;
    }
}

// A machine root without a store's directory (made by hand, or by an older program) gets it from
// the store's first call, a read as well as a change.
TEST_F(StoreFileTest, EveryStoreMakesItsDirectoryOnAMachineWithoutIt) {
    // Each store has its own directory under the root. The read and the change are separate cases,
    // because either may be the first call on a machine.
    struct Case {
        const char* directory;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"security", [] { secstore::readAccounts(); }},
        {"security", [] { secstore::updateAccounts([](secstore::Accounts&) { return true; }); }},
        {"services", [] { services::readServices([](const services::ServiceMap&) {}); }},
        {"services", [] { services::updateServices([](services::ServiceMap&) { return true; }); }},
        {"msi",
         [] {
             // A product code takes 38 characters in its braced form, and the 39th place is for
             // the terminator.
             wchar_t product[39] = {};
             // Index 0 already answers that there are no more items, so the missing directory
             // reads as an empty store and not as an error.
             EXPECT_EQ(MsiEnumProductsW(0, product), UINT(ERROR_NO_MORE_ITEMS));
         }},
    };
    for (const Case& c : cases) {
        // Removed before every case, so that a change cannot pass on the directory the read before
        // it made.
        fs::remove_all(root_ / c.directory);
        ASSERT_NO_THROW(c.call()) << c.directory;
        EXPECT_TRUE(fs::is_directory(root_ / c.directory)) << c.directory;
    }
}

// The new content is shorter than the old and has a zero byte inside. A leftover tail of the old
// text, or a write that stops at the zero, would both show. The length 12 is given because a
// string built from the literal alone would end after "new".
TEST_F(StoreFileTest, ReplacedFileHoldsTheNewContentAndNothingIsLeftBeside) {
    const fs::path file = root_ / "store" / "records.txt";
    fs::create_directories(file.parent_path());
    writeFile(file, "old content that is longer\n");
    machine::replaceStoreFile(file, std::string("new\0content\n", 12));
    EXPECT_EQ(readFile(file), std::string("new\0content\n", 12));
    EXPECT_EQ(entriesIn(file.parent_path()), 1u);
}

// A writer killed between its temporary file and the rename (a killed "svc create") leaves the
// file; the next change in that store's directory removes it, and never a live writer's.
TEST_F(StoreFileTest, TheNextChangeRemovesTheTemporariesOfKilledWritersOnly) {
    // The child exits at once and is then waited for, which gives a process id that no longer
    // belongs to a running process. Without the wait it would stay a zombie, whose id still
    // exists. _exit keeps the child from running the test program's own exit work.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string killed = ".tmp." + std::to_string(gone) + ".1";
    // The parent process outlives this test, so its id stands for another writer still at work.
    const std::string living = ".tmp." + std::to_string(::getppid()) + ".7";
    const std::string own = ".tmp." + std::to_string(::getpid()) + ".999";
    const fs::path services = root_ / "services";
    fs::create_directories(services);
    // A temporary's name is the file's name, ".tmp.", the writer's process id and a number. Names
    // that only resemble this stay: "notes.tmp.txt" has no process id, and "12x" is not a number.
    const struct {
        std::string name;
        bool stays;
    } cases[] = {
        {"web.svc" + killed, false},  {"mail.svc" + killed, false}, {"web.svc" + living, true},
        {"web.svc" + own, true},      {"notes.tmp.txt", true},      {"web.svc.tmp.12x.1", true},
    };
    for (const auto& c : cases) writeFile(services / c.name, "half written");
    // The change writes a service called backup, while the leftovers belong to web and mail: the
    // clearing covers the whole directory, not just the file being written. The half-written files
    // must not make the change fail either.
    ASSERT_NO_THROW(services::updateServices([](services::ServiceMap& all) {
        services::ServiceRecord record;
        record.name = L"backup";
        record.displayName = L"Backup";
        all[services::serviceKey(record.name)] = record;
        return true;
    }));
    for (const auto& c : cases) EXPECT_EQ(fs::exists(services / c.name), c.stays) << c.name;
}

// The temporary is written in full before the rename fails, so the failure path has to remove it.
// One entry left beside the unharmed target shows that it did.
TEST_F(StoreFileTest, FailedReplacementLeavesTheFileAndNoTemporary) {
    // A non-empty directory cannot be replaced by a file.
    const fs::path target = root_ / "store" / "records.txt";
    fs::create_directories(target / "inside");
    const std::string failure = failureOf([&] { machine::replaceStoreFile(target, "text"); });
    EXPECT_EQ(failure.rfind("cannot replace " + target.string() + ": ", 0), 0u) << failure;
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);
}

// The temporary is the first file opened, so the message names it and not the target. Its process
// id and number vary, which is why only the part up to ".tmp." is compared.
TEST_F(StoreFileTest, ReplacementInAMissingDirectoryRaisesNamingTheNewFile) {
    const fs::path target = root_ / "missing" / "records.txt";
    const std::string failure = failureOf([&] { machine::replaceStoreFile(target, "text"); });
    EXPECT_EQ(failure.rfind("cannot write " + target.string() + ".tmp.", 0), 0u) << failure;
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

// The contents include an empty file, a carriage return that must come through untouched, and
// 100000 bytes to outgrow a small buffer. The buffer starts with other text each time, so a read
// that added to it, or skipped an empty file, would fail.
TEST_F(StoreFileTest, ReadingGivesTheWholeFileWhateverTheBufferHeldBefore) {
    const fs::path file = root_ / "records.txt";
    const std::string large(100000, 'x');
    for (const std::string& content : {std::string(), std::string("a\r\nb"), large, std::string("short")}) {
        writeFile(file, content);
        std::string buffer = "left over from an earlier read";
        ASSERT_TRUE(machine::readStoreFile(file, buffer));
        EXPECT_EQ(buffer, content);
    }
}

// A read stops once it has what the file's status counted: one whose status counts nothing but
// that holds something (as the kernel's process files do) is still read to its end.
TEST_F(StoreFileTest, AFileWhoseStatusCountsNoBytesIsReadToItsEnd) {
    // The kernel reports a size of 0 for this file. The first line, a later line and the closing
    // line end together show that the read did not trust that size or stop early.
    std::string buffer;
    ASSERT_TRUE(machine::readStoreFile("/proc/self/status", buffer));
    EXPECT_EQ(buffer.rfind("Name:", 0), 0u) << buffer;
    EXPECT_NE(buffer.find("\nPid:"), std::string::npos) << buffer;
    EXPECT_EQ(buffer.back(), '\n');
}

// A missing file is an ordinary answer, not an exception, and the caller may go on using what its
// buffer held.
TEST_F(StoreFileTest, ReadingAMissingFileAnswersFalseAndLeavesTheBuffer) {
    std::string buffer = "kept";
    EXPECT_FALSE(machine::readStoreFile(root_ / "none.txt", buffer));
    EXPECT_EQ(buffer, "kept");
}

TEST_F(StoreFileTest, ReadingADirectoryRaisesNamingIt) {
    std::string buffer;
    EXPECT_EQ(failureOf([&] { machine::readStoreFile(root_, buffer); }),
              "cannot read " + root_.string() + ": Is a directory");
}

// Appending nothing changes nothing. Unlike a replacement, an append never makes the file: a
// missing one raises and is still missing afterwards.
TEST_F(StoreFileTest, AppendingAddsToTheEndAndNeedsTheFile) {
    const fs::path file = root_ / "records.txt";
    writeFile(file, "first\n");
    machine::appendStoreFile(file, "second\n");
    machine::appendStoreFile(file, "");
    EXPECT_EQ(readFile(file), "first\nsecond\n");
    const fs::path missing = root_ / "none.txt";
    EXPECT_EQ(failureOf([&] { machine::appendStoreFile(missing, "x\n"); }),
              "cannot append to " + missing.string() + ": No such file or directory");
    EXPECT_FALSE(fs::exists(missing));
}

// The read for a change must give the same text and journal figures as the plain read, or a writer
// would decide on other data than a reader sees. What it returns is then handed to the append.
TEST_F(StoreFileTest, AFileReadForAChangeReadsAsAnyReadAndTakesTheAppendAfterIt) {
    const fs::path file = root_ / "records.txt";
    const std::string mark = "# mark\n";
    // The three are an empty file, one with the 7 journal bytes "change\n" after the mark, and one
    // without a line end. The append repairs nothing: "cut" becomes "cutmore\n", so whether to
    // append at all is for the caller to decide beforehand.
    for (const std::string& content : {std::string(), std::string("whole\n# mark\nchange\n"), std::string("cut")}) {
        writeFile(file, content);
        machine::JournaledFile plain, forChange;
        machine::readJournaledFile(file, mark, {}, plain);
        machine::readJournaledFileForChange(file, mark, {}, forChange);
        EXPECT_TRUE(forChange.found);
        EXPECT_EQ(forChange.text, plain.text);
        EXPECT_EQ(forChange.journal.usable, plain.journal.usable);
        EXPECT_EQ(forChange.journal.journalBytes, plain.journal.journalBytes);
        machine::appendJournaledFile(file, forChange, "more\n");
        EXPECT_EQ(readFile(file), content + "more\n");
    }
    const fs::path missing = root_ / "none.txt";
    machine::JournaledFile none;
    // As with the plain read, a missing file is told through found and not by raising. Only the
    // append that follows raises, and a directory in place of the file raises already on reading.
    machine::readJournaledFileForChange(missing, mark, {}, none);
    EXPECT_FALSE(none.found);
    EXPECT_EQ(failureOf([&] { machine::appendJournaledFile(missing, none, "x\n"); }),
              "cannot append to " + missing.string() + ": No such file or directory");
    machine::JournaledFile directory;
    EXPECT_EQ(failureOf([&] { machine::readJournaledFileForChange(root_, mark, {}, directory); }),
              "cannot read " + root_.string() + ": Is a directory");
}

// The check that lets a store skip reading a file it read before: every change tells, even one
// that keeps the size or the bytes.
TEST_F(StoreFileTest, AnOpenedFileHoldsItsTextUntilAnyChangeOrReplacement) {
    const fs::path file = root_ / "records.txt";
    const std::string text = "first\nsecond\n";
    // Each change is made behind the back of an opened file. textAfter is what the file then
    // holds, and heldAfter whether the old text may still be relied on.
    struct Change {
        const char* what;
        std::function<void()> make;
        std::string textAfter;  // what the file holds afterwards
        bool heldAfter;         // whether holds(text) is still true
    };
    const Change changes[] = {
        {"nothing", [] {}, text, true},
        {"lines appended", [&] { machine::appendStoreFile(file, "third\n"); }, text + "third\n", false},
        {"rewritten in place at the same size",
         [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << "first\nsecons\n"; }, "first\nsecons\n",
         false},
        {"replaced by the same bytes", [&] { machine::replaceStoreFile(file, text); }, text, false},
        {"cut short", [&] { fs::resize_file(file, 6); }, "first\n", false},
        {"removed", [&] { fs::remove(file); }, "", false},
    };
    for (const Change& change : changes) {
        writeFile(file, text);
        machine::OpenedStoreFile opened;
        // The file does hold this text, but nothing has been read yet, so there is nothing to
        // vouch for it. The answer false only costs the caller a read.
        EXPECT_FALSE(opened.holds(file, text)) << "before reading: " << change.what;
        std::string read;
        ASSERT_TRUE(opened.read(file, read));
        ASSERT_EQ(read, text);
        EXPECT_TRUE(opened.holds(file, text)) << change.what;
        change.make();
        // Replacing the file with the same bytes also ends the hold: the path now leads to another
        // file, and equal content is not taken as proof that nothing happened.
        EXPECT_EQ(opened.holds(file, text), change.heldAfter) << change.what;
        // What an appending writer of the same file leaves is held once known.
        if (change.textAfter.size() > text.size()) {
            // Only the appended case gets here, with 19 bytes against 13. A writer knows the text
            // its own append leaves, so it can ask for that text without reading the file again.
            EXPECT_TRUE(opened.holds(file, change.textAfter)) << change.what;
        }
        opened.close();
        // Closing ends every claim, even for the text the file really has at this point.
        EXPECT_FALSE(opened.holds(file, change.textAfter)) << "after closing: " << change.what;
    }
    machine::OpenedStoreFile missing;
    std::string buffer = "kept";
    EXPECT_FALSE(missing.read(root_ / "none.txt", buffer));
    EXPECT_EQ(buffer, "kept");
    // After a failed read even the empty text is not held, so a missing file is never mistaken for
    // an empty one.
    EXPECT_FALSE(missing.holds(root_ / "none.txt", ""));
}

// A result passes through unchanged, a std::system_error becomes what the translator returns, and
// any other exception passes as it is. The last check uses std::runtime_error, a base of
// std::system_error, so a handler that caught too widely would be noticed.
TEST_F(StoreFileTest, FailuresAreTranslatedOnlyWhereAsked) {
    struct StoreError {
        std::string text;
    };
    const auto translate = [](const std::system_error& failure) { return StoreError{failure.what()}; };
    EXPECT_EQ(machine::translatingFailures([] { return 7; }, translate), 7);
    try {
        machine::translatingFailures([&] { machine::StoreFileLock lock(root_ / "missing" / ".lock", true); },
                                     translate);
        FAIL() << "the lock was taken";
    } catch (const StoreError& failure) {
        EXPECT_EQ(failure.text.rfind("cannot open ", 0), 0u) << failure.text;
    }
    EXPECT_THROW(machine::translatingFailures([] { throw std::runtime_error("other"); }, translate),
                 std::runtime_error);
}

}  // namespace

namespace {

// Backslash, line feed and carriage return are escaped, and other characters are written as UTF-8.
// In the last case a real backslash before an n is doubled, so that reading it back gives those
// two characters and not a line feed.
TEST(StoreText, EscapedTextStaysOnOneLineAndReadsBackUnchanged) {
    const std::pair<std::wstring, std::string> cases[] = {
        {L"plain", "plain"},
        {L"", ""},
        {L"C:\\dir\\", "C:\\\\dir\\\\"},
        {L"two\nlines\r\n", "two\\nlines\\r\\n"},
        {L"caf\u00e9 = \\n", "caf\xC3\xA9 = \\\\n"},
    };
    for (const auto& [text, line] : cases) {
        EXPECT_EQ(machine::escapeStoreText(text), line) << line;
        EXPECT_EQ(machine::unescapeStoreText(line), text) << line;
    }
}

// An unknown escape loses its backslash and keeps the letter, so reading never fails on such text.
// A backslash at the very end has nothing to escape and is kept.
TEST(StoreText, UnknownEscapesAndALoneTrailingBackslashStandForThemselves) {
    EXPECT_EQ(machine::unescapeStoreText("a\\tb"), L"atb");
    EXPECT_EQ(machine::unescapeStoreText("end\\"), L"end\\");
}

// The line end is part of the mark, 7 bytes in all, so a mark cut off before it does not count.
const char kMark[] = "; mark\n";

// usable is the part of the text a reader may go by. journalBytes counts everything after the last
// mark, a cut-off tail included, so it can be more than usable holds there.
struct JournalCase {
    const char* what;
    std::string text;
    std::string usable;
    bool hasMark;
    bool cutOff;
    size_t journalBytes;
};

// Without an end line, each line after the mark is a change of its own. In the cut-off case the
// journal is 6 bytes of "w" and 5 of "x", so 11, while usable stops after the 6.
TEST(JournaledText, TheLinesAfterTheMarkAreTheJournalAndACutOffLastChangeIsLeftOut) {
    const std::string whole = "[a]\n\"v\"=1\n";
    const std::string marked = whole + kMark;
    const std::vector<JournalCase> cases = {
        {"a file without the mark is read whole", whole + "\"w\"=2", whole + "\"w\"=2", false, false, 0},
        {"the mark alone ends the whole part", marked, marked, true, false, 0},
        {"whole changes after the mark", marked + "\"w\"=2\n", marked + "\"w\"=2\n", true, false, 6},
        {"a cut-off last line", marked + "\"w\"=2\n\"x\"=3", marked + "\"w\"=2\n", true, true, 11},
        {"a cut-off first change", marked + "\"x", marked, true, true, 2},
        {"the mark only counts as a line of its own", whole + "\"t\"=\"" + kMark + "\"\n",
         whole + "\"t\"=\"" + kMark + "\"\n", false, false, 0},
        {"the last mark ends the whole part", marked + "\"w\"=2\n" + kMark + "\"x\"=3\n",
         marked + "\"w\"=2\n" + kMark + "\"x\"=3\n", true, false, 6},
        {"the mark as the first line", kMark + std::string("\"w\"=2\n"), kMark + std::string("\"w\"=2\n"), true, false,
         6},
    };
    for (const JournalCase& c : cases) {
        const machine::JournaledText journal = machine::journaledText(c.text, kMark);
        EXPECT_EQ(journal.usable, c.usable) << c.what;
        EXPECT_EQ(journal.hasMark, c.hasMark) << c.what;
        EXPECT_EQ(journal.cutOff, c.cutOff) << c.what;
        EXPECT_EQ(journal.journalBytes, c.journalBytes) << c.what;
        if (c.hasMark) {
            // The whole part, mark included, and the journal together make up the text: in the
            // cut-off case 17 + 11 = 28 bytes.
            EXPECT_EQ(journal.wholeBytes + journal.journalBytes, c.text.size()) << c.what;
        }
    }
}

// With an end line, several lines form one change that counts wholly or not at all. In the second
// case "c" and "d" are complete lines, yet they are dropped for want of their end line; the
// journal is still 4 + 7 + 4 = 15 bytes.
TEST(JournaledText, WithAnEndLineOnlyWholeChangeSetsCount) {
    const std::string marked = std::string("[a]\n") + kMark;
    const std::string end = "# done\n";
    const std::vector<JournalCase> cases = {
        {"two whole change sets", marked + "a\nb\n" + end + "c\n" + end, marked + "a\nb\n" + end + "c\n" + end, true,
         false, 20},
        {"a change set cut between its lines", marked + "a\nb\n" + end + "c\nd\n", marked + "a\nb\n" + end, true, true,
         15},
        {"a first change set cut", marked + "a\n", marked, true, true, 2},
        {"an end line cut off", marked + "a\n# do", marked, true, true, 6},
        {"the end line only counts as a line of its own", marked + "a # done\n", marked, true, true, 9},
        {"an end line before the mark does not count", "[a]\n" + end + kMark + "a\n", "[a]\n" + end + kMark, true, true,
         2},
    };
    for (const JournalCase& c : cases) {
        const machine::JournaledText journal = machine::journaledText(c.text, kMark, end);
        EXPECT_EQ(journal.usable, c.usable) << c.what;
        EXPECT_EQ(journal.cutOff, c.cutOff) << c.what;
        EXPECT_EQ(journal.journalBytes, c.journalBytes) << c.what;
    }
}

// The limit is the size of the whole part, but at least 64 KiB, so that a small file is not
// rewritten every few changes. The small text has 11 bytes and takes 65536; the large one has
// 100008 and takes just as many.
TEST(JournaledText, AppendingGoesOnUntilTheJournalOutgrowsTheWholePart) {
    const std::string small = std::string("[a]\n") + kMark;
    EXPECT_TRUE(machine::journaledText(small, kMark).takesAppend(64 * 1024));
    EXPECT_FALSE(machine::journaledText(small, kMark).takesAppend(64 * 1024 + 1));
    const std::string large = std::string(100000, ';') + "\n" + kMark;
    EXPECT_TRUE(machine::journaledText(large, kMark).takesAppend(large.size()));
    EXPECT_FALSE(machine::journaledText(large, kMark).takesAppend(large.size() + 1));
    EXPECT_FALSE(machine::journaledText("[a]\n", kMark).takesAppend(1)) << "a file without the mark";
    // Text added after a cut-off change would join its broken line, so even one byte is refused.
    // Without a mark, added lines would not be told apart from the whole part.
    EXPECT_FALSE(machine::journaledText(small + "\"x", kMark).takesAppend(1)) << "a cut-off change";
}

}  // namespace
