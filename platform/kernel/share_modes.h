// The open files and running programs of every process of the machine, for the share-mode checks
// of the file calls. Open handles are kept in <root>/kernel/open-files, one line each, an open and a
// close each appending a line to it until it is written whole again now and then; each running
// program has a record of its own, <root>/kernel/running-programs/<pid>-<start time>, so that
// starting and ending a program never rewrites a file that others rewrite too (a replaced file is
// waited for until it reaches the disk). Image lines in open-files, as earlier versions wrote them,
// still count. Every entry is keyed by the host file's identity (device and inode), so that a
// handle follows its file through renames as a Windows handle does. Entries of processes that have
// ended are ignored, and dropped when the store is next written whole or the next program starts.
// Without a machine root nothing is recorded and nothing refused.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/api/win_types.h"

namespace machine {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The identity of the entry at `hostPath`: the link itself when `followLinks` is false. Empty when
// there is no such entry.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& hostPath, bool followLinks);

// Records an open of `file` by this process with `access` and `shareMode` and returns its number
// for forgetOpenFile (0 when nothing was recorded: no machine root, or an access without reading,
// writing or deleting, which takes no part in sharing). Raises platform::Win32Failure 32 when
// the open collides with an open handle of a live process or asks to write a running program.
std::uint64_t recordOpenFile(const FileIdentity& file, const std::wstring& path, DWORD access, DWORD shareMode);

// Forgets an open recorded by this process (0 is ignored). Never throws.
void forgetOpenFile(std::uint64_t number) noexcept;

// Raises platform::Win32Failure 32 when a handle open on the entry at `hostPath` (the link itself
// for a link) does not share deleting: the entry may then be neither renamed nor moved.
void requireRenamable(const std::filesystem::path& hostPath);

// requireRenamable, and platform::Win32Failure 5 for a running program: the entry may be neither
// deleted nor replaced.
void requireDeletable(const std::filesystem::path& hostPath);

// Raises platform::Win32Failure 32 when the file at `hostPath` may not be written now: a handle
// open on it does not share writing, or it is a running program.
void requireWritable(const std::filesystem::path& hostPath);

// Records `program` as the running image of the child process `pid` on the machine at
// `machineRoot`, the one the child was started on, and removes the records of programs that no
// longer run. Returns the record for forgetRunningImage; empty when nothing was recorded. Never
// throws: a program that cannot be recorded only loses its protection.
std::filesystem::path recordRunningImage(const std::filesystem::path& machineRoot, pid_t pid,
                                         const std::filesystem::path& program) noexcept;

// Removes a record of recordRunningImage (when its child ended), whatever machine the process has
// meanwhile; an empty path is ignored. Never throws.
void forgetRunningImage(const std::filesystem::path& record) noexcept;

}  // namespace machine
