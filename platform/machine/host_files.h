// What the file calls need to know of a host file: existence, kind, the read-only bit, size and
// times, in Windows terms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/api/win_file.h"

namespace platform {

struct HostEntry {
    bool exists = false;
    bool isDirectory = false;  // following a symbolic link
    bool isLink = false;
    bool readOnly = false;  // the owner may not write
    std::uint64_t size = 0;
    FILETIME lastWrite{};
    FILETIME lastAccess{};
    FILETIME creation{};  // the host keeps no birth time: the last status change stands in
};

// The entry at `path` (a missing one has exists == false). Never throws.
HostEntry inspect(const std::filesystem::path& path);

// FILE_ATTRIBUTE_* of an existing entry: DIRECTORY, READONLY, REPARSE_POINT for a link, ARCHIVE
// for files; NORMAL when nothing else applies.
DWORD attributesOf(const HostEntry& entry);

// The host path of a Windows path given to a file call; raises Win32Failure 3 for a null or
// empty path and the codes of codeOfCurrentException for the rest.
std::filesystem::path mappedPath(LPCWSTR path);

// Raises Win32Failure with 2 or 3 when `path` does not exist (see missingPathError).
HostEntry requireExisting(const std::filesystem::path& path);

// Windows runs any program file; the host needs the execute bits for one that was downloaded or
// copied under a program's name. Adds them to `host` when `name` ends in .exe, .com, .bat or
// .cmd (any case). Never throws.
void markProgramRunnable(const std::filesystem::path& host, const std::wstring& name);

}  // namespace platform
