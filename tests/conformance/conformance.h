// What the conformance tests need beyond the Windows calls themselves: the same fixture and
// helpers whether the suite runs against our emulation on this host or against a Windows
// implementation (built with <windows.h>). Kept to the few things that really differ.
#pragma once

#ifdef _WIN32
#include <aclapi.h>
#include <gtest/gtest.h>
#include <lm.h>
#include <msi.h>
#include <sddl.h>
#include <windows.h>
#include <winsvc.h>
#else
#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"
#endif

#include <string>
#include <vector>

namespace conformance {

#ifdef _WIN32
using FixtureBase = ::testing::Test;
#else
using FixtureBase = MachineRootFixture;  // each test gets a machine of its own
#endif

// True when the Windows implementation under test is Wine.
bool runningUnderWine();

// Each test gets an empty directory of its own under the temporary directory (GetTempPathW).
class ConformanceTest : public FixtureBase {
protected:
    void SetUp() override;

    // `name` inside the test's directory, as a Windows path.
    std::wstring scratch(const std::wstring& name) const;

    std::wstring scratchDir_;  // without a trailing backslash
};

// Writes `content` into a new (or emptied) file; fails the test when it cannot.
void writeFile(const std::wstring& path, const std::string& content);

// The full path of the running test program, as the Windows calls name it.
std::wstring testProgramPath();

// The name of the running test as "Suite_Name", usable in object and key names.
std::wstring currentTestName();

// UTF-8 of a wide text, for messages.
std::string narrow(const std::wstring& text);

// The "helper" modes of the test program when a test starts it as a child process; returns -1
// when `argv` asks for none (see conformance_main.cpp).
int runChildHelper(int argc, char** argv);

}  // namespace conformance

// Skips the test when it runs under Wine, naming the difference from Windows.
#define ZO_SKIP_UNDER_WINE(reason) \
    if (::conformance::runningUnderWine()) GTEST_SKIP() << "Wine: " << (reason)
