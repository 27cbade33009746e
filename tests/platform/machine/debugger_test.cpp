/*
 * Checks that no debugger is reported and that wide and narrow debug output reach one log in
 * order, as UTF-8.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/api/windows.h"
#include "tests/support/machine_root_fixture.h"

using DebuggerTest = MachineRootFixture;

TEST_F(DebuggerTest, NoDebuggerWatches) { EXPECT_FALSE(IsDebuggerPresent()); }

TEST_F(DebuggerTest, DebugOutputLandsInTheKernelLogAndKeepsTheLastError) {
    // A nonzero code is set first, so that a call clearing it would show.
    SetLastError(ERROR_ACCESS_DENIED);
    OutputDebugStringW(L"wide caf\u00e9\n");
    OutputDebugStringA("narrow\n");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::ifstream in(root_ / "kernel/debug.log");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "wide caf\xC3\xA9\nnarrow\n");
}
