/*
 * Sets the Windows version, native processor and process bitness of the emulated machine through
 * configure(), then checks the code that getOSArchitecture() derives from them, or the
 * vosexception it raises when the version is unusable.
 */
#include "system/os_architecture.h"

#include <gtest/gtest.h>

#include "platform/api/windows.h"
#include "system/vexception.h"
#include "tests/support/configurable_machine_fixture.h"

namespace {

class OsArchitectureTest : public ConfigurableMachineFixture {};

TEST_F(OsArchitectureTest, ArchitectureCodeFollowsTheProcessor) {
    struct Case {
        const char* version;
        const char* architecture;
        const char* bitness;
        int code;
    };
    // Bitness only matters for some processors: x64 gives the same code for a 64-bit and a 32-bit
    // process, while arm64 gives kOsArchitectureWow64 for 32 and kOsArchitectureOther for 64.
    const Case cases[] = {
        {"5.0", "x64", "64", kOsArchitectureX86},  // no native query: taken as x86
        {"6.1", "x86", "32", kOsArchitectureX86},     {"6.1", "ia64", "64", kOsArchitectureIa64},
        {"6.1", "x64", "64", kOsArchitectureX64},     {"6.1", "x64", "32", kOsArchitectureX64},
        {"6.1", "arm64", "32", kOsArchitectureWow64}, {"6.1", "arm64", "64", kOsArchitectureOther},
    };
    for (const auto& c : cases) {
        configure({{"os_version", c.version}, {"native_architecture", c.architecture}, {"process_bitness", c.bitness}});
        EXPECT_EQ(getOSArchitecture(), c.code) << c.version << " " << c.architecture << "/" << c.bitness;
    }
}

TEST_F(OsArchitectureTest, ArchitectureThatCannotBeAskedRaises) {
    configure({{"os_version", "broken"}});
    try {
        getOSArchitecture();
        // FAIL() records the failure and returns from the test; it throws nothing, so the handler
        // below is not entered.
        FAIL();
    } catch (const vosexception& failure) {
        EXPECT_EQ(failure.code(), static_cast<DWORD>(ERROR_INVALID_DATA));
        EXPECT_NE(failure.text().find(L"Unable to determinate windows type"), std::wstring::npos);
    }
}

}  // namespace
