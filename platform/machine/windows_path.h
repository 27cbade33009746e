// The lexical model of a Windows path inside the emulation: which drive (or the host file system,
// or a UNC share) and the list of components, with "." and ".." already resolved.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct WindowsPath {
    enum class Form { Drive, Host, Unc };

    Form form = Form::Drive;
    wchar_t drive = L'c';                  // lower-case letter; Form::Drive only
    std::wstring server;                   // Form::Unc only
    std::wstring share;                    // Form::Unc only
    std::vector<std::wstring> components;  // never empty, ".", or ".."
    bool trailingSeparator = false;        // the text ended in a separator after a component

    // "C:\a\b", "/a/b" (host paths keep "/"), "\\server\share\a"; a root ends in its separator.
    std::wstring text() const;
    // The separator this form writes: '/' for host paths, '\' otherwise.
    wchar_t separator() const;
    bool isRoot() const { return components.empty(); }
};

// True for '\' and '/'.
inline bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The complete path of `given`: relative and drive-relative paths are taken against the current
// directory, "\\?\" prefixes dropped, "Z:" is the host file system. Throws std::invalid_argument
// for an empty path or a UNC path without a server.
WindowsPath fullPath(const std::wstring& given);

// The host path of a complete path: drive paths under <root>/drives/<letter>, UNC paths under
// <root>/unc/<server>/<share>, each existing component matched without regard to case (the case
// on disk is kept). Host paths map to themselves. Throws std::runtime_error when a drive or UNC
// path is mapped while ZOLVANE_MACHINE_ROOT is not set.
std::filesystem::path hostPathOf(const WindowsPath& path);

// The complete path of the object `path` names once every link on the way is followed, as the
// system follows them when it opens a name: a target inside the machine's drives is a drive path,
// any other a host path. A drive path that does not resolve (missing, or a dangling link) and
// every other form stay as they are.
WindowsPath withLinksFollowed(const WindowsPath& path);
// As above for a path whose host path `host` (hostPathOf(path)) the caller has already mapped.
WindowsPath withLinksFollowed(const WindowsPath& path, const std::filesystem::path& host);

// The process's current directory as a complete path (initially C:\Windows\System32).
WindowsPath currentDirectory();
void setCurrentDirectory(const WindowsPath& directory);
void resetCurrentDirectory();

}  // namespace platform
