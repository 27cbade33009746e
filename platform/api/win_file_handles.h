// Open files: CreateFileW with share modes and dispositions, and the calls on a file handle
// (ReadFile and WriteFile are declared with the pipes in win_process.h). Share modes hold across
// every process of the machine: a file open without FILE_SHARE_DELETE may not be deleted, renamed
// or moved, and a program started by CreateProcessW may not be deleted or overwritten while it
// runs (it may be renamed). Also the per-thread file-system redirection of 32-bit processes.
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_file.h"
#include "platform/api/win_security.h"

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

// Opens or creates a file (a directory only with FILE_FLAG_BACKUP_SEMANTICS). Dispositions:
// CREATE_NEW fails with 80 on an existing file; CREATE_ALWAYS and OPEN_ALWAYS succeed on one with
// the last error 183 (CREATE_ALWAYS empties it); OPEN_EXISTING and TRUNCATE_EXISTING fail with 2
// or 3 on a missing one. Fails with 32 when the access or the share mode collides with a handle
// of any live process of the machine (only opens asking for reading, writing or deleting take
// part) or asks to write a running program; 5 when the access list or the read-only attribute
// refuses the access, or for a directory without FILE_FLAG_BACKUP_SEMANTICS; 87 for an unknown
// disposition. INVALID_HANDLE_VALUE on failure. A new file takes the DACL of `attributes`; when
// that list is protected and lets none of the groups every account belongs to in, the host file
// is its owner's alone (mode 0600) from the start.
HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                          DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);

// The size of the open file. 6 for a handle that is no file.
BOOL WINAPI GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);

// Moves the file pointer from FILE_BEGIN, FILE_CURRENT or FILE_END; `newPosition` may be null.
// 131 for a position before the start, 87 for an unknown method, 6 for a handle that is no file.
BOOL WINAPI SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);

// Writes what the file holds to the disk. 5 for a handle opened without write access.
BOOL WINAPI FlushFileBuffers(HANDLE file);

// The creation, last access and last write times; each pointer may be null.
BOOL WINAPI GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);

// Sets the times given (null ones stay as they are). 5 for a handle opened without
// FILE_WRITE_ATTRIBUTES (or a generic right that includes it).
BOOL WINAPI SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);

// Turns off the redirection of the system directory for the calling thread of a 32-bit process
// on a 64-bit Windows; *oldValue receives what Wow64RevertWow64FsRedirection needs. Fails with 1
// in a process that is not redirected (a native process).
BOOL WINAPI Wow64DisableWow64FsRedirection(PVOID* oldValue);
// Restores the redirection state saved by Wow64DisableWow64FsRedirection. Fails with 1 in a
// process that is not redirected.
BOOL WINAPI Wow64RevertWow64FsRedirection(PVOID oldValue);

// NOLINTEND(bugprone-reserved-identifier)
