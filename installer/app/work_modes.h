// The work modes the driver dispatches to once it holds the installer lock. Each runs until the
// mode is done and returns normally, or raises.
#pragma once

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
