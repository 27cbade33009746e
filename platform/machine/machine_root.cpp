#include "platform/machine/machine_root.h"

#include <cstdlib>
#include <stdexcept>

namespace machine {

std::filesystem::path root() {
    const char* value = std::getenv("ZOLVANE_MACHINE_ROOT");
    if (value == nullptr || *value == '\0') throw std::runtime_error("ZOLVANE_MACHINE_ROOT is not set");
    return value;
}

}  // namespace machine
