/*
 * Puts state held by several otherwise separate facilities back to its start through one function,
 * which keeps nothing itself and only calls into each facility in turn.
 */
#include "platform/msi/emulated_process.h"

#include "platform/api/win_error_mode.h"
#include "platform/kernel/environment.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/windows_path.h"
#include "platform/msi/msi_ui.h"

namespace machine {

void resetEmulatedProcess() {
    reloadConfig();  // first: the environment's defaults come from it
    platform::resetCurrentDirectory();
    resetEnvironment();
    clearTestClock();
    SetErrorMode(0);
    msi::resetUserInterface();
    noteDamagedStore("");
}

}  // namespace machine
