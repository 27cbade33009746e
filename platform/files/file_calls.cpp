// Files and directories: the Windows calls over the mapped host paths, with the codes Windows gives.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "platform/kernel/share_modes.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/host_files.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"
#include "platform/security/object_security.h"

namespace fs = std::filesystem;
using platform::guarded;
using platform::HostEntry;
using platform::Win32Failure;

namespace {

void throwIfHostFailed(int result) {
    if (result != 0) throw Win32Failure{platform::win32FromErrno(errno)};
}

// 3 unless the directory that would hold `path` exists.
void requireParentDirectory(const fs::path& path) {
    if (!platform::inspect(path.parent_path()).isDirectory) throw Win32Failure{ERROR_PATH_NOT_FOUND};
}

// The host path for a new name of the existing entry `source`, with what is there and whether it
// is `source` itself: when `target` names the entry itself in another case, the last component is
// taken as given so that the rename changes the case. Only a name that is there can be the entry.
struct RenameTarget {
    fs::path path;
    HostEntry entry;
    bool isSource = false;
};

RenameTarget renameTarget(const fs::path& source, LPCWSTR target) {
    RenameTarget found{platform::mappedPath(target), {}, false};
    found.entry = platform::inspect(found.path);
    std::error_code error;
    found.isSource = found.entry.exists && fs::equivalent(source, found.path, error);
    if (!found.isSource) return found;
    auto full = platform::fullPath(target);
    if (full.isRoot()) return found;
    found.path = found.path.parent_path() / platform::toUtf8(full.components.back());
    found.entry = platform::inspect(found.path);
    found.isSource = found.entry.exists && fs::equivalent(source, found.path, error);
    return found;
}

// A move that waits for the next start of the machine, kept where the start-up would find it.
// One line per operation, carried out in order at the next restart ("zolvane-machine reboot"):
// the source, a tab and the target, which is empty for a removal and starts with "!" when it may
// be replaced, as Windows keeps its pending renames.
BOOL recordDelayedMove(LPCWSTR existing, LPCWSTR target, DWORD flags) {
    std::string targetText;
    if (target != nullptr && *target != L'\0') {
        if (flags & MOVEFILE_REPLACE_EXISTING) targetText = "!";
        targetText += platform::toUtf8(platform::fullPath(target).text());
    }
    auto line = platform::toUtf8(platform::fullPath(existing).text()) + "\t" + targetText + "\n";
    std::ofstream(machine::root() / "kernel" / "pending-file-renames", std::ios::app | std::ios::binary) << line;
    return TRUE;
}

// Copies through a temporary file beside the target, so that a reader sees the old or the new file.
void copyContent(const fs::path& source, const fs::path& target) {
    fs::path temporary = target;
    temporary += ".copy." + std::to_string(::getpid());
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing);
    fs::permissions(temporary, fs::status(source).permissions());
    fs::last_write_time(temporary, fs::last_write_time(source));
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        throw Win32Failure{platform::win32FromErrno(error.value())};
    }
}

// The moved object keeps its owner, access list and attributes under its new name.
BOOL moveObjectSecurity(LPCWSTR existing, LPCWSTR target) {
    machine::moveObjectSecurity(existing, target);
    return TRUE;
}

}  // namespace

DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
    return guarded<DWORD>(INVALID_FILE_ATTRIBUTES, [&] {
        const fs::path host = platform::mappedPath(path);
        const HostEntry entry = platform::inspect(host);
        // Most callers ask whether a path exists: a missing one fails without an exception.
        if (!entry.exists) return platform::fail(INVALID_FILE_ATTRIBUTES, platform::missingPathError(host));
        return machine::storedAttributes(path, platform::attributesOf(entry));
    });
}

BOOL WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes) {
    return guarded<BOOL>(FALSE, [&] {
        fs::path host = platform::mappedPath(path);
        HostEntry entry = platform::requireExisting(host);
        machine::requireAccess(path, FILE_WRITE_ATTRIBUTES);
        machine::storeAttributes(path, attributes);
        // Read-only means nothing for a directory's content, and a link's bits are its own: the
        // host mode of its target stays as it is.
        if (entry.isDirectory || entry.isLink) return TRUE;
        struct stat info {};
        throwIfHostFailed(::stat(host.c_str(), &info));
        mode_t mode = info.st_mode & 07777;
        mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
        throwIfHostFailed(::chmod(host.c_str(), mode));
        return TRUE;
    });
}

BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes) {
    return guarded<BOOL>(FALSE, [&] {
        fs::path host = platform::mappedPath(path);
        if (platform::inspect(host).exists) throw Win32Failure{ERROR_ALREADY_EXISTS};
        requireParentDirectory(host);
        throwIfHostFailed(::mkdir(host.c_str(), 0777));
        machine::recordNewObject(path, attributes);
        return TRUE;
    });
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR path) {
    return guarded<BOOL>(FALSE, [&] {
        fs::path host = platform::mappedPath(path);
        HostEntry entry = platform::requireExisting(host);
        if (!entry.isDirectory) throw Win32Failure{ERROR_DIRECTORY};
        machine::requireDeleteAccess(path);
        machine::requireDeletable(host);
        throwIfHostFailed(entry.isLink ? ::unlink(host.c_str()) : ::rmdir(host.c_str()));
        machine::forgetObjectSecurity(path);
        return TRUE;
    });
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
    return guarded<BOOL>(FALSE, [&] {
        fs::path host = platform::mappedPath(path);
        HostEntry entry = platform::requireExisting(host);
        // A link is removed by its own attributes: its target's read-only bit does not protect it.
        if (!entry.isLink && (entry.isDirectory || entry.readOnly)) throw Win32Failure{ERROR_ACCESS_DENIED};
        machine::requireDeleteAccess(path);
        machine::requireDeletable(host);
        throwIfHostFailed(::unlink(host.c_str()));
        machine::forgetObjectSecurity(path);
        return TRUE;
    });
}

BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
    return guarded<BOOL>(FALSE, [&] {
        fs::path source = platform::mappedPath(existing);
        HostEntry sourceEntry = platform::requireExisting(source);
        if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return recordDelayedMove(existing, target, flags);
        if (target == nullptr) throw Win32Failure{ERROR_INVALID_PARAMETER};
        const RenameTarget renamed = renameTarget(source, target);
        const fs::path& destination = renamed.path;
        const HostEntry& targetEntry = renamed.entry;
        const bool sameEntry = renamed.isSource;
        if (targetEntry.exists && !sameEntry) {
            if (!(flags & MOVEFILE_REPLACE_EXISTING)) throw Win32Failure{ERROR_ALREADY_EXISTS};
            if (targetEntry.isDirectory || sourceEntry.isDirectory || targetEntry.readOnly)
                throw Win32Failure{ERROR_ACCESS_DENIED};
            machine::requireDeleteAccess(target);
            machine::requireDeletable(destination);
        }
        if (!targetEntry.exists) requireParentDirectory(destination);  // an entry that is there has its directory
        machine::requireDeleteAccess(existing);
        machine::requireRenamable(source);
        if (::rename(source.c_str(), destination.c_str()) == 0) return moveObjectSecurity(existing, target);
        if (errno != EXDEV) throw Win32Failure{platform::win32FromErrno(errno)};
        // Another file system: only files can go, and only as a copy when the caller allows it.
        if (!(flags & MOVEFILE_COPY_ALLOWED) || sourceEntry.isDirectory) throw Win32Failure{ERROR_NOT_SAME_DEVICE};
        copyContent(source, destination);
        throwIfHostFailed(::unlink(source.c_str()));
        return moveObjectSecurity(existing, target);
    });
}

BOOL WINAPI CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
    return guarded<BOOL>(FALSE, [&] {
        fs::path source = platform::mappedPath(existing);
        HostEntry sourceEntry = platform::requireExisting(source);
        if (sourceEntry.isDirectory) throw Win32Failure{ERROR_ACCESS_DENIED};
        fs::path destination = platform::mappedPath(target);
        HostEntry targetEntry = platform::inspect(destination);
        if (targetEntry.exists) {
            std::error_code error;
            if (failIfExists) throw Win32Failure{ERROR_FILE_EXISTS};
            if (fs::equivalent(source, destination, error)) throw Win32Failure{ERROR_SHARING_VIOLATION};
            if (targetEntry.isDirectory || targetEntry.readOnly) throw Win32Failure{ERROR_ACCESS_DENIED};
            machine::requireWritable(destination);
        }
        requireParentDirectory(destination);
        copyContent(source, destination);
        platform::markProgramRunnable(destination, target);
        return TRUE;
    });
}
