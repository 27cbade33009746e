/*
 * Resets the emulated process by calling each state holder's own reset in turn, keeping no state
 * here.
 */
#include "platform/kernel/process_state.h"

#include "platform/kernel/environment.h"
#include "platform/machine/clock.h"
#include "platform/machine/windows_path.h"

namespace machine {

void resetProcessState() {
    platform::resetCurrentDirectory();
    resetEnvironment();
    clearTestClock();
}

}  // namespace machine
