// The security of files and directories of the emulated machine, for the file calls: stored
// attributes, the access check against owners and access lists (explicit entries and those
// inherited from the parent), and keeping the stored entries in step when objects are made,
// moved and removed. Paths of the host file system (Z:, "/...") carry no stored security: the
// host's own permissions apply to them, and security written to them changes nothing. The
// security calls (GetFileSecurityW, SetNamedSecurityInfoW, ...) follow links to their targets;
// the checks below judge the name as given.
#pragma once

#include <string>

#include "platform/api/win_security.h"

namespace machine {

// The attributes of an existing object: `hostAttributes` with the stored read-only, hidden and
// system bits in place of the host's when some are stored. Raises Win32Failure when
// the store cannot be read.
DWORD storedAttributes(const std::wstring& path, DWORD hostAttributes);

// Stores the read-only, hidden and system bits of `attributes` for the object.
void storeAttributes(const std::wstring& path, DWORD attributes);

// True when the calling thread's token is granted every right of `desired` (generic rights are
// mapped to file rights) on the object. Owners always hold READ_CONTROL and WRITE_DAC; an enabled
// SeTakeOwnershipPrivilege or SeRestorePrivilege gives WRITE_OWNER; a null DACL grants all.
bool accessCheck(const std::wstring& path, DWORD desired);

// Raises Win32Failure 5 unless accessCheck grants `desired`.
void requireAccess(const std::wstring& path, DWORD desired);

// Raises Win32Failure 5 when the object may not be removed or renamed: it needs DELETE on itself
// or FILE_DELETE_CHILD on its parent, and a stored read-only attribute refuses it.
void requireDeleteAccess(const std::wstring& path);

// Forgets what is stored for the object and everything below it (after it was removed).
void forgetObjectSecurity(const std::wstring& path);

// Moves what is stored for the object and everything below it to its new path.
void moveObjectSecurity(const std::wstring& from, const std::wstring& to);

// Records a newly made object: the owner and group of the caller's token, and the DACL of the
// descriptor in `attributes` when it has one (SE_DACL_PROTECTED protects it), replacing whatever
// an earlier object of that path left.
void recordNewObject(const std::wstring& path, const SECURITY_ATTRIBUTES* attributes);

// True when `attributes` carry a protected DACL that lets none of the groups every account
// belongs to in (Everyone, Users, Authenticated Users, Interactive): the host, which cannot hold
// the list, gives a new file made with it to its owner alone.
bool admitsOnlyItsList(const SECURITY_ATTRIBUTES* attributes);

}  // namespace machine
