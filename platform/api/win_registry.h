// The registry calls. Keys live in the machine root's registry store; every call returns a
// Win32 result code (it does not set the last error), as the Windows registry calls do.
// On a 64-bit machine a 32-bit view (KEY_WOW64_32KEY, or no view flag in a 32-bit process, as
// machine.conf says) sees HKLM\SOFTWARE\X at HKLM\SOFTWARE\Wow6432Node\X and the classes
// (HKCR, HKLM\SOFTWARE\Classes) at HKLM\SOFTWARE\Classes\Wow6432Node. HKEY_CLASSES_ROOT is
// HKLM\SOFTWARE\Classes. A handle keeps the view it was opened in for the subkeys named
// through it, unless a call asks for a view. A handle names its key by path: a key deleted
// and made again by another process is the same key to it.
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_base.h"
#include "platform/api/win_file.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;

// Predefined keys: sign-extended 32-bit values, as Windows defines them.
#define ZO_PREDEFINED_HKEY(value) \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(value)))))
#define HKEY_CLASSES_ROOT ZO_PREDEFINED_HKEY(0x80000000)
#define HKEY_CURRENT_USER ZO_PREDEFINED_HKEY(0x80000001)
#define HKEY_LOCAL_MACHINE ZO_PREDEFINED_HKEY(0x80000002)
#define HKEY_USERS ZO_PREDEFINED_HKEY(0x80000003)
#define HKEY_PERFORMANCE_DATA ZO_PREDEFINED_HKEY(0x80000004)
#define HKEY_CURRENT_CONFIG ZO_PREDEFINED_HKEY(0x80000005)

// Access rights.
#ifndef DELETE
#define DELETE 0x00010000L
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000L
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#endif
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_RES 0x0300
#define KEY_READ ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                      \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
      KEY_NOTIFY | KEY_CREATE_LINK) &                                                                       \
     ~SYNCHRONIZE)

// Value types.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

// Key creation.
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Which types RegGetValueW accepts (RRF_RT_*, at least one), the view a subkey is opened in,
// and what it does with the data.
#define RRF_RT_REG_NONE 0x00000001
#define RRF_RT_REG_SZ 0x00000002
#define RRF_RT_REG_EXPAND_SZ 0x00000004
#define RRF_RT_REG_BINARY 0x00000008
#define RRF_RT_REG_DWORD 0x00000010
#define RRF_RT_REG_MULTI_SZ 0x00000020
#define RRF_RT_REG_QWORD 0x00000040
#define RRF_RT_DWORD (RRF_RT_REG_BINARY | RRF_RT_REG_DWORD)
#define RRF_RT_QWORD (RRF_RT_REG_BINARY | RRF_RT_REG_QWORD)
#define RRF_RT_ANY 0x0000ffff
#define RRF_SUBKEY_WOW6464KEY 0x00010000
#define RRF_SUBKEY_WOW6432KEY 0x00020000
#define RRF_WOW64_MASK 0x00030000
#define RRF_NOEXPAND 0x10000000
#define RRF_ZEROONFAILURE 0x20000000

// Result codes of the registry beyond those of win_types.h.
#ifndef ERROR_BADDB
#define ERROR_BADDB 1009L
#endif
#ifndef ERROR_BADKEY
#define ERROR_BADKEY 1010L
#endif
#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED 1016L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif
#ifndef ERROR_DATATYPE_MISMATCH
#define ERROR_DATATYPE_MISMATCH 1629L
#endif
#ifndef ERROR_UNSUPPORTED_TYPE
#define ERROR_UNSUPPORTED_TYPE 1630L
#endif

// Longest names the registry accepts, in characters, and how many levels below its hive's root
// a key may lie.
#define ZO_REG_MAX_KEY_NAME 255
#define ZO_REG_MAX_VALUE_NAME 16383
#define ZO_REG_MAX_KEY_DEPTH 512

// Opens an existing key; 2 when it (or a key on the way) is absent, 161 for a subkey that
// starts with "\" or has an empty component, 87 for a key name longer than 255 characters. An
// empty subkey of a predefined key gives that key.
LSTATUS WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);

// Opens a key, creating it and its missing parents; `disposition` (may be null) receives
// REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. The class, the security and
// REG_OPTION_VOLATILE are ignored (every key is kept). Keys
// directly under HKEY_LOCAL_MACHINE and HKEY_USERS cannot be made (5); names longer than 255
// characters or holding control characters give 87, a key more than 512 levels below its
// hive's root 206 (ERROR_FILENAME_EXCED_RANGE).
LSTATUS WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM desired,
                               const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);

// Closes a handle; predefined keys close as success, an unknown handle gives 6.
LSTATUS WINAPI RegCloseKey(HKEY key);

// Reads a value (null or empty name: the key's default value): 2 when absent; with a null
// `data` only the size (bytes) is reported; 234 with the needed size when `*size` is too small.
LSTATUS WINAPI RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);

// Reads a value of key\subKey in one call: a subkey is opened as RegOpenKeyExW opens it (2 when
// absent), in the view RRF_SUBKEY_WOW6464KEY or RRF_SUBKEY_WOW6432KEY asks for; without one the
// value is read through `key`, which needs KEY_QUERY_VALUE (5). 2 for an absent value, 1630
// (ERROR_UNSUPPORTED_TYPE) for a type the RRF_RT_* flags do not name, 1629
// (ERROR_DATATYPE_MISMATCH) for REG_BINARY data that RRF_RT_DWORD or RRF_RT_QWORD alone accepts
// but whose size is not the number's. String data comes as whole characters ending in their
// terminator (two for REG_MULTI_SZ), added when the value was stored without; REG_EXPAND_SZ
// comes expanded, as REG_SZ, unless RRF_NOEXPAND. With a null `data` only the size (bytes) is
// reported; 234 with the needed size when `*size` is too small. On a failure `type` and `data`
// say nothing, and RRF_ZEROONFAILURE zeroes the `*size` bytes of `data`. 87 for no RRF_RT_*
// flag, both RRF_SUBKEY_* flags, RRF_RT_REG_EXPAND_SZ without RRF_NOEXPAND (the value would come
// as REG_SZ) unless with every type, or `data` without `size`.
LSTATUS WINAPI RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                            LPDWORD size);

// Stores `size` bytes as the value's data, replacing any value of that name (whose name keeps
// its stored case). Needs KEY_SET_VALUE on the handle, else 5.
LSTATUS WINAPI RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// Removes a value; 2 when absent.
LSTATUS WINAPI RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Removes a key that has no subkeys (5 when it has some or is protected as for RegDeleteTreeW,
// 2 when absent, 87 for a key name longer than 255 characters), in the process's
// default view (RegDeleteKeyW) or in the view chosen by `desired` (RegDeleteKeyExW).
LSTATUS WINAPI RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LSTATUS WINAPI RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM desired, DWORD reserved);

// Removes a key with all its subkeys and values; a null subkey removes the content of `key`
// but keeps the key itself. Hive roots and the hives under HKLM and HKU give 5.
LSTATUS WINAPI RegDeleteTreeW(HKEY key, LPCWSTR subKey);

// The subkey at `index` in case-insensitive name order; 259 past the last one, 234 when the
// name (with its terminator) does not fit into `*nameSize` characters.
LSTATUS WINAPI RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                             LPDWORD classSize, LPFILETIME lastWriteTime);

// The value at `index` in the order the values were created; 259 past the last one, 234 when
// the name or the data does not fit (the needed data size is reported in `*dataSize`).
LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD reserved,
                             LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Counts and longest sizes of a key: names in characters without the terminator, data in
// bytes. Every out pointer may be null.
LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                                LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                                LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                                LPFILETIME lastWriteTime);

// NOLINTEND(bugprone-reserved-identifier)
