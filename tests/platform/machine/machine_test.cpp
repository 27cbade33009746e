#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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
    EXPECT_EQ(machine::config("domain_sid").rfind("S-1-5-21-", 0), 0u);
}

TEST_F(MachineTest, MissingKeyGivesTheFallback) {
    EXPECT_EQ(machine::config("no_such_key", "fallback"), "fallback");
    EXPECT_EQ(machine::config("no_such_key"), "");
}

TEST_F(MachineTest, InitAgainKeepsValuesUnlessSettingsOverrideThem) {
    std::string sid = machine::config("domain_sid");
    machine::init(root_, {{"computer_name", "WEB01"}});
    machine::init(root_, {{"os_version", "6.1"}});
    machine::reloadConfig();
    EXPECT_EQ(machine::config("computer_name"), "WEB01");
    EXPECT_EQ(machine::config("os_version"), "6.1");
    EXPECT_EQ(machine::config("domain_sid"), sid);
}

TEST_F(MachineTest, InitKeepsExistingFilesAndUnknownSettings) {
    std::ofstream(root_ / "drives/c/Windows/TEMP/keep.txt") << "kept";
    std::ofstream(root_ / "machine.conf", std::ios::app) << "# a comment\nlocal_setting = 42\n";
    machine::init(root_, {});
    machine::reloadConfig();
    EXPECT_TRUE(fs::exists(root_ / "drives/c/Windows/TEMP/keep.txt"));
    EXPECT_EQ(machine::config("local_setting"), "42");
}

TEST_F(MachineTest, ConfigIsReadOnceUntilReloaded) {
    EXPECT_EQ(machine::config("os_version"), "6.3");
    std::ofstream(root_ / "machine.conf", std::ios::app) << "late_key = late value\n";
    EXPECT_EQ(machine::config("late_key"), "");
    machine::reloadConfig();
    EXPECT_EQ(machine::config("late_key"), "late value");
}

TEST_F(MachineTest, AMachineConfLineThatCannotBeReadIsNamedByFileAndLine) {
    const std::string sound = "# settings\n\nos_version = 6.1\nempty_value =\n";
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
        const std::string expected = (root_ / "machine.conf").string() + ", line 5: ";
        try {
            machine::checkMachine(root_);
            ADD_FAILURE() << "accepted " << c.line;
        } catch (const machine::MachineError& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind(expected, 0), 0u) << failure.what();
        }
        EXPECT_THROW(machine::init(root_, {}), machine::MachineError) << c.line;
        std::ifstream in(root_ / "machine.conf");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << "init rewrote it";
    }
}

TEST_F(MachineTest, ADirectoryWithoutMachineConfIsNoMachine) {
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
    unsetenv("ZOLVANE_MACHINE_ROOT");
    EXPECT_THROW(machine::root(), std::runtime_error);
    setenv("ZOLVANE_MACHINE_ROOT", root_.c_str(), 1);
    EXPECT_EQ(machine::root(), root_);
}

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
