// The work modes the driver dispatches to once it holds the installer lock. Each runs until the
// mode is done and returns normally, or raises.
#pragma once

#include <functional>

#include "installer/options/options.h"

namespace driver {

// The console wizard.
void work_interactive();
// One command from the options, straight through; prints its result.
void work_noninteractive();
// The web interface's command loop.
void web_ui();

}  // namespace driver

// The deprecated mirror mode: copies the update source into the target directory.
void workMirror();

// For tests: the driver runs `body` in place of work mode `mode` until it is replaced again; an
// empty function restores the mode, and so does resetProcessState (system/process_state.h). Lets
// the driver's handling of what a mode raises be tested with modes that raise it.
void replaceWorkModeForTests(WorkMode mode, std::function<void()> body);
