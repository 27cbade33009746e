// What the program sets up for its whole process before it does anything else.
#pragma once

#include <string>

// Makes a write to a console, pipe or socket whose reader has gone fail like any failed write,
// so that its writer goes on, instead of ending the program. Call first in main; calling it
// again changes nothing.
void prepareProcess();

// Opens the emulated machine this process runs on: the one named by ZOLVANE_MACHINE_ROOT, else
// the user's default machine, made on first use and named in ZOLVANE_MACHINE_ROOT for the
// children. A program can do nothing, not even read its options, without one. Returns the line
// for the log that names the default machine, "" for a named one. Raises `error`
// (kErrorSystem) naming the root, or the line of its machine.conf, at fault.
std::string openProcessMachine();
