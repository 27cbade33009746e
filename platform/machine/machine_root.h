// The machine root: the one directory that holds all state of the emulated machine, named by
// ZOLVANE_MACHINE_ROOT. A leaf, so that the path mapping and the machine's configuration can
// both stand on it.
#pragma once

#include <filesystem>

namespace machine {

// The root named by ZOLVANE_MACHINE_ROOT. Throws std::runtime_error when it is not set.
std::filesystem::path root();

// The machine of a user who names none, in the user's data directory:
// "$XDG_DATA_HOME/zolvane/machine", else "$HOME/.local/share/zolvane/machine". Throws
// std::runtime_error when neither variable is set.
std::filesystem::path defaultRoot();

}  // namespace machine
