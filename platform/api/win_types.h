// Basic Windows types, constants and result codes used by the system library.
// Declared by us from what the code needs; the values are the Windows ones.
#pragma once

#ifdef _WIN32
#include "platform/api/windows_native.h"
#else
#include <cstddef>
#include <cstdint>

// Stands in for the Windows type, constant and error-code definitions when _WIN32 is not defined;
// a Windows build takes windows_native.h instead. The 32-bit types are built on fixed-width
// integers rather than long, which is 64 bits wide on many non-Windows targets and would change
// structure layouts.
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef uint64_t DWORD64;
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
// The width of wchar_t depends on the platform, often 4 bytes outside Windows, so byte counts need
// sizeof(WCHAR), not a fixed 2.
typedef wchar_t WCHAR;
// A plain void pointer, so the compiler cannot tell one kind of handle from another.
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef uintptr_t ULONG_PTR;
// win_system.h repeats this typedef through ULONG_PTR; C++ accepts that only while both name the
// same type.
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef intptr_t LONG_PTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WINAPI
#define MAX_PATH 260
// Minus one is widened to pointer size first, so each bit is set; this differs from null, and a
// null test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))

// Win32 error codes the system meets.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_DRIVE 15L
#define ERROR_CURRENT_DIRECTORY 16L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_NOT_READY 21L
#define ERROR_SEEK 25L
#define ERROR_NOT_DOS_DISK 26L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_SHARING_BUFFER_EXCEEDED 36L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_BUFFER_OVERFLOW 111L
#define ERROR_DISK_FULL 112L
// Short buffers have several codes: QueryServiceConfigW gives 122, GetComputerNameW 111 and
// EnumDependentServicesW 234.
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_ENVVAR_NOT_FOUND 203L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DIRECTORY 267L
#define ERROR_NOT_OWNER 288L
#define ERROR_DIRECTORY_NOT_SUPPORTED 336L
#define ERROR_MR_MID_NOT_FOUND 317L
#define ERROR_INVALID_FLAGS 1004L
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#define ERROR_SERVICE_DOES_NOT_EXIST 1060L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_NOT_FOUND 1168L
#define ERROR_NONE_MAPPED 1332L
#define ERROR_PASSWORD_TOO_SHORT 2245L

// Language identifier "neutral, user default" used with FormatMessageW.
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
// The sublanguage goes above the low 10 bits: MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT) is 1 <<
// 10, or 0x0400. Nothing is masked, so p must stay below 0x400.
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))

#endif  // _WIN32
