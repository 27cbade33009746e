// Base services: last error, system messages, code pages, environment, clock, debugger.
#pragma once

// The Windows tag names (_FILETIME, HKEY__, ...) are kept, reserved as they are.
// NOLINTBEGIN(bugprone-reserved-identifier)

#ifdef _WIN32
#include "platform/api/windows_native.h"
#else
#include <cstdarg>

#include "platform/api/win_types.h"

// Last error, kept per thread.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);

// System message texts.
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Fills `buffer` with the English text of `messageId` (ending in "\r\n") and returns its
// length without the terminator; 0 with 317 for an unknown code, 122 when `size` is too small.
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an LPWSTR* that receives a LocalAlloc'd text.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                            va_list* arguments);
// Memory of the local heap, as FormatMessageW hands it out. LocalFree returns NULL on success.
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL WINAPI LocalFree(HLOCAL memory);

// Code pages.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_UTF8 65001
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

// The machine's ANSI code page (machine.conf, 1252 by default).
UINT WINAPI GetACP();
// With `wideSize` 0 returns the needed length; -1 for `multiByteSize` means a null-terminated input.
// Invalid input under MB_ERR_INVALID_CHARS fails with 1113; a short buffer with 122; an unknown page with 87.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteSize, LPWSTR wide,
                               int wideSize);
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideSize, LPSTR multiByte,
                               int multiByteSize, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// Environment block of this process: names are case-insensitive and case-preserving.
// Returns the length without the terminator, or the size needed (with the terminator) when the
// buffer is too small; 0 with 203 when the variable is not set.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable. Children started by this process receive the block.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// The block as "name=value\0...\0\0"; free it with FreeEnvironmentStringsW.
LPWSTR WINAPI GetEnvironmentStringsW();
BOOL WINAPI FreeEnvironmentStringsW(LPWSTR block);
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);

// Clock.
typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

DWORD WINAPI GetTickCount();
ULONGLONG WINAPI GetTickCount64();
void WINAPI Sleep(DWORD milliseconds);
void WINAPI GetLocalTime(LPSYSTEMTIME time);
void WINAPI GetSystemTime(LPSYSTEMTIME time);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME time);
// The calendar parts of a FILETIME (milliseconds truncated). FALSE with ERROR_INVALID_PARAMETER
// for a count with the top bit set.
BOOL WINAPI FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// A UTC FILETIME moved by the machine's offset from UTC at that time. FALSE with
// ERROR_INVALID_PARAMETER for a count with the top bit set or one the time zone cannot place.
BOOL WINAPI FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);

// Debugger.
BOOL WINAPI IsDebuggerPresent();
void WINAPI OutputDebugStringA(LPCSTR text);
void WINAPI OutputDebugStringW(LPCWSTR text);

// Time zone of the machine (the host's TZ): bias in minutes west of UTC and the zone names.
typedef struct _TIME_ZONE_INFORMATION {
    LONG Bias;
    WCHAR StandardName[32];
    SYSTEMTIME StandardDate;
    LONG StandardBias;
    WCHAR DaylightName[32];
    SYSTEMTIME DaylightDate;
    LONG DaylightBias;
} TIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2
DWORD WINAPI GetTimeZoneInformation(LPTIME_ZONE_INFORMATION information);

#endif  // _WIN32

// NOLINTEND(bugprone-reserved-identifier)
