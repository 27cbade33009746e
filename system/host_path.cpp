/*
 * Forwards to the machine layer, which does the whole mapping.
 */
#include "system/host_path.h"

#include "platform/machine/machine.h"

std::filesystem::path hostPath(const std::string& path) { return machine::hostPath(path); }
