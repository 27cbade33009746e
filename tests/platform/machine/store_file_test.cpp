#include "platform/machine/store_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class StoreFileTest : public MachineRootFixture {
protected:
    // Whether another open of `lockFile` could take the kind of lock asked for right now.
    static bool lockable(const fs::path& lockFile, bool exclusive) {
        const int descriptor = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(descriptor, 0) << lockFile;
        const bool taken = ::flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
        ::close(descriptor);
        return taken;
    }

    // The text of the std::system_error `action` raises; "no error" when it raises none.
    template <class Action>
    static std::string failureOf(Action action) {
        try {
            action();
        } catch (const std::system_error& failure) {
            return failure.what();
        }
        return "no error";
    }

    static size_t entriesIn(const fs::path& directory) {
        return static_cast<size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
    }
};

TEST_F(StoreFileTest, ExclusiveLockKeepsEveryOtherLockOutUntilReleased) {
    const fs::path lockFile = root_ / ".lock";
    {
        machine::StoreFileLock lock(lockFile, true);
        EXPECT_FALSE(lockable(lockFile, false));
        EXPECT_FALSE(lockable(lockFile, true));
    }
    EXPECT_TRUE(lockable(lockFile, true));
}

TEST_F(StoreFileTest, SharedLockAdmitsReadersButNoWriter) {
    const fs::path lockFile = root_ / ".lock";
    machine::StoreFileLock lock(lockFile, false);
    EXPECT_TRUE(lockable(lockFile, false));
    EXPECT_FALSE(lockable(lockFile, true));
}

TEST_F(StoreFileTest, LockInAMissingDirectoryRaisesNamingTheFile) {
    const fs::path lockFile = root_ / "missing" / ".lock";
    EXPECT_EQ(failureOf([&] { machine::StoreFileLock lock(lockFile, true); }),
              "cannot open " + lockFile.string() + ": No such file or directory");
}

TEST_F(StoreFileTest, ReplacedFileHoldsTheNewContentAndNothingIsLeftBeside) {
    const fs::path file = root_ / "store" / "records.txt";
    fs::create_directories(file.parent_path());
    writeFile(file, "old content that is longer\n");
    machine::replaceStoreFile(file, std::string("new\0content\n", 12));
    EXPECT_EQ(readFile(file), std::string("new\0content\n", 12));
    EXPECT_EQ(entriesIn(file.parent_path()), 1u);
}

TEST_F(StoreFileTest, FailedReplacementLeavesTheFileAndNoTemporary) {
    // A non-empty directory cannot be replaced by a file.
    const fs::path target = root_ / "store" / "records.txt";
    fs::create_directories(target / "inside");
    const std::string failure = failureOf([&] { machine::replaceStoreFile(target, "text"); });
    EXPECT_EQ(failure.rfind("cannot replace " + target.string() + ": ", 0), 0u) << failure;
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);
}

TEST_F(StoreFileTest, ReplacementInAMissingDirectoryRaisesNamingTheNewFile) {
    const fs::path target = root_ / "missing" / "records.txt";
    const std::string failure = failureOf([&] { machine::replaceStoreFile(target, "text"); });
    EXPECT_EQ(failure.rfind("cannot write " + target.string() + ".tmp.", 0), 0u) << failure;
    EXPECT_FALSE(fs::exists(target.parent_path()));
}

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

TEST(StoreText, UnknownEscapesAndALoneTrailingBackslashStandForThemselves) {
    EXPECT_EQ(machine::unescapeStoreText("a\\tb"), L"atb");
    EXPECT_EQ(machine::unescapeStoreText("end\\"), L"end\\");
}

}  // namespace
