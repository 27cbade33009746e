// The host environment this process started with, as far as the emulation reads it. It is read
// once, before main runs and while one thread runs: a worker thread never reads the host
// environment, which another thread may be changing (setenv is not safe beside getenv).
#pragma once

#include <optional>
#include <string>

namespace machine {

// The value the variable `name` had when the process started; nothing when it was not set.
std::optional<std::string> startVariable(const std::string& name);

}  // namespace machine
