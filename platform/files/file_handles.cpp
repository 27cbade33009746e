// Open files as kernel objects: CreateFileW with its dispositions, access checks and share modes,
// and the calls on a file handle. The host keeps no creation time that can be set, so a set (or
// pinned) creation time lives in the file's extended attribute "user.zolvane.creation" and
// travels with the file through renames.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/api/win_file_handles.h"
#include "platform/api/win_process.h"
#include "platform/kernel/share_modes.h"
#include "platform/machine/handles.h"
#include "platform/machine/host_descriptor.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/host_files.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"
#include "platform/security/object_security.h"

namespace fs = std::filesystem;
using platform::Win32Failure;

namespace {

// Holds the FILETIME as a decimal count of 100 ns steps, written by storeCreationTime and read by
// storedCreationTime.
constexpr char kCreationAttribute[] = "user.zolvane.creation";
// The 100 ns steps from the start of 1601, where FILETIME begins, to the start of 1970, where host
// times begin.
constexpr std::int64_t kFileTimeEpochOffset100ns = 116444736000000000LL;
// Either right makes a handle a writing one; FileObject::write tells the two apart.
constexpr DWORD kDataWriting = FILE_WRITE_DATA | FILE_APPEND_DATA;
// CreateFileW takes flags and attributes in one value; this mask picks the attribute bits that are
// stored for a new file.
constexpr DWORD kStoredAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD specificRights(DWORD access) {
    static GENERIC_MAPPING files = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // Turns generic rights into the file rights they stand for, so later checks need only look for
    // specific bits: GENERIC_READ, for one, brings FILE_READ_DATA.
    MapGenericMask(&access, &files);
    return access;
}

std::int64_t fileTimeValue(const FILETIME& time) {
    // The high half is widened before the shift; shifting it as a 32-bit value would lose it. High
    // 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

FILETIME fileTimeOf(std::int64_t value) {
    auto bits = static_cast<std::uint64_t>(value);
    return FILETIME{static_cast<DWORD>(bits & 0xFFFFFFFFu), static_cast<DWORD>(bits >> 32)};
}

FILETIME fileTimeOf(const struct timespec& time) {
    // A FILETIME has no finer step than 100 ns: 1 second and 250 ns after the host epoch add
    // 10000002, and the last 50 ns are dropped.
    return fileTimeOf(static_cast<std::int64_t>(time.tv_sec) * 10000000LL + time.tv_nsec / 100 +
                      kFileTimeEpochOffset100ns);
}

struct timespec timespecOf(const FILETIME& time) {
    std::int64_t sinceEpoch = fileTimeValue(time) - kFileTimeEpochOffset100ns;
    std::int64_t seconds = sinceEpoch / 10000000LL, rest = sinceEpoch % 10000000LL;
    // Division rounds towards zero, but the nanoseconds of a timespec mustn't be negative. One
    // step before 1970 gives seconds 0 and rest -1, which becomes seconds -1 and rest 9999999, or
    // 999999900 ns.
    if (rest < 0) rest += 10000000LL, seconds -= 1;
    return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

// A time the caller leaves alone: no pointer, or zero as Windows takes it.
bool isGiven(const FILETIME* time) {
    return time != nullptr && (time->dwLowDateTime != 0 || time->dwHighDateTime != 0);
}

// An open file or directory. The descriptor may be an O_PATH one when the handle may only touch
// attributes: the /proc link of the descriptor reaches the file for the attribute calls either way.
class FileObject : public machine::KernelObject {
public:
    // `rights` are those the caller asked for. The descriptor can allow more, so read and write
    // test `rights_` instead of relying on the host to refuse.
    FileObject(platform::HostDescriptor descriptor, DWORD rights, std::uint64_t shareEntry)
        : descriptor_(std::move(descriptor)), rights_(rights), shareEntry_(shareEntry) {}
    ~FileObject() override { machine::forgetOpenFile(shareEntry_); }  // the descriptor closes after
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    BOOL read(void* buffer, DWORD size, DWORD* done) override {
        // Cleared first, so that a refused or failed read reports no bytes.
        if (done) *done = 0;
        if (!(rights_ & FILE_READ_DATA)) return platform::fail(FALSE, ERROR_ACCESS_DENIED);
        ssize_t got;
        // A signal that arrives before any data isn't an error for the caller, so the read is
        // started again.
        while ((got = ::read(descriptor_.get(), buffer, size)) < 0 && errno == EINTR) {}
        if (got < 0) return platform::fail(FALSE, platform::win32FromErrno(errno));
        if (done) *done = static_cast<DWORD>(got);
        return TRUE;  // at the end of the file: success with nothing read
    }

    BOOL write(const void* buffer, DWORD size, DWORD* done) override {
        if (done) *done = 0;
        if (!(rights_ & kDataWriting)) return platform::fail(FALSE, ERROR_ACCESS_DENIED);
        // FILE_APPEND_DATA without FILE_WRITE_DATA may not overwrite, so the position is moved to
        // the end before each write, wherever SetFilePointerEx left it.
        if (!(rights_ & FILE_WRITE_DATA)) ::lseek(descriptor_.get(), 0, SEEK_END);  // append only
        size_t written = 0;
        const bool complete = platform::writeAll(descriptor_.get(), buffer, size, &written);
        // Passed on before the check for failure, so a write that broke off still tells how far it
        // got.
        if (done) *done = static_cast<DWORD>(written);
        if (!complete) return platform::fail(FALSE, platform::win32FromErrno(errno));
        return TRUE;
    }

    int descriptor() const { return descriptor_.get(); }
    // Asks for every given right, holdsAny for at least one. An append-only handle fails
    // holds(kDataWriting) but passes holdsAny(kDataWriting).
    bool holds(DWORD rights) const { return (rights_ & rights) == rights; }
    bool holdsAny(DWORD rights) const { return (rights_ & rights) != 0; }
    // Good only while this object keeps the descriptor open: afterwards the number may belong to
    // another file. It leads to the open file even after a rename.
    std::string linkPath() const { return "/proc/self/fd/" + std::to_string(descriptor_.get()); }

private:
    platform::HostDescriptor descriptor_;
    DWORD rights_;
    std::uint64_t shareEntry_;
};

// The shared pointer keeps the object and its descriptor alive during the call, even if the handle
// is closed meanwhile.
std::shared_ptr<FileObject> requireFile(HANDLE handle) {
    auto file = machine::objectAs<FileObject>(handle);
    if (!file) throw Win32Failure{ERROR_INVALID_HANDLE};
    return file;
}

// Give it the host call's result directly, since another call in between could change errno.
void throwIfHostFailed(int result) {
    if (result != 0) throw Win32Failure{platform::win32FromErrno(errno)};
}

struct stat statusOf(const FileObject& file) {
    struct stat info {};
    throwIfHostFailed(::fstat(file.descriptor(), &info));
    return info;
}

std::optional<FILETIME> storedCreationTime(const std::string& path) {
    char text[32] = {};
    // A 64-bit value takes at most 20 characters, so a longer attribute can't be a valid time; the
    // host then reports an error and it counts as not stored.
    ssize_t size = ::getxattr(path.c_str(), kCreationAttribute, text, sizeof text - 1);
    if (size <= 0) return std::nullopt;
    try {
        // Text that is no number or is out of range makes stoll throw, and the file is treated as
        // having no stored time.
        return fileTimeOf(std::stoll(std::string(text, static_cast<size_t>(size))));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// False when the host file system keeps no extended attributes.
bool storeCreationTime(const std::string& path, const FILETIME& time) {
    std::string text = std::to_string(fileTimeValue(time));
    return ::setxattr(path.c_str(), kCreationAttribute, text.data(), text.size(), 0) == 0;
}

FILETIME creationTimeOf(const FileObject& file) {
    // The fallback is worked out even when a time is stored, so a failing fstat throws in either
    // case.
    return storedCreationTime(file.linkPath()).value_or(fileTimeOf(statusOf(file).st_ctim));
}

// The host descriptor for the rights: read-write for writing handles, read-only otherwise, and
// a path descriptor for a handle that only touches attributes of a file it may not read.
int openHostFile(const fs::path& host, DWORD rights, bool directory, int extraFlags, mode_t mode = 0666) {
    int flags = O_CLOEXEC | extraFlags | (directory ? O_DIRECTORY : 0);
    bool writing = (rights & kDataWriting) != 0;
    // Writing handles are opened for reading as well where the host allows it. `mode` matters only
    // when `extraFlags` has O_CREAT.
    int descriptor = ::open(host.c_str(), flags | (writing ? O_RDWR : O_RDONLY), mode);
    // A file may grant this user writing but not reading; write-only access is then enough to go
    // on.
    if (descriptor < 0 && writing && errno == EACCES) descriptor = ::open(host.c_str(), flags | O_WRONLY, mode);
    // Tried only when the handle has no right to the data: an O_PATH descriptor can't read or
    // write, but the attribute calls reach the file through its /proc link.
    if (descriptor < 0 && !writing && !(rights & FILE_READ_DATA) && errno == EACCES)
        descriptor = ::open(host.c_str(), flags | O_PATH);
    if (descriptor < 0) throw Win32Failure{platform::win32FromErrno(errno)};
    return descriptor;
}

HANDLE registerFile(platform::HostDescriptor& descriptor, DWORD rights, const std::wstring& path, DWORD shareMode) {
    struct stat info {};
    throwIfHostFailed(::fstat(descriptor.get(), &info));
    // Device and inode name the file itself, so hard links with different paths count as one file.
    machine::FileIdentity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    // Comes before the descriptor is moved: if this throws, the caller's HostDescriptor still owns
    // it and closes it.
    std::uint64_t entry = machine::recordOpenFile(identity, path, rights, shareMode);
    return machine::registerHandle(std::make_shared<FileObject>(std::move(descriptor), rights, entry));
}

HANDLE createFile(const std::wstring& path, const fs::path& host, DWORD rights, DWORD shareMode,
                  LPSECURITY_ATTRIBUTES attributes, DWORD flags) {
    // Made the owner's alone from the first moment, so no other host user can hold it open.
    const mode_t mode = machine::admitsOnlyItsList(attributes) ? 0600 : 0666;
    platform::HostDescriptor descriptor;
    try {
        // O_EXCL makes the call fail if the name has appeared since it was inspected, so a file
        // made by someone else is not taken for a new one. The added write right affects the
        // descriptor only.
        descriptor.reset(openHostFile(host, rights | FILE_WRITE_DATA, false, O_CREAT | O_EXCL, mode));
    } catch (const Win32Failure&) {
        // Told only when the creation failed: a name in a directory that is not there is not found.
        if (!platform::inspect(host.parent_path()).isDirectory) throw Win32Failure{ERROR_PATH_NOT_FOUND};
        throw;
    }
    machine::recordNewObject(path, attributes);
    if (flags & kStoredAttributeBits) {
        machine::storeAttributes(path, flags & kStoredAttributeBits);
        if (flags & FILE_ATTRIBUTE_READONLY) ::fchmod(descriptor.get(), 0444);  // this handle still writes
    }
    // Registered with the rights asked for: a new file opened for reading alone refuses writes
    // though its descriptor would take them.
    HANDLE handle = registerFile(descriptor, rights, path, shareMode);
    // OPEN_ALWAYS and CREATE_ALWAYS callers learn from the last error whether the file is new; an
    // earlier code mustn't linger.
    SetLastError(ERROR_SUCCESS);
    return handle;
}

HANDLE openExisting(const std::wstring& path, const fs::path& host, const platform::HostEntry& entry, DWORD rights,
                    DWORD shareMode, DWORD disposition, DWORD flags) {
    if (disposition == CREATE_NEW) throw Win32Failure{ERROR_FILE_EXISTS};
    bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    // A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS, and has no content to
    // truncate.
    if (entry.isDirectory && (truncate || !(flags & FILE_FLAG_BACKUP_SEMANTICS)))
        throw Win32Failure{ERROR_ACCESS_DENIED};
    // Emptying a file needs write access even if the handle won't have it: CREATE_ALWAYS with
    // GENERIC_READ is checked and opened for writing, yet registered for reading only.
    DWORD needed = rights | (truncate ? FILE_WRITE_DATA : 0);
    // Either the host's mode or the stored attribute is enough to make the file read-only.
    bool readOnly = entry.readOnly || (machine::storedAttributes(path, 0) & FILE_ATTRIBUTE_READONLY);
    if (readOnly && !entry.isDirectory && (needed & (kDataWriting | DELETE))) throw Win32Failure{ERROR_ACCESS_DENIED};
    machine::requireAccess(path, needed);
    platform::HostDescriptor descriptor(openHostFile(host, needed, entry.isDirectory, 0));
    HANDLE handle = registerFile(descriptor, rights, path, shareMode);
    // Truncated only after registerFile has succeeded, so an open that is refused there leaves the
    // content whole.
    if (truncate && ::ftruncate(machine::objectAs<FileObject>(handle)->descriptor(), 0) != 0) {
        // Taken before CloseHandle, whose own host calls could change errno.
        DWORD code = platform::win32FromErrno(errno);
        CloseHandle(handle);
        throw Win32Failure{code};
    }
    // Tells callers of these two dispositions that the file was there already; createFile sets
    // ERROR_SUCCESS for a new one.
    SetLastError(disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return platform::fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
    return platform::guarded<HANDLE>(INVALID_HANDLE_VALUE, [&] {
        fs::path host = platform::mappedPath(path);
        platform::HostEntry entry = platform::inspect(host);
        DWORD rights = specificRights(access);
        if (entry.exists) return openExisting(path, host, entry, rights, shareMode, disposition, flagsAndAttributes);
        // These two never create a file; the other three go on to createFile when the name is
        // free.
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
            throw Win32Failure{platform::missingPathError(host)};
        return createFile(path, host, rights, shareMode, attributes, flagsAndAttributes);
    });
}

BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    return platform::guarded<BOOL>(FALSE, [&] {
        auto object = requireFile(file);
        if (size == nullptr) throw Win32Failure{ERROR_INVALID_PARAMETER};
        size->QuadPart = static_cast<LONGLONG>(statusOf(*object).st_size);
        return TRUE;
    });
}

BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    return platform::guarded<BOOL>(FALSE, [&] {
        auto object = requireFile(file);
        // Indexed by `method`: FILE_BEGIN, FILE_CURRENT and FILE_END are 0, 1 and 2. The range
        // check below has to come before its use.
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (method > FILE_END) throw Win32Failure{ERROR_INVALID_PARAMETER};
        off_t current = ::lseek(object->descriptor(), 0, SEEK_CUR);
        off_t base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? current : statusOf(*object).st_size;
        // Checked here to give the Windows code: in a file of 100 bytes, -120 from FILE_END would
        // land at -20. A position beyond the end is allowed.
        if (base + distance.QuadPart < 0) throw Win32Failure{ERROR_NEGATIVE_SEEK};
        off_t moved = ::lseek(object->descriptor(), distance.QuadPart, whence[method]);
        if (moved < 0) throw Win32Failure{platform::win32FromErrno(errno)};
        if (newPosition) newPosition->QuadPart = moved;
        return TRUE;
    });
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
    return platform::guarded<BOOL>(FALSE, [&] {
        auto object = requireFile(file);
        // Either writing right will do, so an append-only handle can flush too.
        if (!object->holdsAny(kDataWriting)) throw Win32Failure{ERROR_ACCESS_DENIED};
        throwIfHostFailed(::fsync(object->descriptor()));
        return TRUE;
    });
}

BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
    return platform::guarded<BOOL>(FALSE, [&] {
        auto object = requireFile(file);
        struct stat info = statusOf(*object);
        if (creation) *creation = creationTimeOf(*object);
        if (lastAccess) *lastAccess = fileTimeOf(info.st_atim);
        if (lastWrite) *lastWrite = fileTimeOf(info.st_mtim);
        return TRUE;
    });
}

BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    return platform::guarded<BOOL>(FALSE, [&] {
        auto object = requireFile(file);
        if (!object->holds(FILE_WRITE_ATTRIBUTES)) throw Win32Failure{ERROR_ACCESS_DENIED};
        std::string link = object->linkPath();
        // Changing the other times moves the host's status-change time, which stands in for the
        // creation time until one is stored: pin it first so that it stays as it was.
        FILETIME created = isGiven(creation) ? *creation : creationTimeOf(*object);
        // A stored time is replaced only when the caller gives a new one; otherwise a first change
        // of the other times stores the present one.
        if (isGiven(creation) || !storedCreationTime(link)) storeCreationTime(link, created);
        // UTIME_OMIT leaves a time as it is, so one that wasn't given isn't touched.
        struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (isGiven(lastAccess)) times[0] = timespecOf(*lastAccess);
        if (isGiven(lastWrite)) times[1] = timespecOf(*lastWrite);
        // No flag against following links: the /proc link must be followed to reach the file.
        // Going by path also serves O_PATH descriptors.
        throwIfHostFailed(::utimensat(AT_FDCWD, link.c_str(), times, 0));
        return TRUE;
    });
}
