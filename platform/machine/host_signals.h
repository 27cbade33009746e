// Signals of this host that a Windows program does not know. A write to a pipe, console or socket
// whose reader has gone fails on Windows with a result code; here it raises SIGPIPE, which ends
// the process unless the process ignores it.
#pragma once

namespace machine {

// Ignores SIGPIPE for the whole process from now on, so that such a write fails with EPIPE and its
// writer decides what follows. Safe from any thread and more than once. Programs the emulation
// starts get the default action back.
void ignoreBrokenPipeSignal();

}  // namespace machine
