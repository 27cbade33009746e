/*
 * Describes host files in Windows terms and maps the paths that file calls are given. inspect()
 * gathers everything from stat calls and reports a missing entry as a value, while mappedPath()
 * and requireExisting() throw Win32Failure, so their callers need a guard such as guarded().
 */
#include "platform/machine/host_files.h"

#include <sys/stat.h>

#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace platform {

namespace {

// The 100 ns steps between 1601, where FILETIME starts counting, and 1970, where the host's clock
// does.
constexpr std::uint64_t kFileTimeEpochOffset100ns = 116444736000000000ULL;

FILETIME fileTimeOf(const struct timespec& time) {
    // One second after the start of 1970 gives 10000000 plus the offset, 116444736010000000. A
    // time before 1970 wraps round as unsigned and comes out right once the offset is added.
    std::uint64_t value = static_cast<std::uint64_t>(time.tv_sec) * 10000000ULL +
                          static_cast<std::uint64_t>(time.tv_nsec) / 100 + kFileTimeEpochOffset100ns;
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

}  // namespace

HostEntry inspect(const std::filesystem::path& path) {
    HostEntry entry;
    struct stat linkInfo {};
    // lstat looks at the link itself, which stat would follow unseen. Any failure, not only a
    // missing file, leaves `exists` false.
    if (::lstat(path.c_str(), &linkInfo) != 0) return entry;
    struct stat info = linkInfo;
    entry.isLink = S_ISLNK(linkInfo.st_mode);
    if (entry.isLink && ::stat(path.c_str(), &info) != 0) info = linkInfo;  // a dangling link is a file
    entry.exists = true;
    entry.isDirectory = S_ISDIR(info.st_mode);
    // Looks at the owner's write bit alone, whoever runs the process; for a link that resolves it
    // is the target's bit.
    entry.readOnly = (info.st_mode & S_IWUSR) == 0;
    entry.size = entry.isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
    entry.lastWrite = fileTimeOf(info.st_mtim);
    entry.lastAccess = fileTimeOf(info.st_atim);
    entry.creation = fileTimeOf(info.st_ctim);
    return entry;
}

DWORD attributesOf(const HostEntry& entry) {
    DWORD attributes = entry.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (entry.readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
    if (entry.isLink) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

std::filesystem::path mappedPath(LPCWSTR path) {
    if (path == nullptr || *path == L'\0') throw Win32Failure{ERROR_PATH_NOT_FOUND};
    return machine::hostPath(std::wstring(path));
}

HostEntry requireExisting(const std::filesystem::path& path) {
    HostEntry entry = inspect(path);
    if (!entry.exists) throw Win32Failure{missingPathError(path)};
    return entry;
}

void markProgramRunnable(const std::filesystem::path& host, const std::wstring& name) {
    const std::wstring upper = upperCased(name);
    const auto endsWith = [&](const std::wstring& suffix) {
        // The size check comes first because the subtraction would wrap round for a name shorter
        // than the suffix.
        return upper.size() >= suffix.size() && upper.compare(upper.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (!endsWith(L".EXE") && !endsWith(L".COM") && !endsWith(L".BAT") && !endsWith(L".CMD")) return;
    namespace fs = std::filesystem;
    constexpr fs::perms kRunnable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // A program that has its bits already (every start of an installed one) is left untouched:
    // changing its mode, even to the same one, would write its inode again.
    std::error_code failure;
    const fs::file_status status = fs::status(host, failure);
    // All three execute bits must be there to skip the change: a file with mode 0744 still becomes
    // 0755.
    if (failure || (status.permissions() & kRunnable) == kRunnable) return;
    fs::permissions(host, kRunnable, fs::perm_options::add, failure);
}

}  // namespace platform
