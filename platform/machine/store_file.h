// The files of the machine's stores, which several processes use at once: a store is read under
// a shared lock and changed under an exclusive one, either replaced whole or, for a small change,
// by appending the change's lines after a journal mark (see JournaledText), so that a change costs
// what it writes rather than the size of the store, and a reader never sees half a change.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/machine/host_descriptor.h"

namespace machine {

// Holds a lock on `lockFile` (created when missing) until destroyed: shared or exclusive, across
// the machine's processes and across the threads of one process. Raises std::system_error
// ("cannot open <file>" or "cannot lock <file>", with the host's error).
class StoreFileLock {
public:
    StoreFileLock(const std::filesystem::path& lockFile, bool exclusive);
    ~StoreFileLock();  // closing the descriptor releases the lock
    StoreFileLock(const StoreFileLock&) = delete;
    StoreFileLock& operator=(const StoreFileLock&) = delete;

private:
    platform::HostDescriptor descriptor_;
};

// Makes `directory` and those above it. Raises std::system_error ("cannot create <directory>").
void makeStoreDirectory(const std::filesystem::path& directory);

// A StoreFileLock on `lockFile`, taken again after `makeDirectory()` has made the store's directory
// when the lock file could not be opened for the want of it: a machine that has the directory
// spares each call a look at it.
template <class MakeDirectory>
StoreFileLock lockMakingDirectory(const std::filesystem::path& lockFile, bool exclusive,
                                  MakeDirectory&& makeDirectory) {
    try {
        return StoreFileLock(lockFile, exclusive);
    } catch (const std::system_error& failure) {
        if (failure.code() != std::errc::no_such_file_or_directory) throw;
    }
    makeDirectory();
    return StoreFileLock(lockFile, exclusive);
}

// The same, the directory made being the lock file's own (makeStoreDirectory).
inline StoreFileLock lockMakingDirectory(const std::filesystem::path& lockFile, bool exclusive) {
    return lockMakingDirectory(lockFile, exclusive, [&] { makeStoreDirectory(lockFile.parent_path()); });
}

// Reads the whole of `file` into `content`, reusing its storage; false (and `content` unchanged)
// when there is no such file. Raises std::system_error ("cannot read <file>").
bool readStoreFile(const std::filesystem::path& file, std::string& content);

// A store file kept open after it was read, so that telling whether it still holds the text read
// costs a stat and one read instead of opening, locking and reading it again. The check compares
// every byte, so no writer can fool it, and a file replaced by a rename is told apart by its
// identity, which cannot pass to another file while this one is held open.
class OpenedStoreFile {
public:
    // Like readStoreFile, keeping `file` open afterwards (and the file read before closed).
    bool read(const std::filesystem::path& file, std::string& content);
    // True when `file` is the file read last and holds exactly `text` now; false on any doubt
    // (no file read, the file gone or replaced, a failing call). Needs no lock: a change that
    // races with the check either shows in the bytes read or comes after them.
    bool holds(const std::filesystem::path& file, std::string_view text) const;
    // Closes the file; holds() answers false until the next read.
    void close() { descriptor_.reset(); }

private:
    platform::HostDescriptor descriptor_;
    unsigned long long device_ = 0, inode_ = 0;
    mutable std::string scratch_;  // kept between checks so that a check allocates nothing
};

// Replaces the content of `file` by writing a new file beside it and renaming it into place; the
// directory must exist. Raises std::system_error ("cannot write <temporary>" or "cannot replace
// <file>"); the new file is removed then and `file` is left as it was. The first replacement a
// process makes in a directory also removes the temporary files there of writers that were
// killed before their rename.
void replaceStoreFile(const std::filesystem::path& file, std::string_view content);

// Appends `content` to the existing `file` with one write. Raises std::system_error ("cannot
// append to <file>"); the file is cut back to its former length then, so no part of it stays.
// Removes killed writers' temporary files as replaceStoreFile does.
void appendStoreFile(const std::filesystem::path& file, std::string_view content);

// A store file read as a whole part (written at once) followed by a journal: the lines appended
// after the mark line `mark` (the last line of the whole part), one change set per append. A change
// cut off by a kill is left out of `usable`, and the file must be written whole before anything
// more is appended: without `changeEnd`, where each change set is whole on each of its lines, that
// is a last line without its line break; with it, everything after the last `changeEnd` line (the
// line each change set ends with).
struct JournaledText {
    std::string_view usable;  // the text to read: all of it but a cut-off last change
    bool hasMark = false;     // false: a file written by hand or by an older program, all whole part
    bool cutOff = false;      // a cut-off change after the mark was left out
    size_t wholeBytes = 0;    // the bytes up to and with the mark line
    size_t journalBytes = 0;  // the bytes after it

    // True when appending `more` bytes keeps the file what it was written as: a file with the mark
    // and no cut-off change, whose journal stays within the larger of its whole part and
    // `smallestJournal` (beyond that, the next change writes the file whole, so reading it never
    // costs more than about twice its content, or than `smallestJournal`).
    bool takesAppend(size_t more, size_t smallestJournal = size_t{64} << 10) const;
};
JournaledText journaledText(std::string_view text, std::string_view mark, std::string_view changeEnd = {});

// A store file read with its journal (journaledText): the text, and where appending may go on.
struct JournaledFile {
    JournaledFile() = default;
    JournaledFile(const JournaledFile&) = delete;  // its journal views its own text
    JournaledFile& operator=(const JournaledFile&) = delete;

    bool found = false;  // false: there is no such file, `text` is empty
    std::string text;
    JournaledText journal;
    platform::HostDescriptor forAppending;  // kept by readJournaledFileForChange; else closed
};

// Fills `file` from `path` (in place: its journal views its text). Raises std::system_error as
// readStoreFile does.
void readJournaledFile(const std::filesystem::path& path, std::string_view mark, std::string_view changeEnd,
                       JournaledFile& file);

// The same, under the store's exclusive lock, for a change: the file stays open so that
// appendJournaledFile writes through the descriptor that read it (a file that cannot be opened
// for writing is read as readJournaledFile reads it).
void readJournaledFileForChange(const std::filesystem::path& path, std::string_view mark, std::string_view changeEnd,
                                JournaledFile& file);

// appendStoreFile for the file `path` read as `file`, still under the lock it was read under:
// through the descriptor readJournaledFileForChange kept, when it kept one.
void appendJournaledFile(const std::filesystem::path& path, const JournaledFile& file, std::string_view content);

// `text` as UTF-8 for one line of a store file: backslash, CR and LF become the two characters
// \\, \r and \n; every other character is kept.
std::string escapeStoreText(const std::wstring& text);

// The text `escapeStoreText` was given; a backslash before any other character stands for that
// character, and a lone one at the end for itself.
std::wstring unescapeStoreText(const std::string& line);

// The last store file this process found damaged or unreadable, and what is wrong with it
// ("<file>: line 3: bad number"); empty while there is none. Windows names a damaged registry
// file in its event log; with none here, the system's text for the store's code carries it.
void noteDamagedStore(const std::string& description);
std::string damagedStoreNote();

// Runs `operation` and returns what it returns; a std::system_error it raises is raised as
// `translate(failure)` instead, for the stores whose callers expect failures of their own type.
template <class Operation, class Translate>
decltype(auto) translatingFailures(Operation&& operation, Translate&& translate) {
    try {
        return std::forward<Operation>(operation)();
    } catch (const std::system_error& failure) {
        throw translate(failure);
    }
}

}  // namespace machine
