#include "system/process_start.h"

#include <stdexcept>

#include "platform/machine/host_signals.h"
#include "platform/machine/machine.h"
#include "system/error.h"

void prepareProcess() { machine::ignoreBrokenPipeSignal(); }

void checkProcessMachine() {
    try {
        machine::checkMachine(machine::root());
    } catch (const std::runtime_error& failure) {
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportNone) << failure.what();
    }
}
