// The process-wide hooks through which the lower layers reach the program's own parts, all
// installed in one place: by the driver once at start, and by the installer's tests after each
// reset of the process state (system/process_state.h clears them).
#pragma once

// Installs every hook: the message catalogue behind `translate`, the run's progress and stop
// state behind the package layer's, the installer home directory as the directory the system
// library's commands run in, the settings' macros behind those commands and behind the package
// layer's expansion (the run's settings), the settings' secrecy behind the package layer's shown
// command lines, the Windows Installer's product versions behind the repository's, and the
// installation engine behind the package layer's actions and detection rules (setPackageEngine).
// Calling it again changes nothing.
void installProcessHooks();

// The console wizard's Ctrl-C: recorded as the user's stop (signal 2) instead of ending the
// process, and ending a prompt's wait at once; the run then stops at its next prompt or
// interruption point. Raises `error` when the console refuses the handler.
void installConsoleStopHandler();
