// The work modes the driver dispatches to once it holds the installer lock. Each runs until the
// mode is done and says how it ended, or raises; the driver turns the end into the run's report
// and exit code.
#pragma once

#include <functional>

#include "installer/options/options.h"
#include "installer/session/mode_end.h"

namespace driver {

// The console wizard.
ModeEnd work_interactive(const Options& options);
// One command from the options, straight through; prints its result.
ModeEnd work_noninteractive(const Options& options);
// The web interface's command loop.
ModeEnd web_ui(const Options& options);

}  // namespace driver

// The deprecated mirror mode: copies the update source into the target directory.
void workMirror(const Options& options);

// For tests: the driver runs `body` in place of work mode `mode` until it is replaced again; an
// empty function restores the mode, and so does resetProcessState (system/process_state.h). Lets
// the driver's handling of what a mode raises be tested with modes that raise it. A body that
// returns ends the mode as completed.
void replaceWorkModeForTests(WorkMode mode, std::function<void()> body);
