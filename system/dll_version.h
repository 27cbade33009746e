// The file version an executable or library carries in its version resource.
#pragma once

#include <cstdint>
#include <string>

// The file version of the executable `path`: the fixed file information's most significant
// part in the high 32 bits, the least significant in the low. Raises the exception of the
// Win32 code when the version information cannot be read, `vexception` when it has no fixed part.
uint64_t getDllVersion(const std::wstring& path);
