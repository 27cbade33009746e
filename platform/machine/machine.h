// The emulated machine: its root directory, its configuration and the mapping of Windows paths
// to host paths. Used by platform/ itself, by the machine tool, and by code that hands a path to a
// host library (C streams, boost.filesystem, TinyXML, MD5 reading, the log file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/machine/machine_root.h"

namespace machine {

// Maps a Windows path (UTF-8) to the host path: "C:\x" or "c:/x" to <root>/drives/c/x, matching
// existing components case-insensitively and keeping the case found on disk; a path starting
// with "/" is a host path and maps to itself; a relative path is resolved against the current
// directory of the process. Never throws for a well-formed path.
std::filesystem::path hostPath(const std::string& windowsPath);
std::filesystem::path hostPath(const std::wstring& windowsPath);

// Settings of machine.conf (key = value lines), read once per process; `reloadConfig` reads
// them again (tests change the file). `fallback` when the key (or the root) is missing.
// Keys and defaults: os_version "6.3", os_build "9600", service_pack "0", product_type "3"
// (1 workstation, 2 domain controller, 3 server), native_architecture "x64" (x86, x64, ia64),
// process_bitness "64", computer_name "ZOLVANE-SRV", domain_name "WORKGROUP", domain_sid
// (made by init), ansi_code_page "1252", ip_addresses "127.0.0.1" (comma-separated),
// password_min_length "7", password_complexity "1", password_max_age_days "42",
// password_min_age_days "1", password_history_length "24".
std::string config(const std::string& key, const std::string& fallback = "");
void reloadConfig();
// A count that changes whenever `config` may answer otherwise (the root set again, or
// `reloadConfig`): what is derived from the settings holds while it stays.
std::uint64_t configChanges();

// Creates the layout of a machine under `root` (drives, registry, security, kernel, services,
// msi, machine.conf with the given settings over the defaults). Existing files are kept; an
// existing machine.conf with a line that cannot be read raises MachineError and stays as it is.
void init(const std::filesystem::path& root, const std::map<std::string, std::string>& settings);

// A machine that cannot be used; the text names the root or the file and line at fault.
class MachineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks that `root` holds a machine whose machine.conf reads line by line: blank lines,
// '#' comments and "key = value" settings. Raises MachineError otherwise. `config` itself
// skips what it cannot read, so that the Windows calls answer whatever the file holds.
void checkMachine(const std::filesystem::path& root);

// The machine a program runs on, as its start resolves it.
struct ProgramMachine {
    std::filesystem::path root;
    bool isDefault = false;  // ZOLVANE_MACHINE_ROOT was not set: the user's default machine
    bool created = false;    // the default machine was made by this call
};

// Resolves and checks the machine of a program (vondrelis_installer, zolvane-machine) at its
// start: the root of the process (currentRoot, from ZOLVANE_MACHINE_ROOT) when it has one, else
// `fallback()` (defaultRoot for the programs), made with init's defaults when it does not exist
// yet (or is an empty directory) and made the root of the process (setRoot), so that the process
// and its children use it. Raises MachineError (checkMachine's, or that the fallback cannot be
// made); the process keeps no root then.
ProgramMachine openProgramMachine(const std::function<std::filesystem::path()>& fallback);

}  // namespace machine
