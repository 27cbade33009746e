// The per-process state of the emulation, with one reset (system/process_state.h runs it after
// the program's own resets).
#pragma once

namespace machine {

// Puts the emulated process back to its start on the current machine: current directory
// C:\Windows\System32, the environment block read again from the host and the machine,
// machine.conf read again, the real clock, error mode 0. Leaves the machine root and its files
// unchanged.
void resetEmulatedProcess();

}  // namespace machine
