// A file's checked mark holds while neither the file nor this program changes.
#include "platform/machine/checked_mark.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using machine::carriesCheckedMark;
using machine::markChecked;

class CheckedMarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number in the name keeps test runs at the same time out of each other's
        // directory.
        directory_ = fs::temp_directory_path() / ("zolvane-checked-mark-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        file_ = directory_ / "program.exe";
    }
    void TearDown() override { fs::remove_all(directory_); }

    void write(const std::string& bytes) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes; }

    fs::path directory_;
    fs::path file_;
};

TEST_F(CheckedMarkTest, AMarkHoldsUntilTheFileChanges) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> change;
        bool holds;
    };
    // An hour back is sure to differ from the time the file had when it was marked, however coarse
    // the file system's clock.
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Same bytes are not enough: the replacing copy loses the mark. A changed mode leaves content
    // and modification time alone, so the mark has to hold although the inode's change time moves.
    const Case cases[] = {
        {"unchanged", [](const fs::path&) {}, true},
        {"bytes written", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "x"; }, false},
        {"its time set", [&](const fs::path& file) { fs::last_write_time(file, earlier); }, false},
        {"replaced by a copy",
         [](const fs::path& file) {
             // The copy is made beside the file and renamed over it, so the path then leads to a
             // different file with equal content.
             fs::copy_file(file, file.string() + ".copy");
             fs::rename(file.string() + ".copy", file);
         },
         false},
        {"its mode changed", [](const fs::path& file) { fs::permissions(file, fs::perms(0700)); }, true},
    };
    for (const Case& c : cases) {
        write("the program's bytes");
        EXPECT_FALSE(carriesCheckedMark(file_)) << c.name;  // a file written anew is unmarked
        markChecked(file_);
        // The mark must be there before the change; otherwise a row expecting false would pass
        // without testing anything.
        ASSERT_TRUE(carriesCheckedMark(file_)) << c.name;
        c.change(file_);
        EXPECT_EQ(carriesCheckedMark(file_), c.holds) << c.name;
        // Removing the file gives the next row a new one to mark and leaves the path empty for the
        // check after the loop.
        fs::remove(file_);
    }
    EXPECT_FALSE(carriesCheckedMark(file_));  // nor does a missing one
}

}  // namespace
