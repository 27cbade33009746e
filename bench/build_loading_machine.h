// The emulated machine and the options of a build loading run, shared by build_loading_bench and
// the road it times (build_loading_road).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "installer/app/wiring.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "platform/machine/machine.h"
#include "system/log.h"

// Opens the machine made under `base` ("machine"), with every log output off and the options of
// a run over the update source under `base` ("source", its package cache "installed.cache").
inline void openBuildLoadingMachine(const std::filesystem::path& base) {
    machine::setRoot(base / "machine");
    installProcessHooks();
    for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
        setLogThreshold(output, -1);
    saveCommandLine(std::vector<std::string>());
    Options& options = Options::instance();
    options.forceRemovePackagesTree = true;  // the reference may uninstall too
    options.packageCacheFile = (base / "source" / "installed.cache").string();
}
