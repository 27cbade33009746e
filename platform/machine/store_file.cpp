#include "platform/machine/store_file.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "platform/machine/host_descriptor.h"
#include "platform/machine/wide_text.h"

namespace machine {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void raise(int errorNumber, const std::string& what) {
    throw std::system_error(errorNumber, std::generic_category(), what);
}

// A name beside `file` that no other writer uses: the process id tells processes apart, the
// counter the threads of one process.
fs::path temporaryBeside(const fs::path& file) {
    static std::atomic<unsigned long> counter{0};
    fs::path temporary = file;
    temporary += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
    return temporary;
}

// The process that wrote the temporary file `name` ("<file>.tmp.<process>.<count>"); 0 when the
// name is no such file's.
pid_t writerOfTemporary(const std::string& name) {
    const std::size_t mark = name.rfind(".tmp.");
    if (mark == std::string::npos) return 0;
    const std::size_t digits = mark + 5, dot = name.find('.', digits);
    if (dot == std::string::npos || dot == digits || dot + 1 == name.size()) return 0;
    pid_t process = 0;
    for (std::size_t at = digits; at < dot; ++at) {
        if (name[at] < '0' || name[at] > '9' || process > 99999999) return 0;
        process = process * 10 + (name[at] - '0');
    }
    for (std::size_t at = dot + 1; at < name.size(); ++at)
        if (name[at] < '0' || name[at] > '9') return 0;
    return process;
}

// A writer killed between writing its temporary file and renaming it leaves the file for good.
// The first change this process makes in a store's directory removes those of writers that are
// gone; a live writer's (this process's included) is never touched. Failures leave the files.
void removeTemporariesOfGoneWriters(const fs::path& directory) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (!swept.insert(directory.string()).second) return;
    }
    std::error_code failure;
    for (fs::directory_iterator entry(directory, failure), end; !failure && entry != end; entry.increment(failure)) {
        const pid_t writer = writerOfTemporary(entry->path().filename().string());
        if (writer <= 0 || writer == ::getpid()) continue;
        if (::kill(writer, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove(entry->path(), ignored);
    }
}

}  // namespace

StoreFileLock::StoreFileLock(const fs::path& lockFile, bool exclusive) {
    platform::HostDescriptor descriptor(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!descriptor) raise(errno, "cannot open " + lockFile.string());
    int result;
    do {
        result = ::flock(descriptor.get(), exclusive ? LOCK_EX : LOCK_SH);
    } while (result != 0 && errno == EINTR);
    if (result != 0) raise(errno, "cannot lock " + lockFile.string());
    descriptor_ = std::move(descriptor);
}

StoreFileLock::~StoreFileLock() = default;

namespace {

// Reads the whole of the open `file` into `content`, sized by `status` (its fstat, zeroed when that failed).
void readOpenedFile(const platform::HostDescriptor& descriptor, const struct stat& status, const fs::path& file,
                    std::string& content) {
    const size_t size = status.st_size > 0 ? static_cast<size_t>(status.st_size) : 0;
    content.resize(size + 1);  // one more: a file that grew is read to its end by the loop below
    size_t length = 0;
    for (;;) {
        if (length == content.size()) content.resize(content.size() * 2);
        const size_t wanted = content.size() - length;
        const ssize_t count = ::read(descriptor.get(), content.data() + length, wanted);
        if (count == 0) break;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) raise(errno, "cannot read " + file.string());
        length += static_cast<size_t>(count);
        // All the file held at its status, and nothing more when more was asked for: a read of one
        // more call could only find what was appended since, which a read a moment earlier would
        // not have seen either.
        if (S_ISREG(status.st_mode) && length == size && static_cast<size_t>(count) < wanted) break;
    }
    content.resize(length);
}

}  // namespace

void makeStoreDirectory(const fs::path& directory) {
    std::error_code failure;
    fs::create_directories(directory, failure);
    if (failure) raise(failure.value(), "cannot create " + directory.string());
}

bool readStoreFile(const fs::path& file, std::string& content) {
    OpenedStoreFile opened;  // closed again on the way out
    return opened.read(file, content);
}

bool OpenedStoreFile::read(const fs::path& file, std::string& content) {
    descriptor_.reset();
    platform::HostDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor) {
        if (errno == ENOENT) return false;
        raise(errno, "cannot read " + file.string());
    }
    struct stat status {};
    const bool known = ::fstat(descriptor.get(), &status) == 0;
    if (!known) status = {};
    readOpenedFile(descriptor, status, file, content);
    if (known) {  // without its identity the file could not be told from a replacement
        device_ = status.st_dev;
        inode_ = status.st_ino;
        descriptor_ = std::move(descriptor);
    }
    return true;
}

bool OpenedStoreFile::holds(const fs::path& file, std::string_view text) const {
    if (!descriptor_) return false;
    // The name first: a replacement renamed into place after this stat leaves the file held as
    // it was, so the bytes read below are still what the store held at the stat.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || status.st_dev != device_ || status.st_ino != inode_ ||
        static_cast<unsigned long long>(status.st_size) != text.size())
        return false;
    // One byte more than expected, so that bytes appended since show; a short read, which a
    // regular file gives only at its end, is taken as a doubt rather than read on.
    scratch_.resize(text.size() + 1);
    ssize_t count;
    do {
        count = ::pread(descriptor_.get(), scratch_.data(), scratch_.size(), 0);
    } while (count < 0 && errno == EINTR);
    return count >= 0 && static_cast<size_t>(count) == text.size() &&
           std::string_view(scratch_.data(), text.size()) == text;
}

void replaceStoreFile(const fs::path& file, std::string_view content) {
    const fs::path temporary = temporaryBeside(file);
    {
        platform::HostDescriptor descriptor(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!descriptor) raise(errno, "cannot write " + temporary.string());
        if (!platform::writeAll(descriptor.get(), content.data(), content.size()) || descriptor.close() != 0) {
            const int reason = errno;
            std::error_code ignored;
            fs::remove(temporary, ignored);
            raise(reason, "cannot write " + temporary.string());
        }
    }
    std::error_code failure;
    fs::rename(temporary, file, failure);
    if (failure) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        raise(failure.value(), "cannot replace " + file.string());
    }
    removeTemporariesOfGoneWriters(file.parent_path());
}

namespace {

// Appends `content` to the file open as `descriptor` for appending, `size` bytes long.
void appendToOpened(const platform::HostDescriptor& descriptor, off_t size, const fs::path& file,
                    std::string_view content) {
    if (!platform::writeAll(descriptor.get(), content.data(), content.size())) {
        const int reason = errno;
        // Under the store's exclusive lock nobody else appends: the file ends where it began.
        [[maybe_unused]] const int ignored = ::ftruncate(descriptor.get(), size);
        raise(reason, "cannot append to " + file.string());
    }
    removeTemporariesOfGoneWriters(file.parent_path());
}

}  // namespace

void appendStoreFile(const fs::path& file, std::string_view content) {
    platform::HostDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    if (!descriptor) raise(errno, "cannot append to " + file.string());
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) raise(errno, "cannot append to " + file.string());
    appendToOpened(descriptor, status.st_size, file, content);
}

namespace {

// Where the last line `line` (with its line break) starts in `text` at or after `from`; npos when
// there is none.
// Goes back line by line: memrchr finds each line's start far sooner than rfind compares the
// line at every byte of a long journal.
size_t lastLine(std::string_view text, std::string_view line, size_t from) {
    for (size_t end = text.size();;) {
        const void* lineBreak = end > 0 ? ::memrchr(text.data(), '\n', end) : nullptr;
        const size_t start = lineBreak ? static_cast<size_t>(static_cast<const char*>(lineBreak) - text.data()) + 1 : 0;
        if (start < from) return std::string_view::npos;
        if (text.substr(start).starts_with(line)) return start;
        if (start == 0) return std::string_view::npos;
        end = start - 1;
    }
}

}  // namespace

JournaledText journaledText(std::string_view text, std::string_view mark, std::string_view changeEnd) {
    JournaledText journaled;
    journaled.usable = text;
    const size_t at = lastLine(text, mark, 0);
    if (at == std::string_view::npos) return journaled;
    journaled.hasMark = true;
    journaled.wholeBytes = at + mark.size();
    journaled.journalBytes = text.size() - journaled.wholeBytes;
    size_t usable = text.size();
    if (!changeEnd.empty()) {
        const size_t end = lastLine(text, changeEnd, journaled.wholeBytes);
        usable = end == std::string_view::npos ? journaled.wholeBytes : end + changeEnd.size();
    } else if (journaled.journalBytes > 0 && text.back() != '\n') {
        usable = std::max(text.rfind('\n') + 1, journaled.wholeBytes);
    }
    journaled.usable = text.substr(0, usable);
    journaled.cutOff = usable < text.size();
    return journaled;
}

bool JournaledText::takesAppend(size_t more, size_t smallestJournal) const {
    return hasMark && !cutOff && journalBytes + more <= std::max(wholeBytes, smallestJournal);
}

void readJournaledFile(const std::filesystem::path& path, std::string_view mark, std::string_view changeEnd,
                       JournaledFile& file) {
    file.found = readStoreFile(path, file.text);
    if (!file.found) file.text.clear();
    file.journal = journaledText(file.text, mark, changeEnd);
}

void readJournaledFileForChange(const std::filesystem::path& path, std::string_view mark, std::string_view changeEnd,
                                JournaledFile& file) {
    file.forAppending.reset();
    platform::HostDescriptor descriptor(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    struct stat status {};
    // Missing, read-only or anything else: the plain read tells (and raises) as it always did.
    if (!descriptor || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        readJournaledFile(path, mark, changeEnd, file);
        return;
    }
    readOpenedFile(descriptor, status, path, file.text);
    file.found = true;
    file.journal = journaledText(file.text, mark, changeEnd);
    file.forAppending = std::move(descriptor);
}

void appendJournaledFile(const std::filesystem::path& path, const JournaledFile& file, std::string_view content) {
    if (!file.forAppending) {
        appendStoreFile(path, content);
        return;
    }
    // The lock it was read under keeps every other writer out: the file is still what was read.
    appendToOpened(file.forAppending, static_cast<off_t>(file.text.size()), path, content);
}

std::string escapeStoreText(const std::wstring& text) {
    std::string out;
    for (char c : platform::toUtf8(text)) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::wstring unescapeStoreText(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char next = line[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return platform::fromUtf8(out);
}

namespace {

struct DamageNote {
    std::mutex guard;
    std::string text;
};

DamageNote& damageNote() {
    static auto* note = new DamageNote;  // read by error texts during static destruction
    return *note;
}

}  // namespace

void noteDamagedStore(const std::string& description) {
    DamageNote& note = damageNote();
    std::lock_guard lock(note.guard);
    note.text = description;
}

std::string damagedStoreNote() {
    DamageNote& note = damageNote();
    std::lock_guard lock(note.guard);
    return note.text;
}

}  // namespace machine
