// Security: identifiers (SIDs), access lists, security descriptors, tokens and privileges,
// accounts and local groups, and the security of files. The structures have the Windows binary
// layouts: a SID is revision 1, a sub-authority count, a 6-byte big-endian authority and
// little-endian 32-bit sub-authorities; an ACL is an 8-byte header followed by its ACEs.
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_base.h"
#include "platform/api/win_file.h"
#include "platform/api/win_registry.h"
#include "platform/api/win_system.h"

typedef unsigned char UCHAR;
typedef UCHAR* PUCHAR;
typedef DWORD_PTR* PDWORD_PTR;

// ---- result codes -----------------------------------------------------------------------------

#define ERROR_NO_TOKEN 1008L
#define ERROR_NOT_ALL_ASSIGNED 1300L
#define ERROR_INVALID_OWNER 1307L
#define ERROR_INVALID_PRIMARY_GROUP 1308L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_PRIVILEGE_NOT_HELD 1314L
#define ERROR_NO_SUCH_USER 1317L
#define ERROR_LOGON_FAILURE 1326L
#define ERROR_ACCOUNT_RESTRICTION 1327L
#define ERROR_ACCOUNT_DISABLED 1331L
#define ERROR_INVALID_ACL 1336L
#define ERROR_INVALID_SID 1337L
#define ERROR_INVALID_SECURITY_DESCR 1338L
#define ERROR_BAD_INHERITANCE_ACL 1340L
#define ERROR_ALLOTTED_SPACE_EXCEEDED 1344L
#define ERROR_NO_SUCH_ALIAS 1376L
#define ERROR_MEMBER_NOT_IN_ALIAS 1377L
#define ERROR_MEMBER_IN_ALIAS 1378L
#define ERROR_NO_SUCH_MEMBER 1387L
#define ERROR_INVALID_MEMBER 1388L
#define NERR_GroupNotFound 2220L
#define NERR_UserNotFound 2221L
#define NERR_UserExists 2224L
#define NERR_InvalidComputer 2351L

// ---- access rights ----------------------------------------------------------------------------

typedef DWORD ACCESS_MASK;
typedef ACCESS_MASK* PACCESS_MASK;

#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define ACCESS_SYSTEM_SECURITY 0x01000000L
#define MAXIMUM_ALLOWED 0x02000000L
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L
#endif

#ifndef FILE_READ_DATA
#define FILE_READ_DATA 0x0001
#define FILE_LIST_DIRECTORY 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_ADD_FILE 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_ADD_SUBDIRECTORY 0x0004
#define FILE_READ_EA 0x0008
#define FILE_WRITE_EA 0x0010
#define FILE_EXECUTE 0x0020
#define FILE_TRAVERSE 0x0020
#define FILE_DELETE_CHILD 0x0040
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
#define FILE_ALL_ACCESS 0x001F01FFL
#define FILE_GENERIC_READ 0x00120089L
#define FILE_GENERIC_WRITE 0x00120116L
#define FILE_GENERIC_EXECUTE 0x001200A0L
#endif

typedef struct _GENERIC_MAPPING {
    ACCESS_MASK GenericRead;
    ACCESS_MASK GenericWrite;
    ACCESS_MASK GenericExecute;
    ACCESS_MASK GenericAll;
} GENERIC_MAPPING, *PGENERIC_MAPPING;

// Replaces the generic bits of *mask by the specific rights of `mapping` (left unchanged; Windows
// declares it non-constant).
void WINAPI MapGenericMask(PACCESS_MASK mask, PGENERIC_MAPPING mapping);
// For the emulation's own constant mappings; code above platform/ uses the Windows form.
inline void MapGenericMask(PACCESS_MASK mask, const GENERIC_MAPPING* mapping) {
    MapGenericMask(mask, const_cast<PGENERIC_MAPPING>(mapping));
}

// ---- security identifiers ---------------------------------------------------------------------

typedef void* PSID;

typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;

typedef struct _SID {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[1];
} SID;

#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_MAX_SID_SIZE 68

#define SECURITY_NULL_SID_AUTHORITY \
    {                               \
        { 0, 0, 0, 0, 0, 0 }        \
    }
#define SECURITY_WORLD_SID_AUTHORITY \
    {                                \
        { 0, 0, 0, 0, 0, 1 }         \
    }
#define SECURITY_LOCAL_SID_AUTHORITY \
    {                                \
        { 0, 0, 0, 0, 0, 2 }         \
    }
#define SECURITY_CREATOR_SID_AUTHORITY \
    {                                  \
        { 0, 0, 0, 0, 0, 3 }           \
    }
#define SECURITY_NT_AUTHORITY \
    {                         \
        { 0, 0, 0, 0, 0, 5 }  \
    }

#define SECURITY_NULL_RID 0
#define SECURITY_WORLD_RID 0
#define SECURITY_LOCAL_RID 0
#define SECURITY_CREATOR_OWNER_RID 0
#define SECURITY_CREATOR_GROUP_RID 1
#define SECURITY_INTERACTIVE_RID 4
#define SECURITY_SERVICE_RID 6
#define SECURITY_AUTHENTICATED_USER_RID 11
#define SECURITY_LOCAL_SYSTEM_RID 18
#define SECURITY_LOCAL_SERVICE_RID 19
#define SECURITY_NETWORK_SERVICE_RID 20
#define SECURITY_NT_NON_UNIQUE 21
#define SECURITY_BUILTIN_DOMAIN_RID 32
#define DOMAIN_USER_RID_ADMIN 500
#define DOMAIN_USER_RID_GUEST 501
#define DOMAIN_GROUP_RID_USERS 513
#define DOMAIN_ALIAS_RID_ADMINS 544
#define DOMAIN_ALIAS_RID_USERS 545
#define DOMAIN_ALIAS_RID_GUESTS 546
#define DOMAIN_ALIAS_RID_POWER_USERS 547
#define DOMAIN_ALIAS_RID_BACKUP_OPS 551
#define DOMAIN_ALIAS_RID_REMOTE_DESKTOP_USERS 555

typedef enum _SID_NAME_USE {
    SidTypeUser = 1,
    SidTypeGroup,
    SidTypeDomain,
    SidTypeAlias,
    SidTypeWellKnownGroup,
    SidTypeDeletedAccount,
    SidTypeInvalid,
    SidTypeUnknown,
    SidTypeComputer,
    SidTypeLabel
} SID_NAME_USE,
    *PSID_NAME_USE;

typedef enum _WELL_KNOWN_SID_TYPE {
    WinNullSid = 0,
    WinWorldSid = 1,
    WinLocalSid = 2,
    WinCreatorOwnerSid = 3,
    WinCreatorGroupSid = 4,
    WinInteractiveSid = 11,
    WinAuthenticatedUserSid = 17,
    WinLocalSystemSid = 22,
    WinLocalServiceSid = 23,
    WinNetworkServiceSid = 24,
    WinBuiltinDomainSid = 25,
    WinBuiltinAdministratorsSid = 26,
    WinBuiltinUsersSid = 27,
    WinBuiltinGuestsSid = 28,
    WinBuiltinPowerUsersSid = 29,
    WinBuiltinBackupOperatorsSid = 33,
    WinAccountAdministratorSid = 38,
    WinAccountGuestSid = 39
} WELL_KNOWN_SID_TYPE;

// Allocates a SID (free it with FreeSid) with the first `count` (1 to 8) sub-authorities; 87 for
// a count outside 1..8.
BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
// Returns null on success.
PVOID WINAPI FreeSid(PSID sid);
BOOL WINAPI IsValidSid(PSID sid);
// The byte length of a valid SID (8 + 4 per sub-authority); undefined for an invalid one.
DWORD WINAPI GetLengthSid(PSID sid);
DWORD WINAPI GetSidLengthRequired(BYTE subAuthorityCount);
// 122 when `length` is smaller than the source; 1337 for an invalid source.
BOOL WINAPI CopySid(DWORD length, PSID destination, PSID source);
BOOL WINAPI EqualSid(PSID first, PSID second);
BOOL WINAPI InitializeSid(PSID sid, PSID_IDENTIFIER_AUTHORITY authority, BYTE count);
PDWORD WINAPI GetSidSubAuthority(PSID sid, DWORD index);
PUCHAR WINAPI GetSidSubAuthorityCount(PSID sid);
PSID_IDENTIFIER_AUTHORITY WINAPI GetSidIdentifierAuthority(PSID sid);
// "S-1-5-32-544"; the text is LocalAlloc'd. 1337 for an invalid SID.
BOOL WINAPI ConvertSidToStringSidW(PSID sid, LPWSTR* text);
// Accepts "S-1-..." (an authority above 2^32 in hexadecimal "0x...") and the SDDL abbreviations
// "WD", "SY", "BA", "BU", "BG", "CO", "CG", "AU", "LA", "LG"; the SID is LocalAlloc'd. 1337 for
// anything else.
BOOL WINAPI ConvertStringSidToSidW(LPCWSTR text, PSID* sid);
// Writes the well-known SID of `type` (the account ones need `domain`, the machine's account
// domain SID) into `sid`; 122 with the size in *size when it is too small; 87 for an unknown type.
BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE type, PSID domain, PSID sid, DWORD* size);

// ---- access control lists ---------------------------------------------------------------------

typedef struct _ACL {
    BYTE AclRevision;
    BYTE Sbz1;
    WORD AclSize;
    WORD AceCount;
    WORD Sbz2;
} ACL, *PACL;

typedef struct _ACE_HEADER {
    BYTE AceType;
    BYTE AceFlags;
    WORD AceSize;
} ACE_HEADER, *PACE_HEADER;

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
#endif

typedef struct _ACCESS_ALLOWED_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD SidStart;
} ACCESS_ALLOWED_ACE, *PACCESS_ALLOWED_ACE, ACCESS_DENIED_ACE, *PACCESS_DENIED_ACE;

typedef struct _ACCESS_ALLOWED_OBJECT_ACE {
    ACE_HEADER Header;
    ACCESS_MASK Mask;
    DWORD Flags;
    GUID ObjectType;
    GUID InheritedObjectType;
    DWORD SidStart;
} ACCESS_ALLOWED_OBJECT_ACE, *PACCESS_ALLOWED_OBJECT_ACE, ACCESS_DENIED_OBJECT_ACE;

#define ACL_REVISION 2
#define ACL_REVISION_DS 4

#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
#define SYSTEM_AUDIT_ACE_TYPE 0x2
#define SYSTEM_ALARM_ACE_TYPE 0x3
#define ACCESS_ALLOWED_COMPOUND_ACE_TYPE 0x4
#define ACCESS_ALLOWED_OBJECT_ACE_TYPE 0x5
#define ACCESS_DENIED_OBJECT_ACE_TYPE 0x6
#define SYSTEM_AUDIT_OBJECT_ACE_TYPE 0x7
#define SYSTEM_ALARM_OBJECT_ACE_TYPE 0x8

#define OBJECT_INHERIT_ACE 0x01
#define CONTAINER_INHERIT_ACE 0x02
#define NO_PROPAGATE_INHERIT_ACE 0x04
#define INHERIT_ONLY_ACE 0x08
#define INHERITED_ACE 0x10
#define VALID_INHERIT_FLAGS 0x1F

#define ACE_OBJECT_TYPE_PRESENT 0x1
#define ACE_INHERITED_OBJECT_TYPE_PRESENT 0x2

#define MAXDWORD 0xffffffff

typedef enum _ACL_INFORMATION_CLASS { AclRevisionInformation = 1, AclSizeInformation } ACL_INFORMATION_CLASS;

typedef struct _ACL_SIZE_INFORMATION {
    DWORD AceCount;
    DWORD AclBytesInUse;
    DWORD AclBytesFree;
} ACL_SIZE_INFORMATION;

typedef struct _ACL_REVISION_INFORMATION {
    DWORD AclRevision;
} ACL_REVISION_INFORMATION;

// An empty ACL of `length` bytes (a multiple of 4, at most 65532): 122 below 8 bytes, 87 for
// a bad revision or a larger length.
BOOL WINAPI InitializeAcl(PACL acl, DWORD length, DWORD revision);
// True when the header, the sizes and every ACE hold together.
BOOL WINAPI IsValidAcl(PACL acl);
BOOL WINAPI GetAclInformation(PACL acl, LPVOID information, DWORD length, ACL_INFORMATION_CLASS kind);
// Inserts the ACEs in `list` (`length` bytes) before index `start` (MAXDWORD: at the end);
// 1336 when they do not fit or the ACL is invalid; 87 for a bad start or a malformed list.
BOOL WINAPI AddAce(PACL acl, DWORD revision, DWORD start, LPVOID list, DWORD length);
// 87 for an index past the end.
BOOL WINAPI DeleteAce(PACL acl, DWORD index);
BOOL WINAPI GetAce(PACL acl, DWORD index, LPVOID* ace);
// Append one basic ACE; 1336 when the ACL is full, 1337 for an invalid SID.
BOOL WINAPI AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
BOOL WINAPI AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid);
BOOL WINAPI AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
BOOL WINAPI AddAccessDeniedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid);

// Grants for SetEntriesInAclW.
typedef enum _ACCESS_MODE {
    NOT_USED_ACCESS = 0,
    GRANT_ACCESS,
    SET_ACCESS,
    DENY_ACCESS,
    REVOKE_ACCESS,
    SET_AUDIT_SUCCESS,
    SET_AUDIT_FAILURE
} ACCESS_MODE;

typedef enum _MULTIPLE_TRUSTEE_OPERATION { NO_MULTIPLE_TRUSTEE, TRUSTEE_IS_IMPERSONATE } MULTIPLE_TRUSTEE_OPERATION;
typedef enum _TRUSTEE_FORM {
    TRUSTEE_IS_SID,
    TRUSTEE_IS_NAME,
    TRUSTEE_BAD_FORM,
    TRUSTEE_IS_OBJECTS_AND_SID,
    TRUSTEE_IS_OBJECTS_AND_NAME
} TRUSTEE_FORM;
typedef enum _TRUSTEE_TYPE {
    TRUSTEE_IS_UNKNOWN,
    TRUSTEE_IS_USER,
    TRUSTEE_IS_GROUP,
    TRUSTEE_IS_DOMAIN,
    TRUSTEE_IS_ALIAS,
    TRUSTEE_IS_WELL_KNOWN_GROUP,
    TRUSTEE_IS_DELETED,
    TRUSTEE_IS_INVALID,
    TRUSTEE_IS_COMPUTER
} TRUSTEE_TYPE;

typedef struct _TRUSTEE_W {
    struct _TRUSTEE_W* pMultipleTrustee;
    MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
    TRUSTEE_FORM TrusteeForm;
    TRUSTEE_TYPE TrusteeType;
    LPWSTR ptstrName;  // the PSID itself for TRUSTEE_IS_SID
} TRUSTEE_W, *PTRUSTEE_W;

#define NO_INHERITANCE 0x0
#define SUB_OBJECTS_ONLY_INHERIT 0x1
#define SUB_CONTAINERS_ONLY_INHERIT 0x2
#define SUB_CONTAINERS_AND_OBJECTS_INHERIT 0x3
#define INHERIT_NO_PROPAGATE 0x4
#define INHERIT_ONLY 0x8

typedef struct _EXPLICIT_ACCESS_W {
    DWORD grfAccessPermissions;
    ACCESS_MODE grfAccessMode;
    DWORD grfInheritance;
    TRUSTEE_W Trustee;
} EXPLICIT_ACCESS_W, *PEXPLICIT_ACCESS_W;

// A new ACL (LocalAlloc'd, *newAcl) made of `oldAcl` changed by the grants, in canonical order:
// SET_ACCESS replaces every entry of the trustee, GRANT_ACCESS adds rights, DENY_ACCESS adds a
// deny entry, REVOKE_ACCESS removes the trustee's entries. Returns the Win32 code (87 for a bad
// grant, 1332 for a trustee name that names no account, 1337 for an invalid SID).
DWORD WINAPI SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl);

// ---- security descriptors ---------------------------------------------------------------------

typedef WORD SECURITY_DESCRIPTOR_CONTROL, *PSECURITY_DESCRIPTOR_CONTROL;
typedef PVOID PSECURITY_DESCRIPTOR;

// The absolute form (pointers); the self-relative form replaces them by DWORD offsets.
typedef struct _SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    PSID Owner;
    PSID Group;
    PACL Sacl;
    PACL Dacl;
} SECURITY_DESCRIPTOR, *PISECURITY_DESCRIPTOR;

typedef struct _SECURITY_DESCRIPTOR_RELATIVE {
    BYTE Revision;
    BYTE Sbz1;
    SECURITY_DESCRIPTOR_CONTROL Control;
    DWORD Owner;
    DWORD Group;
    DWORD Sacl;
    DWORD Dacl;
} SECURITY_DESCRIPTOR_RELATIVE;

#define SECURITY_DESCRIPTOR_REVISION 1
#define SECURITY_DESCRIPTOR_MIN_LENGTH (sizeof(SECURITY_DESCRIPTOR))

#define SE_OWNER_DEFAULTED 0x0001
#define SE_GROUP_DEFAULTED 0x0002
#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008
#define SE_SACL_PRESENT 0x0010
#define SE_DACL_AUTO_INHERITED 0x0400
#define SE_DACL_PROTECTED 0x1000
#define SE_SELF_RELATIVE 0x8000

typedef DWORD SECURITY_INFORMATION, *PSECURITY_INFORMATION;
#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#define SACL_SECURITY_INFORMATION 0x00000008L
#define PROTECTED_DACL_SECURITY_INFORMATION 0x80000000L
#define UNPROTECTED_DACL_SECURITY_INFORMATION 0x20000000L

BOOL WINAPI InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL WINAPI IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
// The setters need an absolute descriptor (1338 for a self-relative one).
BOOL WINAPI SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);
BOOL WINAPI SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted);
BOOL WINAPI SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted);
// Only SE_DACL_PROTECTED and SE_DACL_AUTO_INHERITED may be changed; 87 for other bits.
BOOL WINAPI SetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, SECURITY_DESCRIPTOR_CONTROL mask,
                                         SECURITY_DESCRIPTOR_CONTROL bits);
// Work on absolute and self-relative descriptors alike.
BOOL WINAPI GetSecurityDescriptorControl(PSECURITY_DESCRIPTOR descriptor, PSECURITY_DESCRIPTOR_CONTROL control,
                                         LPDWORD revision);
BOOL WINAPI GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted);
BOOL WINAPI GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted);
BOOL WINAPI GetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID* group, LPBOOL defaulted);

// ---- the security of named objects ------------------------------------------------------------

typedef enum _SE_OBJECT_TYPE {
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT,
    SE_SERVICE,
    SE_PRINTER,
    SE_REGISTRY_KEY,
    SE_LMSHARE,
    SE_KERNEL_OBJECT
} SE_OBJECT_TYPE;

// Reads the owner, group and effective DACL (explicit entries, then those inherited from the
// parent unless the DACL is protected) of a file or directory. The pointers point into one
// self-relative descriptor (*descriptor, LocalFree it). Returns the Win32 code: 2 or 3 when the
// object is missing, 5 without READ_CONTROL, 87 for a type other than SE_FILE_OBJECT.
DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID* owner,
                                   PSID* group, PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor);
// Writes the parts named by `information`. The owner needs WRITE_OWNER (held by SeRestorePrivilege
// and SeTakeOwnershipPrivilege when enabled) and must be the caller or an owner group of its
// token unless SeRestorePrivilege is enabled (else 1307); the DACL needs WRITE_DAC, which the
// owner always has. A null DACL grants everyone everything. Objects of the host file system
// (Z:, "/...") keep no security: the write succeeds and changes nothing. Returns the Win32 code.
DWORD WINAPI SetNamedSecurityInfoW(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner,
                                   PSID group, PACL dacl, PACL sacl);
// The descriptor's parts named by `information`; SE_DACL_PROTECTED in its control protects the DACL.
BOOL WINAPI SetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
// A self-relative descriptor in the caller's buffer; 122 with the size in *needed when it is small.
BOOL WINAPI GetFileSecurityW(LPCWSTR name, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                             DWORD length, LPDWORD needed);

// ---- tokens and privileges --------------------------------------------------------------------

#define TOKEN_ASSIGN_PRIMARY 0x0001
#define TOKEN_DUPLICATE 0x0002
#define TOKEN_IMPERSONATE 0x0004
#define TOKEN_QUERY 0x0008
#define TOKEN_QUERY_SOURCE 0x0010
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_ADJUST_GROUPS 0x0040
#define TOKEN_ADJUST_DEFAULT 0x0080
#define TOKEN_READ (STANDARD_RIGHTS_READ | TOKEN_QUERY)
#define TOKEN_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | 0x01FF)

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;

typedef struct _LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES;

typedef struct _TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;

typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES;

typedef struct _TOKEN_USER {
    SID_AND_ATTRIBUTES User;
} TOKEN_USER, *PTOKEN_USER;

typedef struct _TOKEN_OWNER {
    PSID Owner;
} TOKEN_OWNER, *PTOKEN_OWNER;

typedef struct _TOKEN_PRIMARY_GROUP {
    PSID PrimaryGroup;
} TOKEN_PRIMARY_GROUP;

typedef struct _TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;

typedef enum _TOKEN_INFORMATION_CLASS {
    TokenUser = 1,
    TokenGroups,
    TokenPrivileges,
    TokenOwner,
    TokenPrimaryGroup
} TOKEN_INFORMATION_CLASS;

#define SE_GROUP_MANDATORY 0x00000001L
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002L
#define SE_GROUP_ENABLED 0x00000004L
#define SE_GROUP_OWNER 0x00000008L
#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001L
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define SE_PRIVILEGE_REMOVED 0x00000004L

// The pseudo-handle of the calling thread (the process one is GetCurrentProcess).
HANDLE WINAPI GetCurrentThread();
// The primary token of a process: the current one (its privileges are shared by every handle to
// it), or any other process of the machine (a token of the machine's user). 6 for a bad handle.
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// The impersonation token of a thread; 1008 when the thread impersonates nobody.
BOOL WINAPI OpenThreadToken(HANDLE thread, DWORD access, BOOL openAsSelf, HANDLE* token);
// TokenUser, TokenGroups, TokenPrivileges, TokenOwner, TokenPrimaryGroup, with their SIDs in the
// same buffer. 122 with the size in *needed when the buffer is small; 5 without TOKEN_QUERY.
BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD length,
                                LPDWORD needed);
// The identifier of a privilege name ("SeBackupPrivilege", any case); 1313 for an unknown name.
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
// Enables or disables privileges the token holds. Succeeds with the last error 1300 when one of
// them is not held (the others are still changed), 0 when all were. 5 without
// TOKEN_ADJUST_PRIVILEGES.
BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD length,
                                  PTOKEN_PRIVILEGES previous, LPDWORD needed);
// Makes the calling thread act as the token's user until RevertToSelf.
BOOL WINAPI ImpersonateLoggedOnUser(HANDLE token);
BOOL WINAPI RevertToSelf();
// Whether `sid` is the user or an enabled group of the token (null: the thread's token, else the
// process's).
BOOL WINAPI CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember);

#define LOGON32_LOGON_INTERACTIVE 2
#define LOGON32_LOGON_NETWORK 3
#define LOGON32_LOGON_BATCH 4
#define LOGON32_LOGON_SERVICE 5
#define LOGON32_PROVIDER_DEFAULT 0
// A primary token of a local user whose password matches; 1326 for an unknown user or a wrong
// password, 1331 for a disabled account. `domain` may be null, "." or the computer name.
BOOL WINAPI LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD provider, HANDLE* token);

// ---- account look-ups -------------------------------------------------------------------------

// The account of a SID on the local machine (`systemName` null or the computer name). Sizes in
// characters: on success the lengths without terminators; 122 with both needed sizes (with
// terminators) when a buffer is short; 1332 when the SID names no account.
BOOL WINAPI LookupAccountSidW(LPCWSTR systemName, PSID sid, LPWSTR name, LPDWORD nameSize, LPWSTR domain,
                              LPDWORD domainSize, PSID_NAME_USE use);
// The SID of "name" or "DOMAIN\name" (the computer name, "BUILTIN", "NT AUTHORITY"), any case.
// *sidSize in bytes; 122 with the needed sizes when a buffer is short; 1332 for an unknown name.
BOOL WINAPI LookupAccountNameW(LPCWSTR systemName, LPCWSTR accountName, PSID sid, LPDWORD sidSize, LPWSTR domain,
                               LPDWORD domainSize, PSID_NAME_USE use);

// ---- network management: users and local groups -----------------------------------------------

#define MAX_PREFERRED_LENGTH (static_cast<DWORD>(-1))
#define USER_PRIV_GUEST 0
#define USER_PRIV_USER 1
#define USER_PRIV_ADMIN 2
#define UF_SCRIPT 0x0001
#define UF_ACCOUNTDISABLE 0x0002
#define UF_NORMAL_ACCOUNT 0x0200
#define UF_DONT_EXPIRE_PASSWD 0x10000
#define LG_INCLUDE_INDIRECT 0x0001

typedef struct _USER_INFO_0 {
    LPWSTR usri0_name;
} USER_INFO_0;

typedef struct _USER_INFO_1 {
    LPWSTR usri1_name;
    LPWSTR usri1_password;
    DWORD usri1_password_age;
    DWORD usri1_priv;
    LPWSTR usri1_home_dir;
    LPWSTR usri1_comment;
    DWORD usri1_flags;
    LPWSTR usri1_script_path;
} USER_INFO_1;

typedef struct _USER_INFO_1003 {
    LPWSTR usri1003_password;
} USER_INFO_1003;

typedef struct _USER_INFO_1008 {
    DWORD usri1008_flags;
} USER_INFO_1008;

typedef struct _USER_MODALS_INFO_0 {
    DWORD usrmod0_min_passwd_len;
    DWORD usrmod0_max_passwd_age;
    DWORD usrmod0_min_passwd_age;
    DWORD usrmod0_force_logoff;
    DWORD usrmod0_password_hist_len;
} USER_MODALS_INFO_0;

typedef struct _USER_MODALS_INFO_2 {
    LPWSTR usrmod2_domain_name;
    PSID usrmod2_domain_id;
} USER_MODALS_INFO_2;

typedef struct _LOCALGROUP_USERS_INFO_0 {
    LPWSTR lgrui0_name;
} LOCALGROUP_USERS_INFO_0;

typedef struct _LOCALGROUP_MEMBERS_INFO_0 {
    PSID lgrmi0_sid;
} LOCALGROUP_MEMBERS_INFO_0;

typedef struct _LOCALGROUP_MEMBERS_INFO_1 {
    PSID lgrmi1_sid;
    SID_NAME_USE lgrmi1_sidusage;
    LPWSTR lgrmi1_name;
} LOCALGROUP_MEMBERS_INFO_1;

typedef struct _LOCALGROUP_MEMBERS_INFO_3 {
    LPWSTR lgrmi3_domainandname;
} LOCALGROUP_MEMBERS_INFO_3;

typedef enum _NETSETUP_JOIN_STATUS {
    NetSetupUnknownStatus = 0,
    NetSetupUnjoined,
    NetSetupWorkgroupName,
    NetSetupDomainName
} NETSETUP_JOIN_STATUS,
    *PNETSETUP_JOIN_STATUS;

// Every call takes `serverName` null, empty or the computer name ("\\NAME" too); another server
// gives 2351. Buffers handed out are freed with NetApiBufferFree.

// Level 1: a new user (RID from 1000 up) with a hashed password; USER_PRIV_ADMIN also puts it
// into Administrators, any other level into Users. 2224 when the name exists (users and groups).
NET_API_STATUS WINAPI NetUserAdd(LPCWSTR serverName, DWORD level, LPBYTE buffer, LPDWORD parameterError);
// 2221 for an unknown user.
NET_API_STATUS WINAPI NetUserDel(LPCWSTR serverName, LPCWSTR userName);
// Level 1003 (password) or 1008 (flags); 2221 for an unknown user, 124 for another level.
NET_API_STATUS WINAPI NetUserSetInfo(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE buffer,
                                     LPDWORD parameterError);
// Level 0 or 1 for every user, in RID order.
NET_API_STATUS WINAPI NetUserEnum(LPCWSTR serverName, DWORD level, DWORD filter, LPBYTE* buffer, DWORD preferredLength,
                                  LPDWORD read, LPDWORD total, LPDWORD resume);
// Level 0: the names of the local groups of the user (direct members only unless
// LG_INCLUDE_INDIRECT); 2221 for an unknown user.
NET_API_STATUS WINAPI NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD flags,
                                            LPBYTE* buffer, DWORD preferredLength, LPDWORD read, LPDWORD total);
// Levels 0 (SIDs) and 3 ("DOMAIN\name" or "name"). 1376 for an unknown group, 1387 for an unknown
// member, 1378 when a member is already in it (nothing is added then).
NET_API_STATUS WINAPI NetLocalGroupAddMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                              DWORD count);
// 1377 when a member is not in the group.
NET_API_STATUS WINAPI NetLocalGroupDelMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE buffer,
                                              DWORD count);
// Levels 0, 1 and 3; 1376 for an unknown group.
NET_API_STATUS WINAPI NetLocalGroupGetMembers(LPCWSTR serverName, LPCWSTR groupName, DWORD level, LPBYTE* buffer,
                                              DWORD preferredLength, LPDWORD read, LPDWORD total, PDWORD_PTR resume);
// Level 0: the password policy of machine.conf; level 2: the computer name and the account
// domain SID of the machine. 124 for another level.
NET_API_STATUS WINAPI NetUserModalsGet(LPCWSTR serverName, DWORD level, LPBYTE* buffer);
// The workgroup (machine.conf "domain_name") with NetSetupWorkgroupName, or with
// NetSetupDomainName when machine.conf "domain_joined" is "1".
NET_API_STATUS WINAPI NetGetJoinInformation(LPCWSTR serverName, LPWSTR* name, PNETSETUP_JOIN_STATUS status);
NET_API_STATUS WINAPI NetApiBufferFree(LPVOID buffer);

// NOLINTEND(bugprone-reserved-identifier)
