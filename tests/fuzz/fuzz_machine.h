// A throw-away machine root for a fuzzing run, the process hooks installed as the program
// installs them, and a log that keeps nothing, so that millions of inputs neither touch the host
// nor fill the memory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "installer/app/wiring.h"
#include "platform/machine/machine.h"
#include "system/log.h"

namespace fuzz {

inline std::filesystem::path& machineRoot() {
    static std::filesystem::path root;
    return root;
}

inline void removeMachine() {
    std::error_code ignored;
    std::filesystem::remove_all(machineRoot(), ignored);
}

inline void prepareMachine() {
    std::random_device device;
    std::filesystem::path& root = machineRoot();
    root = std::filesystem::temp_directory_path() / ("zolvane-fuzz-" + std::to_string(device()));
    std::filesystem::create_directories(root);
    machine::init(root, {});
    machine::setRoot(root);
    machine::reloadConfig();
    std::atexit(removeMachine);
    installProcessHooks();  // as the program starts
    for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
        setLogThreshold(output, -1);
}

}  // namespace fuzz
