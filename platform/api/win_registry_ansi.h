// The ANSI forms of the registry reads: names and string data in the machine's ANSI code page.
#pragma once

#include "platform/api/win_registry.h"

// RegOpenKeyExW with the subkey converted from the ANSI code page; 87 when it cannot be converted.
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);

// RegQueryValueExW with the name converted from the ANSI code page. String data (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) comes back in the ANSI code page, with a terminating NUL only when
// the stored data has one; other types come back as stored. Sizes are in bytes; 234 with the
// needed size when `*size` is too small.
LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
