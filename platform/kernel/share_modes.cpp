#include "platform/kernel/share_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/api/win_file_handles.h"
#include "platform/machine/host_descriptor.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/store_file.h"
#include "platform/machine/store_watch.h"
#include "platform/machine/wide_text.h"

namespace fs = std::filesystem;
using platform::Win32Failure;

namespace machine {

namespace {

constexpr DWORD kReading = FILE_READ_DATA | FILE_EXECUTE | GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL;
constexpr DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD kDeleting = DELETE | GENERIC_ALL;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

enum class Kind { Open, Image };

// One line of the store: "open|image PID START DEVICE INODE ACCESS SHARE NUMBER PATH". The start
// time (the host's clock ticks since boot) tells a live process from a later one with its id. A
// handle closed is a line "closed PID START NUMBER" appended after it.
struct Entry {
    Kind kind = Kind::Open;
    pid_t pid = 0;
    unsigned long long started = 0;
    FileIdentity file;
    DWORD access = 0;
    DWORD share = 0;
    std::uint64_t number = 0;
    std::string path;

    bool concerns(const FileIdentity& other) const { return file.device == other.device && file.inode == other.inode; }
};

// A process's state letter and start time as /proc shows them; nothing when there is no such
// process.
struct ProcessStat {
    char state = 0;
    unsigned long long started = 0;
};

// Read with one system call and no streams: every program start and every check of a record
// reads a process's stat line.
std::optional<ProcessStat> statOf(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    platform::HostDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file) return std::nullopt;
    char text[1024];
    const ssize_t length = ::read(file.get(), text, sizeof text - 1);
    if (length <= 0) return std::nullopt;
    // The name, in parentheses, may hold blanks and parentheses itself: the fields start after
    // its last ')'. Then the state (field 3) and, nineteen fields on, the start time (field 22).
    const std::string_view line(text, static_cast<std::size_t>(length));
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string_view::npos || nameEnd + 2 >= line.size()) return std::nullopt;
    std::size_t at = nameEnd + 2;
    ProcessStat stat;
    stat.state = line[at];
    for (int field = 3; field < 22; ++field) {
        at = line.find(' ', at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    const auto [end, failure] = std::from_chars(line.data() + at, line.data() + line.size(), stat.started);
    if (failure != std::errc() || end == line.data() + at || stat.state == ' ') return std::nullopt;
    return stat;
}

// When the process started, or nothing when it no longer runs (an ended, unreaped child counts
// as gone: it holds no file any more).
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    const std::optional<ProcessStat> stat = statOf(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->state == 'x') return std::nullopt;
    return stat->started;
}

// The start time of the process `self` (this one's id, asked by the caller), read once per id: a
// forked copy of this process has an id and a start time of its own.
unsigned long long ownStartTime(pid_t self) {
    static std::mutex mutex;
    static pid_t known = 0;
    static unsigned long long started = 0;
    std::lock_guard lock(mutex);
    if (known != self) {
        started = startTimeOf(self).value_or(0);
        known = started ? self : 0;
    }
    return started;
}

// Whether the process of `entry` still runs. This process's own entries are alive without a look:
// it runs, and an entry of its id from another start time is told apart by that time.
bool isAlive(const Entry& entry, pid_t self) {
    if (entry.pid == self) {
        const unsigned long long own = ownStartTime(self);
        return own != 0 && entry.started == own;
    }
    auto started = startTimeOf(entry.pid);
    return started && *started == entry.started;
}

fs::path storeFileOf(const fs::path& machineRoot) { return machineRoot / "kernel" / "open-files"; }

fs::path runningProgramsOf(const fs::path& machineRoot) { return machineRoot / "kernel" / "running-programs"; }

// A running program's record is named after its process: "<pid>-<start time>".
std::string recordName(pid_t pid, unsigned long long started) {
    return std::to_string(pid) + "-" + std::to_string(started);
}

struct RecordedProcess {
    pid_t pid = 0;
    unsigned long long started = 0;
};

// The process a record's name names; nothing for any other name (a record still being written).
std::optional<RecordedProcess> processOfRecord(const std::string& name) {
    RecordedProcess process;
    const char* end = name.data() + name.size();
    auto [afterPid, pidFailure] = std::from_chars(name.data(), end, process.pid);
    if (pidFailure != std::errc() || afterPid == end || *afterPid != '-') return std::nullopt;
    auto [afterStart, startFailure] = std::from_chars(afterPid + 1, end, process.started);
    if (startFailure != std::errc() || afterStart != end) return std::nullopt;
    return process;
}

// The records in the running programs directory of the machine at `machineRoot` (none when it
// cannot be read: an unreadable record protects nothing, as a program of the host is protected).
std::vector<std::pair<fs::path, RecordedProcess>> runningProgramRecords(const fs::path& machineRoot) {
    std::vector<std::pair<fs::path, RecordedProcess>> records;
    std::error_code failure;
    for (fs::directory_iterator at(runningProgramsOf(machineRoot), failure), end; !failure && at != end;
         at.increment(failure))
        if (auto process = processOfRecord(at->path().filename().string())) records.emplace_back(at->path(), *process);
    return records;
}

// The open files store is written whole, ending with this line, and each change after it is one
// line appended: opening a file and closing it cost a write each, not a new copy of the store.
constexpr std::string_view kJournalMark = "# the opens and closes since the store was last written whole\n";
// Every change reads the whole store: past a few dozen lines of journal (or a journal as long as
// the whole part) it is written whole again, with the handles still open alone.
constexpr std::size_t kLargestJournal = 4096;

// The fields of one line of the store, read left to right as a stream's extractions read them
// (blanks skipped before each, a number ending at its first other character), without a stream:
// every open, close, rename and deletion parses the whole store.
class LineFields {
public:
    explicit LineFields(std::string_view line) : rest_(line) {}

    // The next run of characters other than blanks; empty at the end of the line.
    std::string_view word() {
        skipBlanks();
        std::size_t length = 0;
        while (length < rest_.size() && !isBlank(rest_[length])) ++length;
        const std::string_view found = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return found;
    }

    // False, leaving `value` as it was, when no number of its type in `base` comes next.
    template <class Number>
    bool number(Number& value, int base = 10) {
        skipBlanks();
        Number read{};
        const auto [end, failure] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), read, base);
        if (failure != std::errc()) return false;
        rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
        value = read;
        return true;
    }

    // What follows the character after the last field read: the path of an entry.
    std::string_view afterSeparator() const { return rest_.empty() ? rest_ : rest_.substr(1); }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
    void skipBlanks() {
        while (!rest_.empty() && isBlank(rest_.front())) rest_.remove_prefix(1);
    }

    std::string_view rest_;
};

// Drops the open that a "closed" line names.
void applyClose(LineFields& fields, std::vector<Entry>& entries) {
    pid_t pid = 0;
    unsigned long long started = 0;
    std::uint64_t number = 0;
    if (!fields.number(pid) || !fields.number(started) || !fields.number(number)) return;
    std::erase_if(entries, [&](const Entry& entry) {
        return entry.kind == Kind::Open && entry.pid == pid && entry.started == started && entry.number == number;
    });
}

// The entry an "open" or "image" line records; nothing for the mark or a line of a newer format.
std::optional<Entry> parseEntry(std::string_view kind, LineFields& fields) {
    if (kind != "open" && kind != "image") return std::nullopt;
    Entry entry;
    entry.kind = kind == "open" ? Kind::Open : Kind::Image;
    if (!fields.number(entry.pid) || !fields.number(entry.started) || !fields.number(entry.file.device) ||
        !fields.number(entry.file.inode) || !fields.number(entry.access, 16) || !fields.number(entry.share, 16) ||
        !fields.number(entry.number))
        return std::nullopt;
    entry.path = fields.afterSeparator();
    return entry;
}

// The entries of a store's text, closes applied. A line cut off by a kill is left out by the
// caller (journaledText).
std::vector<Entry> parseEntries(std::string_view text) {
    std::vector<Entry> entries;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        LineFields fields(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::string_view kind = fields.word();
        if (kind == "closed")
            applyClose(fields, entries);
        else if (std::optional<Entry> entry = parseEntry(kind, fields))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

// Fills `store` from `file`; an unreadable file counts as none: what it records protects nothing.
// `forChange`: under the store's lock, kept open for appendJournaledFile.
void readStoreText(const fs::path& file, JournaledFile& store, bool forChange = false) {
    try {
        if (forChange)
            readJournaledFileForChange(file, kJournalMark, {}, store);
        else
            readJournaledFile(file, kJournalMark, {}, store);
    } catch (const std::system_error&) {
        store.found = false;
        store.text.clear();
        store.journal = journaledText(store.text, kJournalMark);
    }
}

std::vector<Entry> readEntries(const fs::path& file) {
    JournaledFile store;
    readStoreText(file, store);
    return parseEntries(store.journal.usable);
}

// The running programs' records as this process read them last, kept until their directory
// changes: every look at a file's sharing (each rename, deletion and write) would otherwise list
// the directory and read each record again. Ended programs stay in it; the readers ask whether
// each one they use still runs.
WatchedValue<std::vector<Entry>> recordedImages;

// The image entries of the running programs' records of the machine at `machineRoot`.
std::vector<Entry> imagesRecorded(const fs::path& machineRoot) {
    return recordedImages.get(runningProgramsOf(machineRoot), "", [&] {
        std::vector<Entry> images;
        for (const auto& [record, process] : runningProgramRecords(machineRoot))
            for (const Entry& entry : readEntries(record))
                if (entry.kind == Kind::Image) images.push_back(entry);
        return images;
    });
}

// The live running programs of the machine at `machineRoot` that are `file`.
// `self`: this process's id.
std::vector<Entry> liveImagesOn(const fs::path& machineRoot, const FileIdentity& file, pid_t self) {
    std::vector<Entry> found;
    for (const Entry& entry : imagesRecorded(machineRoot))
        if (entry.concerns(file) && isAlive(entry, self)) found.push_back(entry);
    return found;
}

// The live entries on `file`, open handles and running programs: a reader needs no lock, since
// the store and the records are written beside and renamed into place.
std::vector<Entry> liveEntriesOn(const FileIdentity& file) {
    auto root = currentRoot();
    if (!root) return {};
    const pid_t self = ::getpid();
    std::vector<Entry> found = liveImagesOn(*root, file, self);
    for (const Entry& entry : readEntries(storeFileOf(*root)))
        if (entry.concerns(file) && isAlive(entry, self)) found.push_back(entry);
    return found;
}

// Runs a file operation of the store; its failures are raised as Win32Failure with the host's error.
template <class Operation>
decltype(auto) storeIo(Operation&& operation) {
    return translatingFailures(std::forward<Operation>(operation), [](const std::system_error& failure) {
        return Win32Failure{platform::win32FromErrno(failure.code().value())};
    });
}

void writeEntry(std::ostream& out, const Entry& entry) {
    out << (entry.kind == Kind::Open ? "open " : "image ") << entry.pid << ' ' << entry.started << ' '
        << entry.file.device << ' ' << entry.file.inode << ' ' << std::hex << entry.access << ' ' << entry.share << ' '
        << std::dec << entry.number << ' ' << entry.path << '\n';
}

std::string lineOf(const Entry& entry) {
    std::ostringstream out;
    writeEntry(out, entry);
    return out.str();
}

void writeEntries(const fs::path& file, const std::vector<Entry>& entries) {
    std::ostringstream out;
    for (const Entry& entry : entries) writeEntry(out, entry);
    out << kJournalMark;
    const std::string text = out.str();
    storeIo([&] { replaceStoreFile(file, text); });
}

// Holds the store's lock file exclusively: one change at a time across the machine's processes.
class StoreLock {
public:
    explicit StoreLock(const fs::path& store)
        : lock_(storeIo([&] {
              return lockMakingDirectory(lockFileOf(store), true, [&] {
                  std::error_code ignored;  // the lock's own failure tells
                  fs::create_directories(store.parent_path(), ignored);
              });
          })) {}

private:
    static fs::path lockFileOf(const fs::path& store) {
        fs::path lockFile = store;
        lockFile += ".lock";
        return lockFile;
    }

    StoreFileLock lock_;
};

// Runs `change` on the live entries of `store` under the lock. `change` answers the line that
// records its change, which is appended while the store's journal takes it; otherwise, or when the
// line is empty, the store is written whole with the entries as `change` left them (the entries of
// ended processes dropped). An exception of `change` leaves the store as it was. `self`: this
// process's id.
template <class Change>
void changeEntriesOf(const fs::path& store, pid_t self, Change&& change) {
    StoreLock lock(store);
    JournaledFile file;
    readStoreText(store, file, true);
    std::vector<Entry> entries;
    for (const Entry& entry : parseEntries(file.journal.usable))
        if (isAlive(entry, self)) entries.push_back(entry);
    const std::string line = change(entries);
    if (!line.empty() && file.found && file.journal.takesAppend(line.size(), kLargestJournal))
        storeIo([&] { appendJournaledFile(store, file, line); });
    else
        writeEntries(store, entries);
}

// changeEntriesOf the store of this process's machine; nothing without a machine.
template <class Change>
void changeEntries(pid_t self, Change&& change) {
    if (auto root = currentRoot()) changeEntriesOf(storeFileOf(*root), self, std::forward<Change>(change));
}

// Removes the records of programs that no longer run: a program whose starter died first was
// never reaped by it, and its record stays behind.
void removeEndedRecords(const fs::path& machineRoot) {
    for (const auto& [record, process] : runningProgramRecords(machineRoot)) {
        if (startTimeOf(process.pid) == process.started) continue;
        std::error_code ignored;  // another process's start may have removed it first
        fs::remove(record, ignored);
    }
}

// True when an open asking `access` is refused by a handle that shares only `share`.
bool refuses(DWORD share, DWORD access) {
    return ((access & kReading) && !(share & FILE_SHARE_READ)) ||
           ((access & kWriting) && !(share & FILE_SHARE_WRITE)) ||
           ((access & kDeleting) && !(share & FILE_SHARE_DELETE));
}

bool collides(const Entry& open, DWORD access, DWORD share) {
    return refuses(open.share, access) || refuses(share, open.access);
}

std::atomic<std::uint64_t> lastNumber{0};

// The path is there for people reading the store; it must stay on its line.
std::string pathForStore(std::string path) {
    for (char& c : path)
        if (c == '\n' || c == '\r') c = '?';
    return path;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const fs::path& hostPath, bool followLinks) {
    struct stat info {};
    int result = followLinks ? ::stat(hostPath.c_str(), &info) : ::lstat(hostPath.c_str(), &info);
    if (result != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::uint64_t recordOpenFile(const FileIdentity& file, const std::wstring& path, DWORD access, DWORD shareMode) {
    auto root = currentRoot();
    if (!(access & (kReading | kWriting | kDeleting)) || !root) return 0;
    const pid_t self = ::getpid();
    if ((access & kWriting) && !liveImagesOn(*root, file, self).empty()) throw Win32Failure{ERROR_SHARING_VIOLATION};
    std::uint64_t number = ++lastNumber;
    changeEntriesOf(storeFileOf(*root), self, [&](std::vector<Entry>& entries) {
        for (const Entry& entry : entries) {
            if (!entry.concerns(file)) continue;
            bool refused = entry.kind == Kind::Image ? (access & kWriting) != 0 : collides(entry, access, shareMode);
            if (refused) throw Win32Failure{ERROR_SHARING_VIOLATION};
        }
        Entry added;
        added.kind = Kind::Open;
        added.pid = self;
        added.started = ownStartTime(self);
        added.file = file;
        added.access = access;
        added.share = shareMode & kShareAll;
        added.number = number;
        added.path = pathForStore(platform::toUtf8(path));
        entries.push_back(added);
        return lineOf(added);
    });
    return number;
}

void forgetOpenFile(std::uint64_t number) noexcept {
    if (number == 0) return;
    try {
        pid_t self = ::getpid();
        changeEntries(self, [&](std::vector<Entry>& entries) {
            const auto ours = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
                return entry.kind == Kind::Open && entry.pid == self && entry.number == number;
            });
            // Gone already (the store was damaged or rewritten by hand): written whole as it is.
            if (ours == entries.end()) return std::string();
            const std::string line = "closed " + std::to_string(ours->pid) + ' ' + std::to_string(ours->started) +
                                     ' ' + std::to_string(ours->number) + '\n';
            entries.erase(ours);
            return line;
        });
    } catch (...) {
        // The entry dies with this process at the latest.
    }
}

namespace {

void refuseUnsharedDeleting(const std::vector<Entry>& entries) {
    for (const Entry& entry : entries)
        if (entry.kind == Kind::Open && !(entry.share & FILE_SHARE_DELETE)) throw Win32Failure{ERROR_SHARING_VIOLATION};
}

}  // namespace

void requireRenamable(const fs::path& hostPath) {
    auto file = fileIdentity(hostPath, false);
    if (!file) return;
    refuseUnsharedDeleting(liveEntriesOn(*file));
}

void requireDeletable(const fs::path& hostPath) {
    auto file = fileIdentity(hostPath, false);
    if (!file) return;
    // One reading of the entries serves both rules, the renaming one first.
    const std::vector<Entry> entries = liveEntriesOn(*file);
    refuseUnsharedDeleting(entries);
    for (const Entry& entry : entries)
        if (entry.kind == Kind::Image) throw Win32Failure{ERROR_ACCESS_DENIED};
}

void requireWritable(const fs::path& hostPath) {
    auto file = fileIdentity(hostPath, true);
    if (!file) return;
    for (const Entry& entry : liveEntriesOn(*file))
        if (entry.kind == Kind::Image || !(entry.share & FILE_SHARE_WRITE)) throw Win32Failure{ERROR_SHARING_VIOLATION};
}

fs::path recordRunningImage(const fs::path& machineRoot, pid_t pid, const fs::path& program) noexcept {
    try {
        auto file = fileIdentity(program, true);
        // A child that has ended already is still recorded: it is not reaped yet, so its record
        // goes when it is, and every reader counts it as ended. A start then changes the same
        // files whether its program was quick or not.
        const std::optional<ProcessStat> child = statOf(pid);
        if (!file || !child) return {};
        fs::create_directories(runningProgramsOf(machineRoot));
        removeEndedRecords(machineRoot);
        Entry added;
        added.kind = Kind::Image;
        added.pid = pid;
        added.started = child->started;
        added.file = *file;
        added.path = pathForStore(program.string());
        std::ostringstream line;
        writeEntry(line, added);
        const fs::path record = runningProgramsOf(machineRoot) / recordName(pid, child->started);
        replaceStoreFile(record, line.str());
        return record;
    } catch (...) {
        // Unrecorded, the program can be deleted while it runs, as on the host.
        return {};
    }
}

void forgetRunningImage(const fs::path& record) noexcept {
    if (record.empty()) return;
    std::error_code ignored;  // gone already when another start found the program ended
    fs::remove(record, ignored);
}

}  // namespace machine
