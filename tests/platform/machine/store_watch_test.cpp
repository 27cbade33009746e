#include "platform/machine/store_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/machine/machine_root.h"
#include "tests/support/machine_root_fixture.h"

namespace {

namespace fs = std::filesystem;

class StoreWatchTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        for (const char* name : {"one", "two"}) fs::create_directories(root_ / name);
    }

    static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

    // The descriptors of kernel notes this process holds.
    static int noteDescriptors() {
        int count = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code failure;
            count += fs::read_symlink(entry.path(), failure).string() == "anon_inode:inotify";
        }
        return count;
    }
};

TEST_F(StoreWatchTest, AFileIsUnchangedFromItsSettlingToTheNextChangeOfIt) {
    machine::StoreWatch watch;
    const fs::path directory = root_ / "one";
    write(directory / "a", "1");
    EXPECT_FALSE(watch.quiet(directory, "a"));  // never compared
    watch.settle("a");
    EXPECT_TRUE(watch.quiet(directory, "a"));
    write(directory / "b", "2");
    EXPECT_TRUE(watch.quiet(directory, "a"));  // another file
    write(directory / "a", "3");
    EXPECT_FALSE(watch.quiet(directory, "a"));
    watch.settle("a");
    watch.settle("");
    EXPECT_TRUE(watch.quiet(directory, ""));
    fs::rename(directory / "b", directory / "a");
    EXPECT_FALSE(watch.quiet(directory, "a"));
    EXPECT_FALSE(watch.quiet(directory, ""));  // any file
}

// The notes of many changes at once fill more than one read of the descriptor: a look takes
// them all, the last one included, and leaves none for the next look.
TEST_F(StoreWatchTest, ALookTakesEveryNoteOfManyChangesAtOnce) {
    machine::StoreWatch watch;
    const fs::path directory = root_ / "one";
    std::vector<std::string> names;
    for (int number = 0; number < 40; ++number) names.push_back(std::string(200, 'n') + std::to_string(number));
    EXPECT_FALSE(watch.quiet(directory, names.back()));
    for (const std::string& name : names) watch.settle(name);
    for (const std::string& name : names) write(directory / name, "1");
    EXPECT_FALSE(watch.quiet(directory, names.back()));
    watch.settle(names.back());
    EXPECT_TRUE(watch.quiet(directory, names.back()));
}

TEST_F(StoreWatchTest, ADirectoryGoneEndsItsWatchUntilTheNextLookOnTheOneThereThen) {
    machine::StoreWatch watch;
    const fs::path directory = root_ / "one";
    EXPECT_FALSE(watch.quiet(directory, "a"));
    watch.settle("a");
    fs::rename(directory, root_ / "gone");
    fs::create_directories(directory);
    EXPECT_FALSE(watch.quiet(directory, "a"));
    watch.settle("a");
    EXPECT_TRUE(watch.quiet(directory, "a"));
    write(directory / "a", "1");
    EXPECT_FALSE(watch.quiet(directory, "a"));
}

// Moving a directory above the one watched tells the watch nothing: the kernel follows the
// watched directory to its new name. A machine root set again at the old path is another machine.
TEST_F(StoreWatchTest, AMachineRootSetAgainWatchesTheDirectoryNowAtThePath) {
    machine::StoreWatch watch;
    const fs::path machineRoot = root_ / "machine";
    const fs::path directory = machineRoot / "registry";
    fs::create_directories(directory);
    EXPECT_FALSE(watch.quiet(directory, "a"));
    watch.settle("a");
    EXPECT_TRUE(watch.quiet(directory, "a"));
    fs::rename(machineRoot, root_ / "machine-kept");
    fs::create_directories(directory);
    write(directory / "a", "another machine");
    machine::setRoot(root_);
    EXPECT_FALSE(watch.quiet(directory, "a"));
    watch.settle("a");
    write(directory / "a", "changed");
    EXPECT_FALSE(watch.quiet(directory, "a"));  // watched at the path now
}

TEST_F(StoreWatchTest, TheWatchesOfAProcessShareOneDescriptor) {
    const int before = noteDescriptors();
    machine::StoreWatch first, second, third;
    first.quiet(root_ / "one", "a");
    second.quiet(root_ / "two", "a");
    third.quiet(root_ / "one", "");
    EXPECT_LE(noteDescriptors(), std::max(before, 1));
    // A note of one directory reaches each watch of it.
    for (machine::StoreWatch* watch : {&first, &third}) watch->settle(watch == &first ? "a" : "");
    second.settle("a");
    write(root_ / "one" / "a", "1");
    EXPECT_TRUE(second.quiet(root_ / "two", "a"));
    EXPECT_FALSE(first.quiet(root_ / "one", "a"));
    EXPECT_FALSE(third.quiet(root_ / "one", ""));
}

}  // namespace
