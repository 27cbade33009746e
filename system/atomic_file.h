// Replacing a whole file so that readers (other processes included) see either the old file or
// the whole new one.
#pragma once

#include <string>
#include <string_view>

// Writes `data` to `path` (a Windows or host path) through a new temporary file in the same
// directory, renamed over `path` at the end. The temporary file is created exclusively (never
// through an existing name or link), and a link standing at `path` is replaced, not followed.
// With `executable` the file gets mode rwxr-xr-x, else rw-r--r--. The directory must exist.
// Raises error (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) "err_filewrite1" (naming the temporary file)
// or "err_filewrite2"; the temporary file is removed then and `path` is left as it was.
void writeFileAtomically(const std::string& path, std::string_view data, bool executable);

// Writes `data` to `path` for Administrators and LocalSystem alone: a new temporary file beside
// it is made (exclusively) with a protected access list of those two, which the host keeps as
// mode rw-------, before a byte is written, and is then moved over `path` with that list. A link
// or junction standing at `path` is refused, never written through. Raises error (kErrorSystem,
// kAgainNoAdvice, kStateStable, kSupportMaybe) "err_filewrite1" (naming the temporary file) or
// "err_filewrite2"; the temporary file is removed then and `path` is left as it was.
void writePrivateFileAtomically(const std::string& path, std::string_view data);

// Removes the temporary files that writes of `path` by the two functions above, interrupted by a
// kill, left beside it. Failures are logged, nothing raises.
void removeInterruptedWrites(const std::string& path);
