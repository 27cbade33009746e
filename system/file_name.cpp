/*
 * Edits Windows paths as text, asks the file system about them, creates directories and steps
 * through a directory search. Some path edits are plain string work of any length, while others go
 * through shell calls with buffers sized by MAX_PATH. Most system failures are raised with a frame
 * naming the function, but a missing file is an ordinary false from fileExist and from the start
 * of a search. A VFileFinder owns one search handle at a time: first() opens it, next() advances
 * it, and close() or the destructor releases it.
 */
#include "system/file_name.h"

#include <algorithm>
#include <vector>

#include "system/exception_frame.h"
#include "system/log.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Windows reports a missing last component and a missing directory on the way to it with different
// codes; both mean the path is not there.
bool isNotFound(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

std::vector<std::wstring> pathComponents(const std::wstring& path) {
    std::vector<std::wstring> components;
    std::wstring current;
    for (wchar_t c : path) {
        if (c == L'\\') {
            if (!current.empty()) components.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) components.push_back(current);
    return components;
}

// A ".." cancels the component before it, but stays when there is none left to cancel: a\..\..\b
// folds to ..\b.
std::vector<std::wstring> foldDotComponents(const std::vector<std::wstring>& components) {
    std::vector<std::wstring> stack;
    for (const std::wstring& component : components) {
        if (component == L".") continue;
        if (component == L".." && !stack.empty() && stack.back() != L"..") {
            stack.pop_back();
            continue;
        }
        stack.push_back(component);
    }
    return stack;
}

}  // namespace

std::wstring VFileName::canonicalize(const std::wstring& path) {
    WCHAR buffer[MAX_PATH + 1] = {};
    if (!PathCanonicalizeW(buffer, path.c_str()))
        throw vexception(L"PathCanonicalize failed for path " + path, frameOf("VFileName::canonicalize", __LINE__));
    return buffer;
}

// Slashes are turned first, because the split knows only the backslash. /a/./b/../c/ becomes
// \a\c\, its two ends put back after the folding.
std::wstring VFileName::normalize(const std::wstring& path) {
    std::wstring text = path;
    for (wchar_t& c : text)
        if (c == L'/') c = L'\\';
    bool leading = !text.empty() && text.front() == L'\\';
    bool trailing = !text.empty() && text.back() == L'\\';

    std::wstring result;
    for (const std::wstring& component : foldDotComponents(pathComponents(text))) {
        if (!result.empty()) result += L'\\';
        result += component;
    }
    if (leading) result.insert(0, 1, L'\\');
    // A lone "\" already carries both ends; a path that folds away entirely stays relative
    // rather than turning into the root.
    if (trailing && !result.empty() && result.back() != L'\\') result += L'\\';
    return result;
}

std::string VFileName::canonicalizeUtf8(const std::string& path) { return cstr(canonicalize(normalize(wstr(path)))); }

std::wstring VFileName::combine(const std::wstring& directory, const std::wstring& fileName) {
    WCHAR buffer[MAX_PATH + 1] = {};
    std::wstring head = removeTrailingSeparators(directory);
    std::wstring tail = removeLeadingSeparators(fileName);
    if (!PathCombineW(buffer, head.c_str(), tail.c_str()))
        throw vexception(L"PathCombine failed for dir " + directory + L" and fileName " + fileName,
                         frameOf("VFileName::combine", __LINE__));
    return buffer;
}

std::wstring VFileName::removeTrailingSeparators(const std::wstring& path) {
    auto end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

std::wstring VFileName::removeLeadingSeparators(const std::wstring& path) {
    std::wstring::size_type start = 0;
    while (start < path.size() && isSeparator(path[start])) ++start;
    return path.substr(start);
}

std::wstring VFileName::removeFileSpec(const std::wstring& path) {
    // The shell call cuts the path in place, so it gets a writable copy with a terminator of its
    // own.
    std::vector<WCHAR> buffer(path.begin(), path.end());
    buffer.push_back(L'\0');
    PathRemoveFileSpecW(buffer.data());
    return buffer.data();
}

std::wstring VFileName::fileName(const std::wstring& path) { return PathFindFileNameW(path.c_str()); }

std::wstring VFileName::parent(const std::wstring& path) {
    const wchar_t* name = PathFindFileNameW(path.c_str());
    // The name pointer lies within the path's own text, so the distance is the length of the
    // directory part: 5 for C:\a\b.txt, which leaves C:\a once the separator is gone. A bare file
    // name gives an empty parent.
    return removeTrailingSeparators(path.substr(0, static_cast<std::size_t>(name - path.c_str())));
}

// Raises nothing: whenever the system gives no usable answer, the path comes back as it was.
std::wstring VFileName::fullPath(const std::wstring& path) {
    DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::vector<WCHAR> buffer(needed + 1);
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // On success the length leaves out the terminator; a value as large as the buffer means the
    // result outgrew it between the two calls.
    if (length == 0 || length >= buffer.size()) return path;
    return std::wstring(buffer.data(), length);
}

std::wstring VFileName::root(const std::wstring& path) {
    std::vector<WCHAR> buffer(path.begin(), path.end());
    buffer.resize(std::max<std::size_t>(buffer.size(), MAX_PATH) + 1, L'\0');
    if (!PathStripToRootW(buffer.data()))
        throw vexception(L"PathStripToRoot failed for fileName=" + path, frameOf("VFileName::root", __LINE__));
    return buffer.data();
}

std::wstring VFileName::expandEnvironmentStrings(const std::wstring& text) {
    std::wstring context = L"ExpandEnvironmentStrings(" + text + L")";
    DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0) throwOsError(context, GetLastError(), frameOf("VFileName::expandEnvironmentStrings", __LINE__));
    std::vector<WCHAR> buffer(needed + 1, L'\0');
    DWORD written = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), needed + 1);
    // Here the count includes the terminator, so exactly needed + 1 still fits; more means that a
    // variable grew since the first call.
    if (written == 0 || written > needed + 1)
        throwOsError(context, written == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER,
                     frameOf("VFileName::expandEnvironmentStrings", __LINE__));
    return buffer.data();
}

// Case and extension do not matter: "com1.log" is cut to "com1" and matches, while "COM0" and
// "COM10" do not. A name of blanks alone is cut to nothing and is no device.
bool isDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    base = base.substr(0, base.find_last_not_of(' ') + 1);  // "CON .txt" is CON too
    // Only three or four characters can name a device: the rest need no upper-case copy.
    if (base.size() != 3 && base.size() != 4) return false;
    std::string upper;
    for (char c : base) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (upper == "NUL" || upper == "CON" || upper == "AUX" || upper == "PRN") return true;
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// `isDirectory` is written only when the path exists, so a caller reading it after false sees its
// own initial value. Failures other than absence, such as denied access, raise.
bool fileExist(const std::wstring& path, bool* isDirectory) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        if (isNotFound(code)) return false;
        throwOsError(L"retrieves attributes for file or directory " + path, code, frameOf("fileExist", __LINE__));
    }
    if (isDirectory) *isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return true;
}

void makeDir(const std::wstring& path, LPSECURITY_ATTRIBUTES attributes) {
    if (!CreateDirectoryW(path.c_str(), attributes))
        throwOsError(L"CreateDirectory(" + path + L")", GetLastError(), frameOf("makeDir", __LINE__));
}

std::wstring getSystemRootDir() {
    WCHAR buffer[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_SYSTEM, FALSE))
        throwOsError(L"SHGetSpecialFolderPath(CSIDL_SYSTEM)", GetLastError(), frameOf("getSystemRootDir", __LINE__));
    // The parent of the system directory is wanted: C:\Windows\System32 with ".." folds to
    // C:\Windows.
    return VFileName::canonicalize(VFileName::combine(buffer, L".."));
}

// True for a file as well as for a directory; `isFile` tells which, and is false when nothing was
// found. An empty path returns before `isFile` is written.
bool VDirectory::exists(const std::wstring& path, bool* isFile) {
    if (path.empty()) return false;
    try {
        bool isDirectory = false;
        bool found = fileExist(path, &isDirectory);
        if (isFile) *isFile = found && !isDirectory;
        return found;
    } catch (...) {
        rethrowAsVException(frameOf(wformat(L"Unable to verify that directory '%s' exist", path.c_str()),
                                    "VDirectory::exists", __LINE__));
    }
}

// Parents are made first: for C:\a\b on an empty drive the calls go down to C:, which exists, then
// make C:\a and C:\a\b on the way back. Each directory made gets the same security attributes.
void VDirectory::createAll(const std::wstring& path, LPSECURITY_ATTRIBUTES attributes) {
    std::wstring directory = VFileName::removeTrailingSeparators(path);
    if (directory.empty() || exists(directory)) return;
    std::wstring parent = VFileName::removeFileSpec(directory);
    // A drive or a relative name has no parent to make; stopping here keeps the recursion finite.
    if (!parent.empty() && parent != directory) createAll(parent, attributes);
    makeDir(directory, attributes);
}

std::wstring VDirectory::current() {
    DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) throwOsError(L"get current directory", GetLastError(), frameOf("VDirectory::current", __LINE__));
    std::vector<WCHAR> buffer(needed + 1, L'\0');
    DWORD written = GetCurrentDirectoryW(needed + 1, buffer.data());
    // `needed` counts the terminator and a successful `written` does not, so a larger value means
    // the directory changed to a longer one in between.
    if (written == 0 || written > needed)
        throwOsError(L"get current directory", written == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER,
                     frameOf("VDirectory::current", __LINE__));
    return buffer.data();
}

VFileFinder::~VFileFinder() {
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
        close();
    } catch (const vexception& failure) {
        LogLine(3) << "VFileFinder: " << cstr(failure.fullText());
    }
}

bool VFileFinder::first(const std::wstring& pattern) {
    // An earlier search is closed first, so one finder can serve several patterns without leaking
    // a handle.
    close();
    WIN32_FIND_DATAW data{};
    search_ = FindFirstFileW(pattern.c_str(), &data);
    if (search_ == INVALID_HANDLE_VALUE) {
        clearEntry();
        DWORD code = GetLastError();
        if (isNotFound(code)) return false;
        throwOsError(L"FindFirstFile(" + pattern + L")", code, frameOf("VFileFinder::first", __LINE__));
    }
    takeEntry(data);
    return true;
}

// False both at the end of the search and when none is open. Reaching the end clears the entry but
// keeps the handle until close().
bool VFileFinder::next() {
    if (search_ == INVALID_HANDLE_VALUE) return false;
    WIN32_FIND_DATAW data{};
    if (FindNextFileW(search_, &data)) {
        takeEntry(data);
        return true;
    }
    clearEntry();
    DWORD code = GetLastError();
    if (code == ERROR_NO_MORE_FILES) return false;
    throwOsError(L"FindNextFile", code, frameOf("VFileFinder::next", __LINE__));
}

void VFileFinder::close() {
    if (search_ == INVALID_HANDLE_VALUE) return;
    HANDLE search = search_;
    // The member is reset before the handle is closed, so if the failure raises, the destructor
    // does not close the same handle again.
    search_ = INVALID_HANDLE_VALUE;
    if (!FindClose(search)) throwOsError(L"FindClose", GetLastError(), frameOf("VFileFinder::close", __LINE__));
}

void VFileFinder::takeEntry(const WIN32_FIND_DATAW& data) {
    fileName_ = data.cFileName;
    attributes_ = data.dwFileAttributes;
}

void VFileFinder::clearEntry() {
    fileName_.clear();
    attributes_ = 0;
}
