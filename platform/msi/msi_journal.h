// The undo journal of an installation. Every change to the machine is written to
// <root>/msi/journal.txt before it is made, with what is needed to take it back (a replaced or
// removed file keeps a hard link in <root>/msi/backup/), so that a failed run is undone step by
// step in reverse, and a run whose process died is undone by the next Windows Installer call.
// A run that reached its commit mark is finished instead: only the backups are dropped.
// One run at a time per machine: the journal's owner holds <root>/msi/install.lock.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/msi/msi_database.h"
#include "platform/msi/msi_resources.h"

namespace machine::msi {

class Journal {
public:
    // Takes the machine's installation lock (InstallFailure 1618 when another run holds it),
    // settles an interrupted run first (InstallFailure 1603 when a step of it cannot be taken
    // back yet: its journal stays), and starts an empty journal.
    Journal();
    // A journal neither committed nor rolled back is rolled back.
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Each records a change that is about to be made (the host path of a file or directory).
    void fileCreated(const std::filesystem::path& file);
    // Keeps the present file as a backup (it stays in place).
    void fileReplaced(const std::filesystem::path& file);
    // Moves the file away into the backups; InstallFailure when it may not be removed (in use,
    // read-only, protected), the file then staying in place.
    void removeFile(const std::filesystem::path& file, const std::wstring& windowsPath);
    void directoryCreated(const std::filesystem::path& directory);
    // Removes the directory when it is empty.
    void removeDirectoryIfEmpty(const std::filesystem::path& directory);
    void registryValueChanged(const RegistryKeyPlace& place, const std::wstring& name);
    // The same for a value whose present data the caller read already, as `old`.
    void registryValueChanged(const RegistryKeyPlace& place, const std::wstring& name, const RegistryValueData& old);
    void registryKeyCreated(const RegistryKeyPlace& place);
    // Removes the key when it has neither subkeys nor values.
    void removeRegistryKeyIfEmpty(const RegistryKeyPlace& place);
    void serviceChanged(const std::wstring& name);
    void productChanged(const std::wstring& productCode);

    // Keeps the lines of registry changes from now on, for writeHeldLines() to write together; it
    // must come before the changes themselves reach the registry's file (regstore::HeldRegistry
    // keeps them until then). Any other change recorded meanwhile writes the kept lines first.
    void holdRegistryLines();
    // Writes the kept lines with one write and keeps no more. Raises InstallFailure.
    void writeHeldLines();

    // Marks the run done and drops the backups and the journal.
    void commit();
    // Takes back every recorded change, newest first, and drops the journal; when a change cannot
    // be taken back (a full disk), the journal stays for the next Installer call to settle.
    void rollback();

private:
    void append(const std::vector<std::wstring>& fields);
    void appendRegistryLine(const std::vector<std::wstring>& fields);
    void write(const std::string& lines);
    std::filesystem::path nextBackup();

    int lockDescriptor_ = -1;
    std::FILE* file_ = nullptr;
    unsigned backups_ = 0;
    bool open_ = false;
    bool holding_ = false;
    std::string heldLines_;
};

// One line of tab-separated fields (backslash, tab, CR, LF and NUL escaped), without its line
// end; the journal and the installed-product records use it.
std::string fieldLine(const std::vector<std::wstring>& fields);
// The fields of such a line.
std::vector<std::wstring> lineFields(const std::string& line);

// Settles an interrupted run, if there is one and no process is running it; a journal that cannot
// be settled wholly stays for the next call. Never throws.
void recoverInterruptedInstallation() noexcept;

}  // namespace machine::msi
