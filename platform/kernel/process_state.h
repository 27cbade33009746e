// The per-process state of the emulation, with one reset for tests.
#pragma once

namespace machine {

// Puts the emulated process back to its start: current directory C:\Windows\System32, the
// environment block read again from the host and the machine, the real clock. Leaves the
// machine root and its files unchanged.
void resetProcessState();

}  // namespace machine
