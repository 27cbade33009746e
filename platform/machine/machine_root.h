// The machine root: the one directory that holds all state of the emulated machine. A process
// takes it from ZOLVANE_MACHINE_ROOT once, at its start; afterwards only setRoot changes it. A
// leaf, so that the path mapping and the machine's configuration can both stand on it.
#pragma once

#include <filesystem>
#include <optional>

namespace machine {

// The root of this process's machine. Throws std::runtime_error when the process has none.
std::filesystem::path root();

// The root of this process's machine, or nothing when it has none. Never throws.
std::optional<std::filesystem::path> currentRoot();

// Makes `root` the machine of this process from now on and names it in ZOLVANE_MACHINE_ROOT,
// so that children started later inherit it; an empty path leaves the process without a
// machine and unsets the variable. Call it only while no other thread of the process runs
// (the environment is not safe to change under a reader): at start, or between two tests.
void setRoot(const std::filesystem::path& root);

}  // namespace machine
