/*
 * Checks how a machine is laid out in a directory, how its machine.conf is read and refused, and
 * how a program finds its root. init creates folders and merges settings into machine.conf; config
 * answers from values read once, until reloadConfig makes it read again. setRoot names the machine
 * for this process and, through ZOLVANE_MACHINE_ROOT, for its children. This state belongs to the
 * whole process, so a test that takes the root away has to put it back.
 */
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "tests/support/machine_root_fixture.h"

namespace fs = std::filesystem;

using MachineTest = MachineRootFixture;

TEST_F(MachineTest, InitCreatesTheLayoutOfAMachine) {
    for (const char* folder :
         {"drives/c/Windows/TEMP", "drives/c/Windows/System32", "drives/c/Program Files",
          "drives/c/Program Files (x86)", "drives/c/Users", "registry", "security", "kernel", "services", "msi"})
        EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
    EXPECT_TRUE(fs::is_regular_file(root_ / "machine.conf"));
}

TEST_F(MachineTest, DefaultsDescribeA64BitServer) {
    EXPECT_EQ(machine::config("os_version"), "6.3");
    EXPECT_EQ(machine::config("os_build"), "9600");
    EXPECT_EQ(machine::config("product_type"), "3");
    EXPECT_EQ(machine::config("native_architecture"), "x64");
    EXPECT_EQ(machine::config("process_bitness"), "64");
    EXPECT_EQ(machine::config("ansi_code_page"), "1252");
    // rfind with position 0 tests for a prefix; the rest of the domain SID is left open.
    EXPECT_EQ(machine::config("domain_sid").rfind("S-1-5-21-", 0), 0u);
}

TEST_F(MachineTest, MissingKeyGivesTheFallback) {
    EXPECT_EQ(machine::config("no_such_key", "fallback"), "fallback");
    EXPECT_EQ(machine::config("no_such_key"), "");
}

// Each init passes one setting, and the second must not undo the first: computer_name from the
// first call and the domain SID, named in neither, both have to survive.
TEST_F(MachineTest, InitAgainKeepsValuesUnlessSettingsOverrideThem) {
    std::string sid = machine::config("domain_sid");
    machine::init(root_, {{"computer_name", "WEB01"}});
    machine::init(root_, {{"os_version", "6.1"}});
    // Makes the checks below read what the two init calls left in the file, not values held since
    // the SID was looked up.
    machine::reloadConfig();
    EXPECT_EQ(machine::config("computer_name"), "WEB01");
    EXPECT_EQ(machine::config("os_version"), "6.1");
    EXPECT_EQ(machine::config("domain_sid"), sid);
}

TEST_F(MachineTest, InitKeepsExistingFilesAndUnknownSettings) {
    std::ofstream(root_ / "drives/c/Windows/TEMP/keep.txt") << "kept";
    // Appends to the file init has already written, so the new key stands beside the defaults.
    std::ofstream(root_ / "machine.conf", std::ios::app) << "# a comment\nlocal_setting = 42\n";
    machine::init(root_, {});
    machine::reloadConfig();
    EXPECT_TRUE(fs::exists(root_ / "drives/c/Windows/TEMP/keep.txt"));
    EXPECT_EQ(machine::config("local_setting"), "42");
}

TEST_F(MachineTest, ConfigIsReadOnceUntilReloaded) {
    // This lookup makes sure the configuration has been read before the file changes; the late key
    // then stays invisible until the reload.
    EXPECT_EQ(machine::config("os_version"), "6.3");
    std::ofstream(root_ / "machine.conf", std::ios::app) << "late_key = late value\n";
    EXPECT_EQ(machine::config("late_key"), "");
    machine::reloadConfig();
    EXPECT_EQ(machine::config("late_key"), "late value");
}

TEST_F(MachineTest, AMachineConfLineThatCannotBeReadIsNamedByFileAndLine) {
    const std::string sound = "# settings\n\nos_version = 6.1\nempty_value =\n";
    // A setting needs an equals sign and a key without spaces before it; a comment may be
    // indented.
    const struct {
        const char* line;
        bool readable;
    } cases[] = {
        {"computer_name = WEB01", true},  {"  # indented comment", true}, {"garbage without an equals sign", false},
        {"= value without a key", false}, {"two words = x", false},       {"\x01\x02\x03", false},
    };
    for (const auto& c : cases) {
        const std::string text = sound + c.line + "\n";
        std::ofstream(root_ / "machine.conf", std::ios::trunc) << text;
        if (c.readable) {
            EXPECT_NO_THROW(machine::checkMachine(root_)) << c.line;
            EXPECT_NO_THROW(machine::init(root_, {})) << c.line;
            continue;
        }
        // Blank and comment lines count, so the number matches what an editor shows.
        const std::string expected = (root_ / "machine.conf").string() + ", line 5: ";
        try {
            machine::checkMachine(root_);
            ADD_FAILURE() << "accepted " << c.line;
        } catch (const machine::MachineError& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind(expected, 0), 0u) << failure.what();
        }
        // init has to refuse the file before writing anything: the text read back below must equal
        // what the test wrote, so that the user's broken line is still there to be mended.
        EXPECT_THROW(machine::init(root_, {}), machine::MachineError) << c.line;
        std::ifstream in(root_ / "machine.conf");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << "init rewrote it";
    }
}

TEST_F(MachineTest, ADirectoryWithoutMachineConfIsNoMachine) {
    // The bare directory lies inside a valid machine, so checkMachine must judge the directory it
    // is given and not its parents.
    const fs::path bare = root_ / "bare";
    fs::create_directories(bare);
    try {
        machine::checkMachine(bare);
        ADD_FAILURE() << "a bare directory passed";
    } catch (const machine::MachineError& failure) {
        EXPECT_EQ(std::string(failure.what()).rfind(bare.string() + " is no Zolvane machine", 0), 0u) << failure.what();
    }
    EXPECT_NO_THROW(machine::checkMachine(root_));
}

TEST_F(MachineTest, RootThrowsWhenNoMachineIsNamed) {
    // An empty path takes the name away, from the environment variable as well as from this
    // process.
    machine::setRoot({});
    EXPECT_THROW(machine::root(), std::runtime_error);
    EXPECT_EQ(std::getenv("ZOLVANE_MACHINE_ROOT"), nullptr) << "children would still find the machine";
    // Naming the root again sets both back.
    machine::setRoot(root_);
    EXPECT_EQ(machine::root(), root_);
    EXPECT_STREQ(std::getenv("ZOLVANE_MACHINE_ROOT"), root_.c_str());
}

// The first argument is the value of XDG_DATA_HOME, the second the home directory. An absolute
// data directory wins and needs no home; an empty or relative one counts as unset and falls back
// to .local/share under the home. With neither usable, defaultRoot throws.
TEST(DefaultRoot, LiesInTheUsersDataDirectory) {
    EXPECT_EQ(machine::defaultRoot(std::nullopt, "/home/ann"), "/home/ann/.local/share/zolvane/machine");
    EXPECT_EQ(machine::defaultRoot("/data", "/home/ann"), "/data/zolvane/machine");
    // A relative XDG_DATA_HOME is ignored, as the base directory specification says.
    EXPECT_EQ(machine::defaultRoot("relative", "/home/ann"), "/home/ann/.local/share/zolvane/machine");
    EXPECT_EQ(machine::defaultRoot("", "/home/ann"), "/home/ann/.local/share/zolvane/machine");
    EXPECT_EQ(machine::defaultRoot("/data", std::nullopt), "/data/zolvane/machine");
    EXPECT_THROW(machine::defaultRoot(std::nullopt, std::nullopt), std::runtime_error);
    EXPECT_THROW(machine::defaultRoot("relative", ""), std::runtime_error);
}

// A program started without a root: the fixture's machine is taken away for the test and put
// back afterwards.
class DefaultMachineTest : public MachineRootFixture {
protected:
    // The base has to run first: it sets up root_, which the tests build their paths from. Only
    // then is the name taken away.
    void SetUp() override {
        MachineRootFixture::SetUp();
        machine::setRoot({});
    }
    // Runs in the reverse order, so the base ends with its own machine named again and no
    // configuration held from the default one.
    void TearDown() override {
        machine::setRoot(root_);
        machine::reloadConfig();
        MachineRootFixture::TearDown();
    }

    // The default root is handed over as a callback that reads fallback_ when it is called, so a
    // test must set fallback_ before it calls open.
    machine::ProgramMachine open() const {
        return machine::openProgramMachine([this] { return fallback_; });
    }

    fs::path fallback_;  // set by each test, once the fixture has its root
};

TEST_F(DefaultMachineTest, AProgramWithoutANamedRootMakesTheDefaultMachineOnceAndNamesIt) {
    // The path mimics a user's data directory but lies under root_, so the test leaves the real
    // home alone.
    fallback_ = root_ / "home/.local/share/zolvane/machine";
    machine::ProgramMachine first = open();
    EXPECT_EQ(first.root, fallback_);
    EXPECT_TRUE(first.isDefault);
    EXPECT_TRUE(first.created);
    EXPECT_EQ(machine::root(), fallback_);
    EXPECT_EQ(std::getenv("ZOLVANE_MACHINE_ROOT"), fallback_.string()) << "children inherit the default machine";
    EXPECT_EQ(machine::config("os_version"), "6.3");

    // With the name gone, the second call has to find the default machine by its path again; it is
    // there already, so created is false.
    machine::setRoot({});
    machine::ProgramMachine again = open();
    EXPECT_EQ(again.root, fallback_);
    EXPECT_FALSE(again.created);

    // A named root wins over the default, even though the default machine exists.
    machine::setRoot(root_);
    machine::ProgramMachine named = open();
    EXPECT_EQ(named.root, root_);
    EXPECT_FALSE(named.isDefault);
}

// The directory has content but no machine.conf, so it is refused, not filled: no configuration is
// written into it, and no root is left named after the failure.
TEST_F(DefaultMachineTest, ADefaultRootHoldingSomethingElseIsRefusedAndKept) {
    fallback_ = root_ / "home/.local/share/zolvane/machine";
    fs::create_directories(fallback_);
    std::ofstream(fallback_ / "notes.txt") << "mine";
    EXPECT_THROW(open(), machine::MachineError);
    EXPECT_FALSE(fs::exists(fallback_ / "machine.conf"));
    EXPECT_FALSE(machine::currentRoot().has_value());
}

// Settings returned here differ from the defaults "x64" and "64", so finding them in the
// configuration shows that the override was used.
class ConfiguredMachineTest : public MachineRootFixture {
protected:
    std::map<std::string, std::string> machineSettings() const override {
        return {{"native_architecture", "x86"}, {"process_bitness", "32"}};
    }
};

TEST_F(ConfiguredMachineTest, FixtureSettingsReachTheConfiguration) {
    EXPECT_EQ(machine::config("native_architecture"), "x86");
    EXPECT_EQ(machine::config("process_bitness"), "32");
}
