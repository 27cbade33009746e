// The installer home directory: where the installer keeps its own files (log, certificate,
// patch database, cached installers). Found in the registry or made at its default place.
#pragma once

#include <string>
#include <vector>

// The home directory (UTF-8), cached for the life of the process after the first success.
// The first call reads HKLM "SOFTWARE\Vondrelis\Installer" value "HOMEDIR"; when it is empty it
// writes the default there, and creates the directory when it is missing. The directory and
// everything below it get a protected access list: Administrators and LocalSystem only; an entry
// another account owns is first taken over for Administrators, and links are left alone. Raises
// the Windows-layer exceptions of those steps; after a failure the next call tries again.
std::string getInstallerHomeDir();

// The default home directory: "VondrelisInstaller" in the parent of the Windows directory.
// Raises the Windows-layer exceptions of the path functions.
std::wstring defaultInstallerHomeDir();

// The entries below the home directory that another account than Administrators and LocalSystem
// owned or could change when this process found them, before their access list was replaced.
// What they hold cannot be trusted, though they are safe now.
std::vector<std::string> foreignHomeEntries();

// Whether only Administrators and LocalSystem own `path` and may change it, and did so when this
// process found the installer home directory (which then took everything in it over); `why`
// tells otherwise.
bool onlyAdministratorsChanged(const std::string& path, std::string& why);

// Forgets the cached home directory and the foreign entries found, so the next call looks it up
// again. Part of resetProcessState (system/process_state.h); a test calls it alone within a test.
void resetInstallerHomeDirCache();
