// What the program sets up for its whole process before it does anything else.
#pragma once

// Makes a write to a console, pipe or socket whose reader has gone fail like any failed write,
// so that its writer goes on, instead of ending the program. Call first in main; calling it
// again changes nothing.
void prepareProcess();

// Checks the emulated machine this process runs on, the one named by ZOLVANE_MACHINE_ROOT: a
// program can do nothing, not even read its options, without one. Raises `error` (kErrorSystem)
// naming the root, or the line of its machine.conf, at fault.
void checkProcessMachine();
