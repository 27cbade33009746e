#include "platform/machine/store_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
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

bool readStoreFile(const fs::path& file, std::string& content) {
    platform::HostDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor) {
        if (errno == ENOENT) return false;
        raise(errno, "cannot read " + file.string());
    }
    struct stat status {};
    size_t size = 0;
    if (::fstat(descriptor.get(), &status) == 0 && status.st_size > 0) size = static_cast<size_t>(status.st_size);
    content.resize(size + 1);  // one more: a file that grew is read to its end by the loop below
    size_t length = 0;
    for (;;) {
        if (length == content.size()) content.resize(content.size() * 2);
        const ssize_t count = ::read(descriptor.get(), content.data() + length, content.size() - length);
        if (count == 0) break;
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) raise(errno, "cannot read " + file.string());
        length += static_cast<size_t>(count);
    }
    content.resize(length);
    return true;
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
