/*
 * Resets the current directory, the environment and the test clock together, in that order.
 */
#include "platform/process_state.h"

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/windows_path.h"

namespace machine {

void resetProcessState() {
    platform::resetCurrentDirectory();
    resetEnvironment();
    clearTestClock();
}

}  // namespace machine
