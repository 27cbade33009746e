/*
 * Checks the fileops functions and removeTrailingChar by what they return, the files they leave on
 * the host, the errors they raise and the log lines they write. The code under test is given
 * Windows paths, while the checks reach the same files through host(), which maps such a path to
 * its place on the host. SetUp provides a five-byte C:\data\file.txt and an empty C:\data\sub as
 * the starting point. Reading the log also empties it, so a comparison covers only what was logged
 * since the last read. The path-splitting tests work on text alone and need no fixture.
 */
#include "system/file_ops.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

#include <fstream>
#include <memory>

#include "system/error.h"
#include "system/log.h"
#include "tests/support/files.h"
#include "tests/support/logged_machine_fixture.h"

namespace {

class FileOpsTest : public LoggedMachineFixture {
protected:
    void SetUp() override {
        // host() and captureEveryLevel() come from the base class, so its own set-up runs before
        // they are used.
        LoggedMachineFixture::SetUp();
        captureEveryLevel();
        std::filesystem::create_directories(host("C:\\data\\sub"));
        writeFile("C:\\data\\file.txt", "hello");
    }
    void writeFile(const std::string& windowsPath, const std::string& content) {
        // The namespace is required: inside the class a bare writeFile would find this member
        // instead of the support function.
        testsupport::writeFile(host(windowsPath), content);
    }
    std::string loggedText() { return logged(); }
};

// logEnding is what follows the path in the log line; directory is the value expected in the
// optional out parameter.
struct ExistsCase {
    std::string path;
    bool exists;
    bool directory;
    std::string logEnding;
};

// The cases also pin down that case and slash direction don't matter (c:/DATA/sub finds
// C:\data\sub), that a path below a file is merely missing, and that a URL is turned down even
// when its tail names an existing file.
TEST_F(FileOpsTest, ExistsAnswersForFilesDirectoriesAndRemotePathsAndLogsTheAnswer) {
    const ExistsCase cases[] = {
        {"C:\\data\\file.txt", true, false, " - yes"},
        {"c:/DATA/sub", true, true, " - yes"},
        {"C:\\data\\missing.txt", false, false, " - no"},
        {"C:\\missing\\deeper\\file.txt", false, false, " - no"},
        {"C:\\data\\file.txt\\below", false, false, " - no"},
        {"http://example.test/C:/data/file.txt", false, false, " - no (not local)"},
        {"ftp://example.test/file.txt", false, false, " - no (not local)"},
    };
    for (const ExistsCase& c : cases) {
        EXPECT_EQ(fileops::exists(c.path), c.exists) << c.path;
        EXPECT_EQ(loggedText(), "fileops::exists: " + c.path + c.logEnding + "\n") << c.path;
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails, also for missing and remote paths.
        bool directory = !c.directory;
        EXPECT_EQ(fileops::exists(c.path, &directory), c.exists) << c.path;
        EXPECT_EQ(directory, c.directory) << c.path;
        EXPECT_EQ(loggedText(), "fileops::exists: " + c.path + c.logEnding + "\n") << c.path;
    }
}

TEST_F(FileOpsTest, ExistsOfARemoteLookingPathIsCaseSensitive) {
    // Only the lower-case schemes mark a URL; anything else is a local (here missing) path.
    EXPECT_FALSE(fileops::exists("HTTP://example.test/x"));
    // The ending lacks "(not local)", which shows that the path went through the local lookup.
    EXPECT_EQ(loggedText(), "fileops::exists: HTTP://example.test/x - no\n");
}

TEST_F(FileOpsTest, ExistsGivesFalseAndLogsTheTextOfAFileSystemError) {
    // A 300-character name exceeds the 255 that common file systems allow, so the lookup fails
    // with an error instead of a plain "not found".
    std::string tooLong = (root_ / std::string(300, 'n')).string();
    EXPECT_FALSE(fileops::exists(tooLong));
    std::string logged = loggedText();
    // rfind with position 0 matches only at the start, so this is a prefix test. The rest of the
    // line is the system's own wording, of which only "too long" is required.
    EXPECT_EQ(logged.rfind("fileops::exists: " + tooLong + " -  ", 0), 0u) << logged;
    EXPECT_NE(logged.find("too long"), std::string::npos) << logged;
}

// Both paths open like a network path but have no server name after the two backslashes.
TEST_F(FileOpsTest, AMalformedPathExistsNowhere) {
    for (const char* path : {"\\\\/share\\x", "\\\\"}) {
        EXPECT_FALSE(fileops::exists(path)) << path;
        EXPECT_NE(loggedText().find("The specified path is invalid."), std::string::npos) << path;
    }
}

struct KindCase {
    std::string path;
    bool directory;
    bool file;
};

// The over-long and the malformed path must give false from both functions; an exception would
// escape the loop and fail the test.
TEST_F(FileOpsTest, IsDirectoryAndIsFileTellTheKindAndNeverThrow) {
    std::string tooLong = (root_ / std::string(300, 'n')).string();
    const KindCase cases[] = {
        {"C:\\data\\file.txt", false, true}, {"C:\\data\\sub", true, false}, {"C:\\data\\sub\\", true, false},
        {"C:\\data\\missing", false, false}, {tooLong, false, false},        {"\\\\/x", false, false},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(fileops::is_directory(c.path), c.directory) << c.path;
        EXPECT_EQ(fileops::is_file(c.path), c.file) << c.path;
    }
}

// Directories a, b and c are all missing here, yet the call logs a single line for the whole path.
TEST_F(FileOpsTest, CreateDirectoryMakesEveryMissingParent) {
    EXPECT_TRUE(fileops::create_directory("C:\\data\\a\\b\\c"));
    EXPECT_TRUE(std::filesystem::is_directory(host("C:\\data\\a\\b\\c")));
    EXPECT_EQ(loggedText(), "fileops::create_directory(C:\\data\\a\\b\\c)\n");
}

// False means that something already has this name, whether a directory or a file; neither case
// raises an error.
TEST_F(FileOpsTest, CreateDirectoryOfAnExistingPathReturnsFalseAndLogsOnlyItsOwnLine) {
    EXPECT_FALSE(fileops::create_directory("C:\\data\\sub"));
    EXPECT_FALSE(fileops::create_directory("C:\\data\\file.txt"));
    EXPECT_EQ(loggedText(),
              "fileops::create_directory(C:\\data\\sub)\n"
              "fileops::create_directory(C:\\data\\file.txt)\n");
}

// Unlike an existing target, a parent that is a file is an error. Only the start of the text is
// compared, since the reason after the colon comes from the system.
TEST_F(FileOpsTest, CreateDirectoryBelowAFileRaisesASystemErrorNamingThePath) {
    try {
        fileops::create_directory("C:\\data\\file.txt\\sub");
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 4);
        EXPECT_EQ(failure.getAgain(), 1);
        EXPECT_EQ(failure.getState(), 1);
        EXPECT_EQ(failure.getSupport(), 2);
        EXPECT_EQ(failure.text().rfind("Failed to create the directory C:\\data\\file.txt\\sub: ", 0), 0u)
            << failure.text();
    }
}

// A missing path raises nothing but is still logged like the others.
TEST_F(FileOpsTest, RemoveDeletesFilesAndEmptyDirectoriesAndIgnoresMissingPaths) {
    fileops::remove("C:\\data\\file.txt");
    fileops::remove("C:\\data\\sub");
    fileops::remove("C:\\data\\never-there");
    EXPECT_FALSE(std::filesystem::exists(host("C:\\data\\file.txt")));
    EXPECT_FALSE(std::filesystem::exists(host("C:\\data\\sub")));
    EXPECT_EQ(loggedText(),
              "fileops::remove(C:\\data\\file.txt)\n"
              "fileops::remove(C:\\data\\sub)\n"
              "fileops::remove(C:\\data\\never-there)\n");
}

// Removal doesn't descend: C:\data still holds file.txt and sub, so the call must fail and leave
// the contents alone.
TEST_F(FileOpsTest, RemoveOfADirectoryThatIsNotEmptyRaisesAndKeepsIt) {
    try {
        fileops::remove("C:\\data");
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 4);
        EXPECT_EQ(failure.text().rfind("Unable to delete the file C:\\data: ", 0), 0u) << failure.text();
    }
    EXPECT_TRUE(std::filesystem::exists(host("C:\\data\\file.txt")));
}

// The target starts with "old" and must end up with "hello", the content of the source.
TEST_F(FileOpsTest, RenameReplacesAnExistingTarget) {
    writeFile("C:\\data\\target.txt", "old");
    fileops::rename("C:\\data\\file.txt", "C:\\data\\target.txt");
    EXPECT_FALSE(std::filesystem::exists(host("C:\\data\\file.txt")));
    std::ifstream target(host("C:\\data\\target.txt"));
    std::string content;
    std::getline(target, content);
    EXPECT_EQ(content, "hello");
    EXPECT_EQ(loggedText(), "fileops::rename(C:\\data\\file.txt, C:\\data\\target.txt)\n");
}

// Here the Boost exception reaches the caller, not the error type that create_directory and remove
// raise. Code 2 is the Windows "file not found", and both paths are the Windows ones passed in,
// not their host places.
TEST_F(FileOpsTest, RenameOfAMissingFileRaisesTheLibraryErrorWithTheWindowsCode) {
    try {
        fileops::rename("C:\\data\\missing.txt", "C:\\data\\target.txt");
        FAIL() << "no error";
    } catch (const boost::filesystem::filesystem_error& failure) {
        EXPECT_EQ(failure.code().value(), 2);
        EXPECT_EQ(failure.path1().string(), "C:\\data\\missing.txt");
        EXPECT_EQ(failure.path2().string(), "C:\\data\\target.txt");
    }
}

// The limit is tested on both sides: 0xFFFFFFFF (4294967295) is the largest size that fits, and
// one byte more needs a 33rd bit and must raise instead of wrapping to 0.
TEST_F(FileOpsTest, FileSizeFitsIn32BitsOrRaisesBadCast) {
    EXPECT_EQ(fileops::file_size("C:\\data\\file.txt"), 5u);

    // Sparse files: no disk space is used for these sizes.
    boost::filesystem::path largest(host("C:\\data\\largest.bin").string());
    // resize_file works on an existing file, so an empty one is created first.
    std::ofstream(largest.string()).close();
    boost::filesystem::resize_file(largest, 0xFFFFFFFFull);
    EXPECT_EQ(fileops::file_size("C:\\data\\largest.bin"), 0xFFFFFFFFu);

    boost::filesystem::resize_file(largest, 0x100000000ull);
    try {
        fileops::file_size("C:\\data\\largest.bin");
        FAIL() << "no error";
    } catch (const boost::numeric::bad_numeric_cast& failure) {
        EXPECT_STREQ(failure.what(), "bad cast");
    }
}

TEST_F(FileOpsTest, LastWriteTimeIsTheModificationTimeInSeconds) {
    // The start of the year 2100 in UTC. It lies above 2147483647, so a signed 32-bit result would
    // come back as -192522496.
    const std::int64_t after2038 = 4102444800;  // needs 64 bits
    boost::filesystem::last_write_time(host("C:\\data\\file.txt").string(), after2038);
    EXPECT_EQ(fileops::last_write_time("C:\\data\\file.txt"), after2038);
    EXPECT_THROW(fileops::last_write_time("C:\\data\\missing.txt"), boost::filesystem::filesystem_error);
}

// Shared by the local and the URL tests. The separator at the split belongs to neither base nor
// dir.
struct SplitCase {
    std::string path;
    std::string base;
    std::string dir;
};

// Without a separator the whole text is the base name and the directory is empty; a trailing
// separator gives the reverse, an empty base name.
TEST(FileOpsPaths, BasenameAndDirnameSplitAtTheLastSeparatorOfEitherKind) {
    const SplitCase cases[] = {
        {"C:\\dir\\file.txt", "file.txt", "C:\\dir"},
        {"C:\\dir\\sub/file.txt", "file.txt", "C:\\dir\\sub"},
        {"dir/sub\\file.txt", "file.txt", "dir/sub"},
        {"file.txt", "file.txt", ""},
        {"C:\\dir\\", "", "C:\\dir"},
        {"", "", ""},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(fileops::basename(c.path), c.base) << c.path;
        EXPECT_EQ(fileops::dirname(c.path), c.dir) << c.path;
    }
}

TEST(FileOpsPaths, UrlBasenameAndDirnameSplitOnlyAtSlashes) {
    const SplitCase cases[] = {
        {"http://host/dir/file.xml", "file.xml", "http://host/dir"},
        {"http://host/dir\\file.xml", "dir\\file.xml", "http://host"},
        {"file.xml", "file.xml", ""},
    };
    for (const SplitCase& c : cases) {
        EXPECT_EQ(fileops::url_basename(c.path), c.base) << c.path;
        EXPECT_EQ(fileops::url_dirname(c.path), c.dir) << c.path;
    }
}

// Slashes go along with the given character in any mixture, so C:\dir\/\/ with a backslash becomes
// C:\dir. Text made up only of such characters ends up empty.
TEST(FileOpsPaths, RemoveTrailingCharStripsTheCharacterAndSlashes) {
    const struct {
        std::string text;
        char c;
        std::string expected;
    } cases[] = {
        {"C:\\dir\\\\", '\\', "C:\\dir"},
        {"C:\\dir\\/\\/", '\\', "C:\\dir"},
        {"http://host/dir//", '\\', "http://host/dir"},
        {"name..", '.', "name"},
        {"name", '\\', "name"},
        {"\\\\", '\\', ""},
    };
    for (const auto& c : cases) EXPECT_EQ(removeTrailingChar(c.text, c.c), c.expected) << c.text;
}

}  // namespace
