// The Windows layer's file-system operations on wide paths: attributes, copying and renaming,
// new GUIDs for file names, and the temporary directory. Paths may carry the "\\?\" prefix; it
// reaches the system unchanged. Failures raise through throwOsError (system/vexception.h).
#pragma once

#include <string>

#include "platform/api/windows.h"

// GetFileAttributesW. Raises the exception of the code ("GetFileAttributes(" + path + ")").
DWORD getFileAttributes(const std::wstring& path);

// True when `path` names a link or junction itself (a reparse point); false for anything else,
// a missing path included. Never raises.
bool isLinkOrJunction(const std::wstring& path);

// SetFileAttributesW. Raises the exception of the code ("SetFileAttributes(" + path + ")").
void setFileAttributes(const std::wstring& path, DWORD attributes);

// CopyFileW. Raises the exception of the code ("copy file " + source + " to " + target); with
// `failIfExists` an existing target is such a failure and stays as it was.
void copyFile(const std::wstring& source, const std::wstring& target, bool failIfExists);

// MoveFileW: a rename on the same volume that replaces nothing. Raises the exception of the code
// ("rename file " + source + " to " + target).
void renameFile(const std::wstring& source, const std::wstring& target);

// A new GUID as lower-case hexadecimal groups joined by hyphens, without braces: random
// (UuidCreate) or time-based (UuidCreateSequential). Raises through throwWin32Error
// ("Unable to create GUID") with the RPC status.
std::wstring createGuidString(bool random);

// The temporary directory as GetTempPathW gives it, with its trailing backslash. A missing one is
// created with its parents, open to Administrators and LocalSystem only (full control, inherited
// by everything below, nothing inherited from above). Raises the exception of the code
// ("GetTempPath") or of the directory creation.
std::wstring tempPath();
