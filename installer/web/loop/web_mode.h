// The web work mode's commands and work steps on the command loop's frame: the catalogue and the
// releases, the components, the examination and the settings, and the background jobs
// (installation and self-upgrade) with their progress, log, cancel and clean-up.
#pragma once

#include "installer/web/loop/web_command_loop.h"

// Adds the release and build steps with "get_releases_list", "get_preferences",
// "set_preferences", "product_selection", "get_product_icon" and "clear".
void addReleaseSteps(WebCommandLoop& loop);
// Adds the release-list step (it follows the preset-components step).
void addReleaseListStep(WebCommandLoop& loop);
// Adds the component, examination and settings steps with their commands.
void addComponentSteps(WebCommandLoop& loop);
// Adds the installation start step, the job commands ("get_progress", "get_progress_delta",
// "get_log", "cancel") and the self-upgrade interception and restart.
void addJobSteps(WebCommandLoop& loop);

// Everything above, in the order of the cycle.
void addWebModeSteps(WebCommandLoop& loop);

// Answers `name` while the catalogue is still being read (see web_release_steps.cpp); false when
// it is not, or when the command may run as ever.
bool answerWhileCatalogueLoads(WebCommandContext& context, const std::string& name);

// Starts the download of the newer installer the update source requires; every later command
// is answered by the self-upgrade interception.
void startSelfUpgradeJob(WebModeState& state);
