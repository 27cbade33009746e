// The shell's well-known folders (the Windows directory, Program Files, a user's documents).
#pragma once

#include <string>

// The path of the shell folder `folder` (a CSIDL index), made when `create` and missing.
// Raises `vexception` "SHGetSpecialFolderPath failed for index " + folder.
std::wstring getWellKnownPath(int folder, bool create);
