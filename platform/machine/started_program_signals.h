// The signal actions a program started by the emulation begins with.
#pragma once

#include <signal.h>

namespace machine {

// The signals a program started now begins with at their default action, for posix_spawn's
// POSIX_SPAWN_SETSIGDEF: SIGPIPE, and every signal this process does not ignore now (the program
// inherits the ignored ones, as any started program does). Naming them all spares the new process
// a look at each signal's action before its program starts. Where this process's ignored signals
// cannot be read, only SIGPIPE: the new process then looks at the others itself.
sigset_t signalsAtDefaultInStartedPrograms();

}  // namespace machine
