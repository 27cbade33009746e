// The emulated process environment beyond the Windows calls: the block handed to child processes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace machine {

// The environment block of this process as "NAME=value" entries, sorted by name ignoring case,
// the form a child process receives. Leaves the block unchanged.
std::vector<std::wstring> environmentBlock();

// The value of the variable `name` (any case) in the block; nothing when it is not there.
std::optional<std::wstring> environmentVariable(const std::wstring& name);

// Builds the block again from the host environment and the machine's defaults (tests call it
// after switching machine roots). Variables set only in the block are lost.
void resetEnvironment();

}  // namespace machine
