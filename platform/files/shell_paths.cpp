// The shell's path utilities: pure text work on buffers of MAX_PATH characters ("\" and "/" both
// separate; a path starting with "/" is a host path and keeps "/" when joined).
#include <cwchar>
#include <string>
#include <vector>

#include "platform/api/win_file.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/windows_path.h"

using platform::isSeparator;

namespace {

bool hasDrive(const std::wstring& text) {
    return text.size() >= 2 && text[1] == L':' && ((text[0] | 0x20) >= L'a' && (text[0] | 0x20) <= L'z');
}

bool isUnc(const std::wstring& text) { return text.size() >= 2 && text[0] == L'\\' && isSeparator(text[1]); }

wchar_t separatorFor(const std::wstring& text) { return !text.empty() && text[0] == L'/' ? L'/' : L'\\'; }

// The part of a path that ".." cannot climb above: "C:\", "C:", "\\server\share", "\" or "/".
std::wstring rootPrefix(const std::wstring& text) {
    if (isUnc(text)) {
        size_t at = 2;
        for (int part = 0; part < 2 && at < text.size(); ++part) {
            while (at < text.size() && !isSeparator(text[at])) ++at;
            if (part == 0 && at < text.size()) ++at;
        }
        return text.substr(0, at);
    }
    if (hasDrive(text)) return text.size() >= 3 && isSeparator(text[2]) ? text.substr(0, 2) + L"\\" : text.substr(0, 2);
    if (!text.empty() && isSeparator(text[0])) return std::wstring(1, text[0]);
    return L"";
}

// Removes "." and "..", folds repeated separators; ".." at the root is dropped.
std::wstring canonical(const std::wstring& text) {
    std::wstring root = rootPrefix(text);
    wchar_t sep = separatorFor(text);
    std::vector<std::wstring> parts;
    size_t at = root.size();
    while (at <= text.size()) {
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        std::wstring part = text.substr(at, end - at);
        if (part == L"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::wstring out = root;
    if (isUnc(root) && !parts.empty()) out += L'\\';
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? std::wstring(1, sep) : L"") + parts[i];
    bool trailing = !text.empty() && isSeparator(text.back()) && !parts.empty() && text.size() > root.size();
    if (trailing) out += sep;
    return out;
}

bool isAbsolute(const std::wstring& text) {
    return hasDrive(text) || isUnc(text) || (!text.empty() && text[0] == L'/');
}

// The joined path, canonical: an absolute `file` replaces `directory`; "\x" keeps its drive.
std::wstring combined(const std::wstring& directory, const std::wstring& file) {
    std::wstring joined;
    if (file.empty()) {
        joined = directory;
    } else if (isAbsolute(file) || directory.empty()) {
        joined = file;
    } else if (file[0] == L'\\') {
        joined = (hasDrive(directory) ? directory.substr(0, 2) : L"") + file;
    } else {
        joined = directory + (isSeparator(directory.back()) ? L"" : std::wstring(1, separatorFor(directory))) + file;
    }
    std::wstring out = canonical(joined);
    return out.empty() && !joined.empty() ? std::wstring(1, separatorFor(joined)) : out;
}

// Writes `text` into a MAX_PATH buffer; false with 206 when it does not fit.
bool store(LPWSTR destination, const std::wstring& text) {
    if (text.size() + 1 > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::wmemcpy(destination, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

BOOL WINAPI PathCanonicalizeW(LPWSTR destination, LPCWSTR source) {
    if (destination == nullptr || source == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    std::wstring text = canonical(source);
    if (text.empty()) text = L"\\";
    if (!store(destination, text)) {
        destination[0] = L'\0';
        return FALSE;
    }
    return TRUE;
}

LPWSTR WINAPI PathCombineW(LPWSTR destination, LPCWSTR directory, LPCWSTR file) {
    if (destination == nullptr) return platform::fail<LPWSTR>(nullptr, ERROR_INVALID_PARAMETER);
    std::wstring dir = directory ? directory : L"", name = file ? file : L"";
    if ((directory == nullptr && file == nullptr) || dir.size() >= MAX_PATH || name.size() >= MAX_PATH) {
        destination[0] = L'\0';
        return platform::fail<LPWSTR>(nullptr,
                                      directory || file ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER);
    }
    if (!store(destination, combined(dir, name))) {
        destination[0] = L'\0';
        return nullptr;
    }
    return destination;
}

BOOL WINAPI PathRemoveFileSpecW(LPWSTR path) {
    if (path == nullptr) return FALSE;
    std::wstring text = path;
    size_t rootLength = rootPrefix(text).size();
    if (text.size() <= rootLength) return FALSE;
    size_t cut;
    if (isSeparator(text.back())) {
        cut = text.size() - 1;
    } else {
        size_t last = text.find_last_of(L"\\/");
        cut = last == std::wstring::npos || last < rootLength ? rootLength : last;
    }
    path[cut] = L'\0';
    return TRUE;
}

LPWSTR WINAPI PathFindFileNameW(LPCWSTR path) {
    if (path == nullptr) return nullptr;
    LPCWSTR name = path;
    for (LPCWSTR at = path; *at; ++at) {
        bool boundary = isSeparator(*at) || *at == L':';
        if (boundary && at[1] != L'\0' && !isSeparator(at[1])) name = at + 1;
    }
    return const_cast<LPWSTR>(name);
}

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
    return path != nullptr && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI PathIsRelativeW(LPCWSTR path) {
    if (path == nullptr || *path == L'\0') return TRUE;
    std::wstring text = path;
    return isSeparator(text[0]) || hasDrive(text) ? FALSE : TRUE;
}

// Leading separators of `more` do not make it absolute: it is always appended (unless it has a drive).
BOOL WINAPI PathAppendW(LPWSTR path, LPCWSTR more) {
    if (path == nullptr || more == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    std::wstring tail = more;
    if (!hasDrive(tail) && !isUnc(tail)) {
        size_t first = tail.find_first_not_of(L"\\/");
        tail = first == std::wstring::npos ? L"" : tail.substr(first);
    }
    return store(path, combined(path, tail)) ? TRUE : FALSE;
}

LPWSTR WINAPI PathAddBackslashW(LPWSTR path) {
    if (path == nullptr) return nullptr;
    size_t length = std::wcslen(path);
    if (length == 0 || isSeparator(path[length - 1])) return path + length;
    if (length + 2 > MAX_PATH) return platform::fail<LPWSTR>(nullptr, ERROR_FILENAME_EXCED_RANGE);
    path[length] = separatorFor(path);
    path[length + 1] = L'\0';
    return path + length + 1;
}
