// Signals of this host that a Windows program does not know. A write to a pipe, console or socket
// whose reader has gone fails on Windows with a result code; here it raises SIGPIPE, which ends
// the process unless the process ignores it.
#pragma once

#include <signal.h>

namespace machine {

// Ignores SIGPIPE for the whole process from now on, so that such a write fails with EPIPE and its
// writer decides what follows. Safe from any thread and more than once. Programs the emulation
// starts get the default action back.
void ignoreBrokenPipeSignal();

// The signals a program started now begins with at their default action, for posix_spawn's
// POSIX_SPAWN_SETSIGDEF: SIGPIPE, and every signal this process does not ignore now (the program
// inherits the ignored ones, as any started program does). Naming them all spares the new process
// a look at each signal's action before its program starts. Where this process's ignored signals
// cannot be read, only SIGPIPE: the new process then looks at the others itself.
sigset_t signalsAtDefaultInStartedPrograms();

}  // namespace machine
