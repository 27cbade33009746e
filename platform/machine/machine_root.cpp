#include "platform/machine/machine_root.h"

#include <cstdlib>
#include <stdexcept>

namespace machine {

std::filesystem::path root() {
    const char* value = std::getenv("ZOLVANE_MACHINE_ROOT");
    if (value == nullptr || *value == '\0') throw std::runtime_error("ZOLVANE_MACHINE_ROOT is not set");
    return value;
}

std::filesystem::path defaultRoot() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The base directory specification ignores a relative value.
    if (data != nullptr && *data == '/') return std::filesystem::path(data) / "zolvane" / "machine";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        throw std::runtime_error("no machine: ZOLVANE_MACHINE_ROOT is not set, and without HOME there is no default");
    return std::filesystem::path(home) / ".local" / "share" / "zolvane" / "machine";
}

}  // namespace machine
