// The process-wide hooks through which the lower layers reach the program's own parts, all
// installed in one place: by the driver once at start, and by the installer's tests after each
// reset of the process state (system/process_state.h clears them).
#pragma once

// Installs every hook: the message catalogue behind `translate`, the run's progress and stop
// state behind the package layer's, the installer home directory as the directory the system
// library's commands run in, and the Windows Installer's product versions behind the
// repository's. A run's settings and its installation engine are no hooks: the run hands its
// macros to what expands, and its engine to the repository and the settings it makes.
// Calling it again changes nothing.
void installProcessHooks();

// The administrator's stop in every work mode: Ctrl-C (signal 2), the console closed under the run
// (an SSH session dropped, signal 1) and the system's termination request (signal 15) are recorded
// as the stop instead of ending the process, and end a prompt's wait at once; the run then stops
// at its next prompt or interruption point, rolling back what it started. Raises `error` when the
// console refuses the handler.
void installConsoleStopHandler();
