// `UnfinishedWork`: work a run starts that a kill would leave half done (a settings export that
// waits for its removal, a file half way through its replacement), listed in a file of the
// installer home directory, one entry a line. A run adds the entry before the work and drops it
// once the work is done; the next run settles what the list still holds before anything else.
#pragma once

#include <functional>
#include <string>
#include <vector>

class UnfinishedWork {
public:
    // The list kept in the file `fileName` of the installer home directory.
    explicit UnfinishedWork(std::string fileName);

    // Appends `entry` (one line: no line break) and writes the list before it returns. Raises
    // `error` (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) when it cannot be
    // written: the work must not start unrecorded.
    void add(const std::string& entry);
    // The same, the entries `replaced` accepts dropped from the list in the same write.
    void add(const std::string& entry, const std::function<bool(const std::string&)>& replaced);
    // Drops the first entry equal to `entry`; the file goes with the last entry. A failure to
    // write is logged: the next run settles the entry again.
    void drop(const std::string& entry);
    // The entries, oldest first; none when the file is missing or cannot be read.
    std::vector<std::string> entries() const;

private:
    void write(const std::vector<std::string>& entries) const;

    std::string path_;
};

// Removes the "*.tmp" files below the installer home directory: downloads and file writes a
// killed run left half done. Runs that hold installer lock 0 alone may call it. Failures are
// logged, nothing raises.
void removeLeftoverTemporaryFiles();
