/*
 * Checks getWellKnownPath against the emulated machine: the paths it gives, their change with the
 * process bitness, and the creation of a missing folder only when the second argument is true.
 */
#include "system/well_known_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/api/windows.h"
#include "system/vexception.h"
#include "tests/support/configurable_machine_fixture.h"

namespace {

class WellKnownPathsTest : public ConfigurableMachineFixture {};

TEST_F(WellKnownPathsTest, WellKnownPathsOfTheMachine) {
    EXPECT_EQ(getWellKnownPath(CSIDL_WINDOWS, false), L"C:\\Windows");
    EXPECT_EQ(getWellKnownPath(CSIDL_PROGRAM_FILES, false), L"C:\\Program Files");
    configure({{"process_bitness", "32"}});
    EXPECT_EQ(getWellKnownPath(CSIDL_PROGRAM_FILES, false), L"C:\\Program Files (x86)");
}

TEST_F(WellKnownPathsTest, MissingWellKnownFolderIsMadeOnlyWhenAsked) {
    configure({{"user_name", "Operator"}});
    try {
        // Asked without creation first, since the later call makes the folder and it would no
        // longer be missing.
        getWellKnownPath(CSIDL_PERSONAL, false);
        FAIL();
    } catch (const vexception& failure) {
        EXPECT_EQ(failure.text(), L"SHGetSpecialFolderPath failed for index 5");
    }
    EXPECT_EQ(getWellKnownPath(CSIDL_PERSONAL, true), L"C:\\Users\\Operator\\Documents");
    EXPECT_TRUE(std::filesystem::is_directory(host("C:\\Users\\Operator\\Documents")));
    // No folder has this index, so asking for creation does not help.
    EXPECT_THROW(getWellKnownPath(0x7777, true), vexception);
}

}  // namespace
