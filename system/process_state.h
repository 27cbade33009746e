// The process-wide state of the program under one roof. Each process-wide object (a singleton,
// a file-scope value, a hook) registers, in the file that defines it, how to put it back to the
// state of a fresh process; resetProcessState runs them all. Tests call it before and after each
// test, through the machine root fixture; the program itself never does.
#pragma once

#include <string>
#include <vector>

// The layers in the order their resets run: an object is reset before those of the layers
// beneath it, which it may still use while it lets go.
enum class ResetLayer { installer, packages, messages, system };

// Registers `reset` when constructed. Define one at namespace scope beside the state it resets:
//   const ProcessStateReset logReset(ResetLayer::system, "log", &resetLogState);
class ProcessStateReset {
public:
    ProcessStateReset(ResetLayer layer, const char* name, void (*reset)());
};

// Runs every registered reset, layer by layer from the top and by name within a layer, then puts
// the emulated process back to its start (platform/msi/emulated_process.h). Call it only while
// no other thread of the program runs. When resets raise, all the others still run and the first
// exception is passed on.
void resetProcessState();

// The names of the registered resets, in the order resetProcessState runs them.
std::vector<std::string> processStateResetNames();
