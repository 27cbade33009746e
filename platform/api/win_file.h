// Files, directories and path utilities. Every path goes through the machine's path mapping.
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_base.h"

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400

// 2 when the file is missing, 3 when a directory on the way is missing.
DWORD WINAPI GetFileAttributesW(LPCWSTR path);
BOOL WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes);

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// 183 when it exists, 3 when the parent is missing.
BOOL WINAPI CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
// 145 when not empty, 267 when it is a file.
BOOL WINAPI RemoveDirectoryW(LPCWSTR path);
// 5 for a read-only file or a directory.
BOOL WINAPI DeleteFileW(LPCWSTR path);

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004
#define MOVEFILE_WRITE_THROUGH 0x00000008
BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
// With failIfExists, 80 when the target exists.
BOOL WINAPI CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);

typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// Pattern with "*" and "?" in the last component, matched case-insensitively; "." and ".." are
// listed for a directory. 2 when nothing matches, 3 when the directory is missing.
HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// 18 when there are no more entries.
BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL WINAPI FindClose(HANDLE find);

DWORD WINAPI GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart);
UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);
DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path);
// The running program as a Windows path ("C:\..." for programs inside the machine, or the host path).
typedef void* HMODULE;
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Shell path utilities (buffers of MAX_PATH characters).
BOOL WINAPI PathCanonicalizeW(LPWSTR destination, LPCWSTR source);
// Null when the result would not fit in MAX_PATH characters.
LPWSTR WINAPI PathCombineW(LPWSTR destination, LPCWSTR directory, LPCWSTR file);
BOOL WINAPI PathRemoveFileSpecW(LPWSTR path);
LPWSTR WINAPI PathFindFileNameW(LPCWSTR path);
BOOL WINAPI PathFileExistsW(LPCWSTR path);
BOOL WINAPI PathIsRelativeW(LPCWSTR path);
BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more);
LPWSTR WINAPI PathAddBackslashW(LPWSTR path);
// Cuts `path` down to its root: "C:\", "\\server\share", "\" (also behind "\\?\"), "/" for a
// host path; FALSE, leaving an empty text, when the path has no root (a relative path).
BOOL WINAPI PathStripToRootW(LPWSTR path);

// NOLINTEND(bugprone-reserved-identifier)
