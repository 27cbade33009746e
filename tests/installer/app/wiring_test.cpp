/*
 * Checks that installProcessHooks connects the lower layers to the program's own parts and that
 * resetProcessState cuts them off again. Each row of kHooks is a probe that goes through a lower
 * layer and returns true once the program's answer comes back. The single test walks the table
 * four times: before the wiring, after it, after a second wiring and after the reset. The fixture
 * registers the MSI product that one of the probes looks up.
 */
#include "installer/app/wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "packages/repository.h"
#include "packages/run_progress.h"
#include "installer/home/installer_home.h"
#include "platform/machine/machine.h"
#include "platform/msi/msi_database.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/process_state.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// Without the installer's fixture: these tests install the hooks themselves.
class WiringTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setLogThreshold(LogOutput::console, -1);
        // The MSI probe asks for this product code and version; without the record it would stay
        // false even with its hook installed.
        machine::msi::ProductRecord record;
        record.productCode = L"{11111111-2222-3333-4444-555555555555}";
        record.properties = {{L"VersionString", L"4.5.6"}};
        machine::msi::registerProduct(record);
    }
};

// A hook as the lower layer sees it: whether the program's part answers through it.
struct HookCase {
    const char* name;
    std::function<bool()> answers;
};

std::string commandOutput(const std::string& command) {
    std::ostringstream output;
    runCommand(command, false, true, &output);
    return output.str();
}

const HookCase kHooks[] = {
    {"translate", [] { return translate("err_unkn_option") == "You specified an unknown option."; }},
    {"run progress", [] { return getRunProgress() != nullptr; }},
    {"default command directory",
     [] {
         // The -P option prints the path with symbolic links resolved, so the expected path is
         // made canonical too, and the line break is the one pwd writes.
         return commandOutput("pwd -P") ==
                std::filesystem::canonical(machine::hostPath(getInstallerHomeDir())).string() + "\n";
     }},
    {"MSI version queries",
     [] {
         Repository repository;
         return repository.getMsiProductVersion("{11111111-2222-3333-4444-555555555555}") == "4.5.6";
     }},
};

TEST_F(WiringTest, EveryHookAnswersOnceInstalledAndNoLongerAfterTheReset) {
    // Seeing each probe fail first proves that it can fail, which gives the later successes their
    // meaning.
    for (const HookCase& hook : kHooks) EXPECT_FALSE(hook.answers()) << hook.name << " answers before the wiring";
    installProcessHooks();
    for (const HookCase& hook : kHooks) EXPECT_TRUE(hook.answers()) << hook.name << " is not wired";
    installProcessHooks();
    for (const HookCase& hook : kHooks) EXPECT_TRUE(hook.answers()) << hook.name << " lost by a second wiring";
    resetProcessState();
    for (const HookCase& hook : kHooks) EXPECT_FALSE(hook.answers()) << hook.name << " survived the reset";
}

}  // namespace
