// What the program sets up for its whole process before it does anything else.
#pragma once

#include <memory>
#include <string>

#include "platform/machine/sanitized_build.h"

// Makes a write to a console, pipe or socket whose reader has gone fail like any failed write,
// so that its writer goes on, instead of ending the program. Call first in main; calling it
// again changes nothing. The heap is arranged earlier still, by linking platform/start.
void prepareProcess();

// This process's id, as the system's process list shows it.
unsigned long currentProcessId();

// Opens the emulated machine this process runs on: the one named by ZOLVANE_MACHINE_ROOT, else
// the user's default machine, made on first use and named in ZOLVANE_MACHINE_ROOT for the
// children. A program can do nothing, not even read its options, without one. Returns the line
// for the log that names the default machine, "" for a named one. Raises `error`
// (kErrorSystem) naming the root, or the line of its machine.conf, at fault.
std::string openProcessMachine();

// True in the builds that check memory (the sanitizers'): there every object is freed, so that a
// leak stays visible.
constexpr bool kFreeEverythingAtExit = ZOLVANE_SANITIZED_BUILD != 0;

// Hands over an object that holds only memory and that the process is about to lose as it ends:
// freeing a large model piece by piece costs time the system saves by taking the memory back at
// once. The object is freed now in the builds that check memory, and left to the exit otherwise.
// Only for the program's last use of the object: never in a process that goes on working.
template <class T>
void leaveToProcessEnd(std::unique_ptr<T> object) {
    if (!kFreeEverythingAtExit) static_cast<void>(object.release());
}
