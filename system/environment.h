// The process's environment variables, which the children it starts inherit.
#pragma once

#include <optional>
#include <string>

// The value of environment variable `name` (UTF-8); "" when it is not set or empty.
// Raises through throwWin32Error when the environment cannot be read.
std::string getEnv(const std::string& name);

// The value of environment variable `name` (UTF-8), "" when it is set to the empty text;
// nothing when it is not set. Raises as getEnv does.
std::optional<std::string> findEnv(const std::string& name);

// Sets environment variable `name` for this process and the children it starts.
// Raises through throwWin32Error on failure; the message names the variable, never the value.
void setEnv(const std::string& name, const std::string& value);

// Removes environment variable `name` from this process and the children it starts later; a
// variable that is not set stays so. Raises through throwWin32Error on failure.
void unsetEnv(const std::string& name);
