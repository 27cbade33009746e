// Where the running program lives.
#pragma once

#include <string>

// The full path of the running program (UTF-8). Raises the Windows-layer exception of the failure.
std::string getProgramPath();
