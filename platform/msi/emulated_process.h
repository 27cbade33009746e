// The per-process state of the emulation, with one reset (system/process_state.h runs it after
// the program's own resets). It sits with the Windows Installer, the one facility that stands on
// all the others, so that it reaches the per-process state of each.
#pragma once

namespace machine {

// Puts the emulated process back to its start on the current machine: current directory
// C:\Windows\System32, the environment block read again from the host and the machine,
// machine.conf read again, the real clock, error mode 0, and the Windows Installer's user
// interface at its defaults (no external handler, level INSTALLUILEVEL_DEFAULT), and no damaged
// store noted. Leaves the machine root and its files unchanged.
void resetEmulatedProcess();

}  // namespace machine
