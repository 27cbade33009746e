// System facts and shell services: the Windows version and processor, modules and their exports,
// file version resources, the IP address table, the password policy, the shell's launcher,
// special folders and command-line splitting. The machine's identity comes from machine.conf.
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#include "platform/api/win_base.h"
#include "platform/api/win_file.h"

typedef unsigned char BOOLEAN;
typedef BOOL* PBOOL;
typedef DWORD* PDWORD;
typedef ULONG* PULONG;
typedef UINT* PUINT;
typedef ULONG_PTR DWORD_PTR;
typedef DWORD NET_API_STATUS;
struct HWND__;
typedef HWND__* HWND;
typedef HMODULE HINSTANCE;
// The generic function pointer GetProcAddress returns; cast it to the function's own type.
typedef void(WINAPI* FARPROC)();

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif
#ifndef ERROR_INVALID_PASSWORD
#define ERROR_INVALID_PASSWORD 86L
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127L
#endif
#ifndef ERROR_BAD_EXE_FORMAT
#define ERROR_BAD_EXE_FORMAT 193L
#endif
#ifndef ERROR_RESOURCE_DATA_NOT_FOUND
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#endif
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

// --- Version of Windows ------------------------------------------------------------------------

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

// Fills the structure whose dwOSVersionInfoSize names the basic or the extended form; another
// size fails with 122. Fails with 13 when the machine's configured version cannot be read.
BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info);
BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info);

// Edition codes of GetProductInfo (the few the system tells apart; others pass through).
#define PRODUCT_UNDEFINED 0x00000000
#define PRODUCT_ULTIMATE 0x00000001
#define PRODUCT_ENTERPRISE 0x00000004
#define PRODUCT_DATACENTER_SERVER 0x00000008
#define PRODUCT_STANDARD_SERVER 0x00000007
#define PRODUCT_ENTERPRISE_SERVER 0x0000000A
#define PRODUCT_DATACENTER_SERVER_CORE 0x0000000C
#define PRODUCT_STANDARD_SERVER_CORE 0x0000000D
#define PRODUCT_ENTERPRISE_SERVER_CORE 0x0000000E
#define PRODUCT_WEB_SERVER 0x00000011
#define PRODUCT_WEB_SERVER_CORE 0x0000001D
#define PRODUCT_PROFESSIONAL 0x00000030

// The machine's edition (machine.conf) in *productType. Exported from Windows 6.0 on; fails with
// 87 for a null pointer.
BOOL WINAPI GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, PDWORD productType);

// --- Processor and process ---------------------------------------------------------------------

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

typedef struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

// The processor as the calling process sees it: a 32-bit process on a 64-bit machine sees x86.
void WINAPI GetSystemInfo(LPSYSTEM_INFO info);
// The machine's own processor (machine.conf). Exported from Windows 5.1 on.
void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info);

// The pseudo handle of the calling process.
HANDLE WINAPI GetCurrentProcess();
// TRUE in *wow64 for a 32-bit process on a 64-bit machine. Only the current process can be
// asked here; another handle fails with 6. Exported from Windows 5.1 on.
BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64);

// The machine's computer name (machine.conf). *size in characters: on entry the buffer's, on
// return the name's without the terminator, or the needed size with 111 when it is too small.
#define MAX_COMPUTERNAME_LENGTH 15
BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size);

// --- Modules -----------------------------------------------------------------------------------

// The system modules the program looks functions up in: "kernel32" and "netapi32" (with or
// without ".dll", any case). Other names fail with 126. A module exports what the configured
// Windows version has (GetProductInfo from 6.0, NetValidatePasswordPolicy from 5.2, ...).
// "libcurl" is the transfer library the program carries: LoadLibraryW loads it (126 when it
// cannot), GetModuleHandleW finds it only once loaded, and it exports every call of its own.
HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
HMODULE WINAPI LoadLibraryW(LPCWSTR name);
BOOL WINAPI FreeLibrary(HMODULE handle);
// Null with 127 for a function the module does not export.
FARPROC WINAPI GetProcAddress(HMODULE handle, LPCSTR name);

// --- File version resources --------------------------------------------------------------------

#define VS_FFI_SIGNATURE 0xFEEF04BDL

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// The size of the block GetFileVersionInfoW fills for this executable, 0 on failure: 2 or 3
// for a missing file, 193 when it is no PE image, 1813 when it has no version resource.
DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the version block into `data`; fails as GetFileVersionInfoSizeW does, and with 122
// when `size` is smaller than the block.
BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// Looks up "\" (the VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (the language and code-page
// pairs) or "\StringFileInfo\<lang><codepage>\<name>" (a NUL-terminated wide text, *length in
// characters) in a block from GetFileVersionInfoW. FALSE when the entry is absent.
BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);

// --- IP helper ---------------------------------------------------------------------------------

typedef struct _MIB_IPADDRROW {
    DWORD dwAddr;  // network byte order
    DWORD dwIndex;
    DWORD dwMask;
    DWORD dwBCastAddr;
    DWORD dwReasmSize;
    unsigned short unused1;
    unsigned short wType;
} MIB_IPADDRROW, *PMIB_IPADDRROW;

typedef struct _MIB_IPADDRTABLE {
    DWORD dwNumEntries;
    MIB_IPADDRROW table[1];
} MIB_IPADDRTABLE, *PMIB_IPADDRTABLE;

#define MIB_IPADDR_PRIMARY 0x0001

// The machine's IPv4 addresses (machine.conf), sorted by address when `order`. Returns 0, 122
// with the needed byte count in *size when the buffer is null or small, 87 for a null size,
// 13 when the configured list cannot be read.
DWORD WINAPI GetIpAddrTable(PMIB_IPADDRTABLE table, PULONG size, BOOL order);

// --- Network management: the password policy ---------------------------------------------------

#define NERR_Success 0
#define NERR_BASE 2100
#define NERR_PasswordTooShort (NERR_BASE + 145)
#define NERR_PasswordTooLong (NERR_BASE + 603)
#define NERR_PasswordNotComplexEnough (NERR_BASE + 604)

typedef enum _NET_VALIDATE_PASSWORD_TYPE {
    NetValidateAuthentication = 1,
    NetValidatePasswordChange = 2,
    NetValidatePasswordReset = 3
} NET_VALIDATE_PASSWORD_TYPE;

typedef struct _NET_VALIDATE_PASSWORD_HASH {
    ULONG Length;
    BYTE* Hash;
} NET_VALIDATE_PASSWORD_HASH, *PNET_VALIDATE_PASSWORD_HASH;

typedef struct _NET_VALIDATE_PERSISTED_FIELDS {
    ULONG PresentFields;
    FILETIME PasswordLastSet;
    FILETIME BadPasswordTime;
    FILETIME LockoutTime;
    ULONG BadPasswordCount;
    ULONG PasswordHistoryLength;
    PNET_VALIDATE_PASSWORD_HASH PasswordHistory;
} NET_VALIDATE_PERSISTED_FIELDS;

typedef struct _NET_VALIDATE_PASSWORD_CHANGE_INPUT_ARG {
    NET_VALIDATE_PERSISTED_FIELDS InputPersistedFields;
    LPWSTR ClearPassword;
    LPWSTR UserAccountName;
    NET_VALIDATE_PASSWORD_HASH HashedPassword;
    BOOLEAN PasswordMatch;
} NET_VALIDATE_PASSWORD_CHANGE_INPUT_ARG;

typedef struct _NET_VALIDATE_PASSWORD_RESET_INPUT_ARG {
    NET_VALIDATE_PERSISTED_FIELDS InputPersistedFields;
    LPWSTR ClearPassword;
    LPWSTR UserAccountName;
    NET_VALIDATE_PASSWORD_HASH HashedPassword;
    BOOLEAN PasswordMustChangeAtNextLogon;
    BOOLEAN ClearLockout;
} NET_VALIDATE_PASSWORD_RESET_INPUT_ARG;

typedef struct _NET_VALIDATE_OUTPUT_ARG {
    NET_VALIDATE_PERSISTED_FIELDS ChangedPersistedFields;
    NET_API_STATUS ValidationStatus;
} NET_VALIDATE_OUTPUT_ARG;

// Checks a new password (change or reset) against the machine's policy (machine.conf: minimum
// and maximum length, complexity) and returns NERR_Success with a result in *output, whose
// ValidationStatus is NERR_Success, NERR_PasswordTooShort, NERR_PasswordTooLong,
// NERR_PasswordNotComplexEnough or ERROR_INVALID_PASSWORD (a change whose old password did not
// match). Returns 87 for a missing input, output or password, 50 for authentication checks
// (not emulated).
NET_API_STATUS WINAPI NetValidatePasswordPolicy(LPCWSTR serverName, LPVOID qualifier,
                                                NET_VALIDATE_PASSWORD_TYPE validationType, LPVOID input,
                                                LPVOID* output);
// Frees an output of NetValidatePasswordPolicy and clears *output.
NET_API_STATUS WINAPI NetValidatePasswordPolicyFree(LPVOID* output);

// --- Shell -------------------------------------------------------------------------------------

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SE_ERR_FNF 2
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_NOASSOC 31

// Records the call as one line of <root>/kernel/shell-execute.log. An http, https or file URL
// is handed to the host command named by machine.conf's "browser_command" (with the URL as its
// last argument) when there is one; a program file of the machine is run with the parameters.
// Waits for the started command, which stands for a launcher. Returns a value above 32 on
// success, else SE_ERR_FNF (no such program), SE_ERR_NOASSOC (nothing handles the document) or
// SE_ERR_ACCESSDENIED (it cannot be started).
HINSTANCE WINAPI ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                               INT show);

// Special folders.
#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTUP 0x0007
#define CSIDL_STARTMENU 0x000b
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_STARTUP 0x0018
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_WINDOWS 0x0024
#define CSIDL_SYSTEM 0x0025
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILESX86 0x002a
#define CSIDL_PROGRAM_FILES_COMMON 0x002b
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000

// The folder's Windows path in `path` (MAX_PATH characters). With `create` the folder is made
// when missing. FALSE for an unknown folder index or a folder that is missing (and not created).
BOOL WINAPI SHGetSpecialFolderPathW(HWND window, LPWSTR path, int folder, BOOL create);

// The arguments of a command line by the Windows parsing rules (quotes, backslashes before
// quotes, the program name read up to its closing quote or first blank). Returns an array of
// *count texts to release with LocalFree; an empty line gives the program's own path.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* count);

// NOLINTEND(bugprone-reserved-identifier)
