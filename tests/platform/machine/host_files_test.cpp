// Programs written onto the machine (downloaded, copied) get the host's execute bits; one that has
// them already is left untouched.
#include "platform/machine/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Works in a real temporary directory, since the host's own mode bits and change times are what
// the tests compare.
class ProgramMarking : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        directory_ = fs::temp_directory_path() / ("zolvane-host-files-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
    }
    void TearDown() override { fs::remove_all(directory_); }

    // Sets the mode after writing and replaces the one the file was created with, so the umask has
    // no say in the starting bits.
    fs::path fileWith(const std::string& name, fs::perms mode) {
        const fs::path file = directory_ / name;
        std::ofstream(file) << "program";
        fs::permissions(file, mode);
        return file;
    }

    // Uses stat because std::filesystem does not offer the inode's change time.
    static struct stat statusOf(const fs::path& file) {
        struct stat status {};
        ::stat(file.c_str(), &status);
        return status;
    }

    fs::path directory_;
};

constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
constexpr fs::perms kRunnable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// The extension counts whatever its case, so "setup.EXE" and "run.Bat" are programs; "exe" has no
// extension and is not.
TEST_F(ProgramMarking, ProgramNamesGainTheExecuteBitsOtherNamesDoNot) {
    struct Case {
        const char* name;
        bool runnable;
    };
    for (const Case& c : {Case{"setup.EXE", true}, Case{"tool.com", true}, Case{"run.Bat", true},
                          Case{"check.cmd", true}, Case{"readme.txt", false}, Case{"exe", false}}) {
        const fs::path file = fileWith(c.name, kReadWrite);
        // Widening the name char by char is enough because the names are plain ASCII.
        platform::markProgramRunnable(file, std::wstring(c.name, c.name + std::char_traits<char>::length(c.name)));
        EXPECT_EQ((fs::status(file).permissions() & kRunnable) == kRunnable, c.runnable) << c.name;
        // The read and write bits must survive: execute bits are added to the mode, not put in its
        // place.
        EXPECT_EQ(fs::status(file).permissions() & kReadWrite, kReadWrite) << c.name;
    }
}

// Setting a mode updates the inode's change time even when the bits stay the same, so an equal
// change time shows that the mode was not set again.
TEST_F(ProgramMarking, AProgramAlreadyRunnableIsNotWrittenAgain) {
    const fs::path file = fileWith("cmd.exe", kReadWrite | kRunnable);
    const struct stat before = statusOf(file);
    ::usleep(20000);  // a change of mode now would give the inode a later change time
    platform::markProgramRunnable(file, L"cmd.exe");
    const struct stat after = statusOf(file);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

}  // namespace
