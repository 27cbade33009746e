// Wide-path operations through the Windows shell path functions: the pure path rewrites of
// VFileName, directory checks and creation (VDirectory), and a directory search (VFileFinder).
// Failures raise the Windows-layer exceptions (system/vexception.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/api/windows.h"

class VFileName {
public:
    // PathCanonicalizeW of `path` ("." and ".." removed). Raises vexception
    // "PathCanonicalize failed for path " + path.
    static std::wstring canonicalize(const std::wstring& path);

    // `path` with "/" turned into "\", empty and "." components dropped and each ".." folded into
    // the component before it; a ".." with nothing to fold stays. Keeps a leading and a
    // trailing "\". Never throws.
    static std::wstring normalize(const std::wstring& path);

    // normalize and canonicalize of a UTF-8 path, back in UTF-8. Raises as canonicalize does.
    static std::string canonicalizeUtf8(const std::string& path);

    // PathCombineW of `directory` and `fileName` with exactly one "\" between them (an absolute
    // `fileName` replaces the directory). Raises vexception "PathCombine failed for dir " +
    // directory + " and fileName " + fileName when the result exceeds MAX_PATH.
    static std::wstring combine(const std::wstring& directory, const std::wstring& fileName);

    // `path` without every "\" and "/" at its end, or at its start.
    static std::wstring removeTrailingSeparators(const std::wstring& path);
    static std::wstring removeLeadingSeparators(const std::wstring& path);

    // PathRemoveFileSpecW: the path without its last component.
    static std::wstring removeFileSpec(const std::wstring& path);

    // PathFindFileNameW: the last component.
    static std::wstring fileName(const std::wstring& path);

    // The text before the last component, without trailing separators.
    static std::wstring parent(const std::wstring& path);

    // GetFullPathNameW: `path` made complete against the current directory ("." and ".."
    // folded); `path` unchanged when the system cannot complete it. Never throws.
    static std::wstring fullPath(const std::wstring& path);

    // PathStripToRootW: the root of `path` ("C:\", "\\server\share"). Raises vexception
    // "PathStripToRoot failed for fileName=" + path for a path without a root.
    static std::wstring root(const std::wstring& path);

    // `text` with every %NAME% replaced by the environment variable's value (unknown names stay).
    // Raises the exception of the code ("ExpandEnvironmentStrings(" + text + ")").
    static std::wstring expandEnvironmentStrings(const std::wstring& text);
};

// True when Windows takes the path component `name` (UTF-8) for a device rather than a file:
// NUL, CON, AUX, PRN, COM1-COM9 or LPT1-LPT9, in any case, with any extension, and with the
// trailing dots and blanks Windows drops ("nul.txt", "Con .log", "LPT1.").
bool isDeviceName(std::string_view name);

// True when GetFileAttributesW finds `path`; `isDirectory`, when given, receives its directory
// flag. Missing file or path (codes 2, 3) give false; other codes raise the exception of the
// code ("retrieves attributes for file or directory " + path).
bool fileExist(const std::wstring& path, bool* isDirectory = nullptr);

// CreateDirectoryW of `path`. Raises the exception of the code ("CreateDirectory(" + path + ")"),
// VAlreadyExistsException when it exists.
void makeDir(const std::wstring& path, LPSECURITY_ATTRIBUTES attributes);

// The Windows directory: the system folder's parent, canonicalized ("C:\Windows").
std::wstring getSystemRootDir();

class VDirectory {
public:
    // False for an empty path; else whether `path` exists, with `isFile` (when given) telling
    // whether it is something other than a directory. Raises vexception with the frame
    // "Unable to verify that directory '<path>' exist" added.
    static bool exists(const std::wstring& path, bool* isFile = nullptr);

    // Creates `path` and every missing parent, each with `attributes`. An existing path (even
    // a file) is left alone. Raises the exception of makeDir.
    static void createAll(const std::wstring& path, LPSECURITY_ATTRIBUTES attributes = nullptr);

    // The process's current directory (GetCurrentDirectoryW). Raises the exception of the code
    // ("get current directory").
    static std::wstring current();
};

// One directory search at a time: first(pattern), then next() until it gives false.
class VFileFinder {
public:
    VFileFinder() = default;
    // Closes a search that is still open; a failure to close is logged, not raised.
    ~VFileFinder();

    VFileFinder(const VFileFinder&) = delete;
    VFileFinder& operator=(const VFileFinder&) = delete;

    // Closes a search still open, then starts one. True when an entry was found; false when
    // nothing matches or the directory is missing. Raises the exception of other codes.
    bool first(const std::wstring& pattern);

    // The next entry: true when there is one; false at the end (the entry is cleared) or when
    // no search is open. Raises the exception of other codes.
    bool next();

    // Ends the search when one is open. Raises the exception of the code of FindClose.
    void close();

    // The current entry's file name (no directory) and attributes; empty and 0 when none.
    const std::wstring& fileName() const { return fileName_; }
    DWORD attributes() const { return attributes_; }
    bool isDirectory() const { return (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0; }

private:
    void takeEntry(const WIN32_FIND_DATAW& data);
    void clearEntry();

    HANDLE search_ = INVALID_HANDLE_VALUE;
    std::wstring fileName_;
    DWORD attributes_ = 0;
};
