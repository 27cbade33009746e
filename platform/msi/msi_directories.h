// Where a package's directories are on the machine: the system folders the Installer knows by
// name, and the Directory table resolved under them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/msi/msi_package.h"

namespace machine::msi {

// The system folder properties of this machine (ProgramFilesFolder, ProgramFiles64Folder,
// CommonAppDataFolder, WindowsFolder, SystemFolder, ... and ROOTDRIVE), each ending in "\". The
// 64-bit folders are missing on a 32-bit machine.
std::map<std::wstring, std::wstring> systemFolders();

// `path` with one "\" at its end.
std::wstring withTrailingSeparator(std::wstring path);

// The full path, ending in "\", of every directory of `rows`. A directory whose property
// `preset` gives a value is there; any other is its parent's path with its own name (the target
// name of DefaultDir, its long form); "." adds nothing. The root (TARGETDIR) without a value is
// ROOTDRIVE. Raises PackageError (1620) for a parent that is missing or a cycle.
std::map<std::wstring, std::wstring> resolveDirectories(const std::vector<DirectoryRow>& rows,
                                                        const std::function<std::wstring(const std::wstring&)>& preset);

}  // namespace machine::msi
