// An open file of the Windows layer: the handle and the path it was opened with (for messages),
// and the operations that act on a file through a handle or move it.
#pragma once

#include <string>

#include "platform/api/windows.h"
#include "system/handle_owners.h"

class VFile {
public:
    VFile() = default;
    // Closes the handle when one is open; a failure to close is not reported.
    ~VFile() = default;

    VFile(const VFile&) = delete;
    VFile& operator=(const VFile&) = delete;

    // CreateFileW of `path`; a handle already held is closed first. Raises the exception of the
    // code ("Open file '" + path + "'") and then holds no handle.
    void open(const std::wstring& path, DWORD access, DWORD shareMode, DWORD creationDisposition,
              DWORD flagsAndAttributes);

    // SetFileTime on the held handle; a null time stays as it is. Raises the exception of the code
    // ("Set time of file '" + path + "'").
    void setTime(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

    // Closes the handle when one is open. Never throws.
    void close() { handle_.close(); }

    bool isOpen() const { return static_cast<bool>(handle_); }
    // The held handle; INVALID_HANDLE_VALUE when none, as CreateFileW answers.
    HANDLE handle() const { return handle_ ? handle_.get() : INVALID_HANDLE_VALUE; }
    const std::wstring& path() const { return path_; }

    // Opens the existing file `path` for FILE_WRITE_ATTRIBUTES without sharing, sets the given
    // times (null ones stay) and closes it. Raises as open and setTime do.
    static void setFileTime(const std::wstring& path, const FILETIME* creation, const FILETIME* lastAccess,
                            const FILETIME* lastWrite);

    // MoveFileExW with the caller's flags. Raises the exception of the code
    // ("Move file '" + source + "' to '" + target + "'").
    static void moveEx(const std::wstring& source, const std::wstring& target, DWORD flags);
    // Sets the creation, last-access and last-write times of the existing file `path` to now.
    // Raises as setFileTime does.
    static void setFileTimesToNow(const std::wstring& path);
    // Removes `path` (a file, or a directory empty by then) at the next restart of Windows
    // (MoveFileExW with no target and MOVEFILE_DELAY_UNTIL_REBOOT). Raises the exception of the
    // code ("Pending removing " + path).
    static void removeAtRestart(const std::wstring& path);
    // Moves `source` over `target` at the next restart of Windows (MOVEFILE_DELAY_UNTIL_REBOOT with
    // MOVEFILE_REPLACE_EXISTING). Raises the exception of the code ("Pending replacing " + target).
    static void replaceAtRestart(const std::wstring& source, const std::wstring& target);

private:
    KernelHandle handle_;
    std::wstring path_;
};
