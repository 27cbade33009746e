// The kernel's notes of the changes to the files of a store's directory, which tell a process
// when a file it read may no longer hold what it read: while no note names the file, it does,
// and telling so costs one read of the notes instead of a look at the file. Without notes (none
// to be had, the directory removed or moved, notes lost) nothing counts as unchanged. The
// watches of a process share one descriptor of notes: the kernel allows a user few of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace machine {

class StoreWatch {
public:
    StoreWatch() = default;
    StoreWatch(const StoreWatch&) = delete;
    StoreWatch& operator=(const StoreWatch&) = delete;
    ~StoreWatch();

    // Takes the notes that came; true when none named the file `name` of `directory` (any file
    // of it for an empty name) since `settle(name)`. After false, comparing the file with what was
    // read (or reading it) and then calling `settle` makes it true until the next change: a change
    // after the notes were taken is noted, and one before them shows in the file.
    bool quiet(const std::filesystem::path& directory, const std::string& name);
    // Counts the file `name` (empty: all of them) unchanged from now on; nothing without notes.
    void settle(const std::string& name);

    // For the process's notes, which pass each note on to the watches of its directory.
    void noted(const char* name);
    void ended();

private:
    void start(const std::filesystem::path& directory);
    void stop();

    int watch_ = -1;  // the kernel's number of the watch of the directory; -1: none
    unsigned long changes_ = 0;  // the notes passed on to this watch so far
    unsigned long taken_ = 0;    // `changes_` at this watch's last look
    std::filesystem::path directory_;
    std::uint64_t rootChanges_ = 0;  // the machine root's changes when the watch started
    std::map<std::string, bool, std::less<>> settled_;  // by file name; "" for the whole directory
};

// What a process read of a store, kept while the kernel notes no change to the file `name` of
// its directory (any file of it for an empty name): a look costs one read of the notes instead of
// reading the store again. Thread-safe.
template <class Value>
class WatchedValue {
public:
    // The value kept, when nothing changed since it was read; otherwise what `read()` gives,
    // kept from now on. A read that raises keeps nothing.
    template <class Read>
    Value get(const std::filesystem::path& directory, const std::string& name, Read&& read) {
        std::lock_guard guard(mutex_);
        // The notes are taken before reading: what is read holds until the next one.
        const bool quiet = watch_.quiet(directory, name);
        if (value_ && quiet) return *value_;
        value_.reset();
        value_ = read();
        watch_.settle(name);
        return *value_;
    }

private:
    std::mutex mutex_;
    std::optional<Value> value_;
    StoreWatch watch_;
};

}  // namespace machine
