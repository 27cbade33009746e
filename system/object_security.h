// The owner, group and DACL of named objects (files and directories), taking ownership when
// access is denied. Object names may carry the long-path prefix "\\?\"; messages show them
// without it. Failures raise through throwWin32Error.
#pragma once

#include <string>

#include "platform/api/windows.h"
#include "system/acl_buffer.h"
#include "system/vsid.h"

// `path` without a leading "\\?\".
std::wstring stripLongPathPrefix(const std::wstring& path);

// Reads owner, group and DACL; a missing owner or group reads as Administrators, a null DACL as
// everyoneFullControlAcl. Raises "Unable to get the object (%s) security info".
void getObjectSecurity(const std::wstring& name, SE_OBJECT_TYPE type, AclBuffer& dacl, AccountSid& owner,
                       AccountSid& group);
// The DACL alone (a null DACL as everyoneFullControlAcl), as a canonical copy.
AclBuffer getObjectDacl(const std::wstring& name, SE_OBJECT_TYPE type);

// The owner alone (a missing one reads as Administrators). Raises "Unable to get the object (%s)
// security info".
AccountSid getObjectOwner(const std::wstring& name, SE_OBJECT_TYPE type);

// Makes `sid` the owner, enabling SeRestorePrivilege first when the token holds it (so any
// account may be made owner). Raises "Unable to set the object (%s) owner".
void setObjectOwner(const std::wstring& name, SE_OBJECT_TYPE type, PSID sid);
// Raises "Unable to set the object (%s) group".
void setObjectGroup(const std::wstring& name, SE_OBJECT_TYPE type, PSID sid);

// Writes the DACL without the entries of deleted accounts; inheritable entries of the parent
// flow in again (setObjectDacl) or not (setObjectDaclProtected). On access denied the ownership
// is taken and the write tried once more. Raises "Unable to set the object (%s) security info".
void setObjectDacl(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl);
void setObjectDaclProtected(const std::wstring& name, SE_OBJECT_TYPE type, const ACL* acl);

// Makes the default owner of the current process's token the owner, enabling
// SeTakeOwnershipPrivilege first when the token holds it. Raises "Unable to set the object (%s) owner".
void takeObjectOwnership(const std::wstring& name, SE_OBJECT_TYPE type);
// Makes `sid` the owner whatever the object's DACL says, enabling SeTakeOwnershipPrivilege (for
// the right to change the owner) and SeRestorePrivilege (to name an owner other than this
// account) first when the token holds them. Raises "Unable to set the object (%s) owner".
void takeObjectOwnershipFor(const std::wstring& name, SE_OBJECT_TYPE type, PSID sid);

// True when Administrators or LocalSystem own the object and its DACL lets no other account change
// it (write or append to it, delete it, change its list or owner); otherwise false with `who`
// naming the owner or the account that may. Never raises: an object whose security cannot be read
// gives false.
bool onlyAdministratorsMayChange(const std::wstring& name, std::wstring& who);
