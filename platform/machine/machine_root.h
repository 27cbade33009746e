// The machine root: the one directory that holds all state of the emulated machine. A process
// takes it from ZOLVANE_MACHINE_ROOT once, at its start; afterwards only setRoot changes it. A
// leaf, so that the path mapping and the machine's configuration can both stand on it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace machine {

// The root of this process's machine. Throws std::runtime_error when the process has none.
std::filesystem::path root();

// The root of this process's machine, or nothing when it has none. Never throws.
std::optional<std::filesystem::path> currentRoot();

// Makes `root` the machine of this process from now on and names it in ZOLVANE_MACHINE_ROOT,
// so that children started later inherit it; an empty path leaves the process without a
// machine and unsets the variable. It changes the host environment, which is not safe under a
// reader: call it at start or between two tests, never while a thread of the program may read
// the environment (the emulation's own threads never do after start).
void setRoot(const std::filesystem::path& root);

// A number that changes with every setRoot, never with anything else: what a process keeps of its
// machine compares it rather than a copy of the root. Never throws.
std::uint64_t rootGeneration();

// The machine of a user who names none, in the user's data directory: "<dataHome>/zolvane/machine"
// for an absolute XDG_DATA_HOME `dataHome`, else "<home>/.local/share/zolvane/machine". Throws
// std::runtime_error when there is neither.
std::filesystem::path defaultRoot(const std::optional<std::string>& dataHome, const std::optional<std::string>& home);

// defaultRoot of the XDG_DATA_HOME and HOME this process started with.
std::filesystem::path defaultRoot();

}  // namespace machine
