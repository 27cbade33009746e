// The settings file of a machine root, shared by its reading (machine.cpp) and its making
// (machine_init.cpp). The making stands apart because it draws on OpenSSL for the machine's
// domain identifier: a program that only reads a machine (cmd.exe) links no OpenSSL at all.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace machine {

using Settings = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kConfigFile = "machine.conf";

// "key = value" lines; blank lines and lines starting with '#' are skipped. Keys keep file order.
// A line that is none of these raises MachineError when `strict`, else it is skipped.
Settings readSettings(const std::filesystem::path& file, bool strict);

}  // namespace machine
