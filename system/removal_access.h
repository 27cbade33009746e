// File access lists for removal and for whole trees: granting the current identity the right to
// delete a stubborn object (the forced delete), the merged explicit form of a DACL, and writing
// ready-made descriptors onto a file or a directory tree.
#pragma once

#include <functional>
#include <string>

#include "platform/api/windows.h"
#include "system/acl_buffer.h"

// The file meaning of generic rights: each generic bit replaced by its specific rights.
ACCESS_MASK mapGenericFileRights(ACCESS_MASK mask);

// The order of the merge maps: the bytes before the SIDs (see aceSidOffset) as unsigned bytes,
// then the shorter of those parts, then the shorter SID, then the SID bytes. Refuses an ACE as
// aceSidOffset does.
bool aceLess(const void* first, const void* second);

// The merged, explicit form of a DACL: entries differing only in inheritance flags, then only in
// rights, become one explicit entry; for files (type 1) generic rights become specific ones.
AclBuffer normalizeAcl(const ACL* acl, SE_OBJECT_TYPE type);

// A canonical copy without the ACEs of `sid` (only its denied ones when `denyOnly`). Raises
// "Unable to delete ACL ACE (%d)".
AclBuffer removeAcesOfSid(const ACL* acl, PSID sid, bool denyOnly);

// A copy without the deny entries of the current token's groups, user, default owner and LocalSystem.
AclBuffer removeDenyAcesOfCurrentIdentity(const ACL* acl);

// Takes ownership of the object and writes a protected DACL that lets the process owner and
// LocalSystem do `rights` (flags 3) and keeps the other entries in merged form, without deny
// entries of the current identity.
void grantAccessForRemoval(const std::wstring& path, SE_OBJECT_TYPE type, ACCESS_MASK rights);

// True when the object's DACL is protected (nothing of its parent flows in) and, in the merged
// form of normalizeAcl, the same as `acl`: writing `acl` as a protected DACL would change nothing.
// Never raises: an object whose security cannot be read gives false.
bool holdsProtectedDacl(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl);
// The same, and the object owned by Administrators or LocalSystem: one reading of its security.
bool holdsProtectedDaclOfAdministrators(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl);

// SetFileSecurityW; raises by code through throwOsError ("SetFileSecurity(" + path + ")").
void setFileAccess(const std::wstring& path, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

// Calls `visit` on `path` and, when it is a directory and `recurse` is set, on every entry below
// it matched by `pattern`, each directory before its entries. A link or junction is neither
// visited nor followed (what it points to lies outside the tree): it is skipped with a log line.
// An entry whose name no Windows file can have (":" in it, say) is never visited. Raises the
// exception of the code ("GetFileAttributes(" + path + ")", ERROR_INVALID_NAME for such a name)
// and what `visit` raises; stops at the first failure.
void walkFileTree(const std::wstring& path, bool recurse, const std::wstring& pattern,
                  const std::function<void(const std::wstring& path, bool isDirectory)>& visit);

// As walkFileTree, but a failure with one entry below `path` (its attributes, `visit`, listing a
// directory) is handed to `failed` with the entry's path and the failure's text, and the walk
// goes on with the next entry. A failure with `path` itself (its attributes, `visit`) raises, as
// above.
void walkFileTree(const std::wstring& path, bool recurse, const std::wstring& pattern,
                  const std::function<void(const std::wstring& path, bool isDirectory)>& visit,
                  const std::function<void(const std::wstring& path, const std::string& why)>& failed);

// Writes the DACL of `directoryDescriptor` on the directory (and, with `recurse`, on every
// subdirectory) and that of `fileDescriptor` on every file matched by `pattern` below it; a
// plain file gets the file descriptor only. Links and junctions are left alone (walkFileTree).
// Stops at the first failure.
void setFileAccessTree(const std::wstring& path, PSECURITY_DESCRIPTOR directoryDescriptor,
                       PSECURITY_DESCRIPTOR fileDescriptor, bool recurse, const std::wstring& pattern);
