/*
 * Start-up steps that lean on the platform layer: the broken-pipe setting, the process id, and
 * opening the emulated machine, where the result is turned into a log line.
 */
#include "system/process_start.h"

#include <stdexcept>

#include "platform/api/windows.h"
#include "platform/machine/host_signals.h"
#include "platform/machine/machine.h"
#include "platform/machine/machine_root.h"
#include "system/error.h"

void prepareProcess() { machine::ignoreBrokenPipeSignal(); }

unsigned long currentProcessId() { return GetCurrentProcessId(); }

std::string openProcessMachine() {
    try {
        const machine::ProgramMachine opened = machine::openProgramMachine([] { return machine::defaultRoot(); });
        if (!opened.isDefault) return "";
        return "ZOLVANE_MACHINE_ROOT is not set: using the default machine " + opened.root.string() +
               (opened.created ? ", made now" : "");
    } catch (const std::runtime_error& failure) {
        // Only std::runtime_error and its subclasses become `error`, keeping their text; other
        // exceptions pass through unchanged.
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportNone) << failure.what();
    }
}
