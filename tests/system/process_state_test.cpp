/*
 * Checks that resetProcessState() brings process-wide values back to those of a fresh process.
 * Resets are objects that register themselves with a layer and a name when they are constructed;
 * four of them belong to this test and note their turn in a shared list, from which order and
 * completeness are read. A flag makes one of them raise, to see that the others still run. A table
 * then changes one value after another and asks before and after the reset whether it is fresh.
 */
#include "system/process_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/win_error_mode.h"
#include "platform/api/win_msi.h"
#include "platform/api/windows.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "system/environment.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/process_runner.h"
#include "system/service_control.h"
#include "system/translate.h"
#include "system/vsid.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// Resets of this test's own, one per layer, that record their turn and may be made to raise.
std::vector<std::string> turns;
// Read by the inSystem reset on each run, so it has to go back to false before anything else
// resets the process state.
bool raiseInSystemLayer = false;

// Defined ahead of the "!!" one on purpose of the check: objects in one file are constructed in
// order of definition, so only sorting by name can let "!! test" run first.
const ProcessStateReset lateInInstaller(ResetLayer::installer, "zz test", [] { turns.push_back("installer zz"); });
const ProcessStateReset earlyInInstaller(ResetLayer::installer, "!! test", [] { turns.push_back("installer !!"); });
const ProcessStateReset inMessages(ResetLayer::messages, "!! test", [] { turns.push_back("messages !!"); });
const ProcessStateReset inSystem(ResetLayer::system, "!! test", [] {
    turns.push_back("system !!");
    if (raiseInSystemLayer) throw std::runtime_error("reset failed");
});

using ProcessStateTest = MachineRootFixture;

TEST_F(ProcessStateTest, ResetsRunFromTheTopLayerDownAndByNameWithinALayer) {
    // Earlier resets in the same process have also left their entries here.
    turns.clear();
    resetProcessState();
    EXPECT_EQ(turns, (std::vector<std::string>{"installer !!", "installer zz", "messages !!", "system !!"}));

    const std::vector<std::string> names = processStateResetNames();
    auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("zz test"), at("log")) << "a system reset ran before one of the installer";
}

TEST_F(ProcessStateTest, AResetThatRaisesLetsTheOthersRunAndIsPassedOn) {
    setLogThreshold(LogOutput::file, 3);
    machine::setTestClock(std::chrono::system_clock::time_point{});
    turns.clear();
    // '!' sorts before letters, so this reset raises ahead of "log" in the same layer. The log
    // threshold and test clock checked below thus show that the resets after it still ran.
    raiseInSystemLayer = true;
    EXPECT_THROW(resetProcessState(), std::runtime_error);
    raiseInSystemLayer = false;
    EXPECT_EQ(turns.size(), 4u);
    EXPECT_EQ(logThreshold(LogOutput::file), 2) << "the log was not reset";
    EXPECT_FALSE(machine::testClockActive()) << "the emulated process was not reset";
}

// Each process-wide value of the system library and of the emulated process beneath it: changed
// as a run (or a test) would change it, then back to a fresh process's after the reset.
struct ValueCase {
    // isFresh is asked twice: it must be false after change and true after the reset.
    const char* name;
    std::function<void()> change;
    std::function<bool()> isFresh;
};

std::string shownTranslation() { return translate("some_key"); }
std::string windowsDirectory() { return "C:\\Windows"; }

std::string commandDirectory() {
    std::ostringstream output;
    runCommand("pwd -P", false, true, &output);
    return output.str();
}

std::wstring currentDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, buffer);
    return buffer;
}

TEST_F(ProcessStateTest, EveryValueOfTheSystemLibraryIsFreshAfterTheReset) {
    // Taken before any row runs, since one of them moves the process to another directory.
    const std::wstring startDirectory = currentDirectory();
    const ValueCase cases[] = {
        {"log threshold", [] { setLogThreshold(LogOutput::console, 3); },
         [] { return logThreshold(LogOutput::console) == 0; }},
        {"log buffer", [] { LogLine(2) << "kept in memory"; }, [] { return getLogMemoryBufferText().empty(); }},
        {"operating-system override", [] { Opsys::setNameOverride("Windows-test"); },
         [] { return Opsys().name() != "Windows-test"; }},
        {"translator", [] { setTranslator([](const std::string&) { return std::string("translated"); }); },
         [] { return shownTranslation() != "translated"; }},
        {"default command directory", [] { setDefaultCommandDirectory(&windowsDirectory); },
         [this] { return commandDirectory() != std::filesystem::canonical(host("C:\\Windows")).string() + "\n"; }},
        {"service diagnostics", [] { service::setServiceDiagnostics(true); },
         [] { return !service::serviceDiagnostics(); }},
        {"domain name",
         [this] {
             // The first call makes the name be remembered. After the machine is renamed, the old
             // name must still come back, and only the reset lets the new one through.
             getDomainName();
             machine::init(root_, {{"computer_name", "ELSEWHERE"}});  // the account domain
         },
         [] { return getDomainName() == L"ELSEWHERE"; }},
        {"current directory", [] { SetCurrentDirectoryW(L"C:\\Windows"); },
         [&] { return currentDirectory() == startDirectory; }},
        {"test clock", [] { machine::setTestClock(std::chrono::system_clock::time_point{}); },
         [] { return !machine::testClockActive(); }},
        {"error mode", [] { SetErrorMode(SEM_FAILCRITICALERRORS); }, [] { return GetErrorMode() == 0; }},
        {"damaged store note", [] { machine::noteDamagedStore("a store file is damaged"); },
         [] { return machine::damagedStoreNote().empty(); }},
        {"Windows Installer user interface", [] { MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr); },
         [] { return MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr) == INSTALLUILEVEL_DEFAULT; }},
    };
    for (const ValueCase& c : cases) {
        c.change();
        // Without this check, a change that had no effect would pass as a successful reset.
        EXPECT_FALSE(c.isFresh()) << c.name << ": the change did not take";
        resetProcessState();
        EXPECT_TRUE(c.isFresh()) << c.name << " survived the reset";
    }
}

}  // namespace
