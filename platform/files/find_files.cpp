// Directory searches: the matching entries are taken when the search starts and handed out one
// by one, "." and ".." first, the rest in name order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "platform/machine/host_errors.h"
#include "platform/machine/host_files.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;
using platform::Win32Failure;

namespace {

// Takes a snapshot of a directory and hands it out through a handle that is the address of a
// heap-allocated Search. FindFirstFileW resolves the path, collects and sorts the matches, returns
// the first and registers the search; FindNextFileW advances its position and FindClose frees it.
// Later changes to the directory do not show in a running search. The set of open searches is
// shared by all threads under one mutex and decides whether a handle is valid.
struct FoundEntry {
    std::wstring name;
    platform::HostEntry info;
};

struct Search {
    std::vector<FoundEntry> entries;
    // Index of the entry to hand out next; equal to the entry count once the search is exhausted.
    size_t next = 0;
};

// Guards openSearches and also the position of each registered search.
std::mutex searchesMutex;
std::set<Search*> openSearches;

// Matches without recursion by going back to the latest star alone. For "A*BC" and "ABBC" the star
// first takes nothing, C fails against the second B, the star then takes one B and the rest fits.
bool globMatch(const wchar_t* pattern, const wchar_t* name) {
    const wchar_t* star = nullptr;
    const wchar_t* resume = nullptr;
    while (*name) {
        if (*pattern == L'?' || (*pattern != L'*' && *pattern == *name)) {
            ++pattern, ++name;
        } else if (*pattern == L'*') {
            star = pattern++, resume = name;
        } else if (star) {
            pattern = star + 1, name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    return *pattern == L'\0';
}

// Windows matching: without case; "x.*" also takes "x" and "x." takes a name without a dot.
bool matchesPattern(const std::wstring& name, const std::wstring& pattern) {
    std::wstring p = platform::upperCased(pattern), n = platform::upperCased(name);
    if (globMatch(p.c_str(), n.c_str())) return true;
    bool hasDot = n.find(L'.') != std::wstring::npos;
    // The two looser rules below apply to names without a dot, so "*." takes "README" but not
    // "a.txt".
    if (hasDot) return false;
    if (p.size() >= 2 && p.compare(p.size() - 2, 2, L".*") == 0)
        return globMatch(p.substr(0, p.size() - 2).c_str(), n.c_str());
    if (p.size() >= 2 && p.back() == L'.' && p != L"..") return globMatch(p.substr(0, p.size() - 1).c_str(), n.c_str());
    return false;
}

std::vector<FoundEntry> matchingEntries(const platform::WindowsPath& directory, const fs::path& host,
                                        const std::wstring& pattern) {
    std::vector<FoundEntry> found;
    std::error_code error;
    // The error_code forms keep failures out of exceptions; an error ends the loop and is thrown
    // after it, so a partial listing is not returned.
    for (auto it = fs::directory_iterator(host, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::wstring name = platform::fromUtf8(it->path().filename().string());
        // The length limit leaves room for the terminator that fill copies into the fixed-size
        // cFileName.
        if (name.size() < MAX_PATH && matchesPattern(name, pattern))
            found.push_back({name, platform::inspect(it->path())});
    }
    if (error) throw Win32Failure{platform::win32FromErrno(error.value())};
    std::sort(found.begin(), found.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return platform::lessNoCase(a.name, b.name); });
    if (!directory.isRoot()) {  // the root of a drive has no "." and ".."
        std::vector<FoundEntry> dots;
        if (matchesPattern(L".", pattern)) dots.push_back({L".", platform::inspect(host)});
        if (matchesPattern(L"..", pattern)) dots.push_back({L"..", platform::inspect(host.parent_path())});
        // Inserted after the sort, which could otherwise move names ahead of them.
        found.insert(found.begin(), dots.begin(), dots.end());
    }
    return found;
}

void fill(const FoundEntry& entry, LPWIN32_FIND_DATAW data) {
    std::memset(data, 0, sizeof *data);
    data->dwFileAttributes = platform::attributesOf(entry.info);
    data->ftCreationTime = entry.info.creation;
    data->ftLastAccessTime = entry.info.lastAccess;
    data->ftLastWriteTime = entry.info.lastWrite;
    // A size of 5 GiB, 0x140000000, is split into high 1 and low 0x40000000.
    data->nFileSizeHigh = static_cast<DWORD>(entry.info.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(entry.info.size & 0xFFFFFFFFu);
    std::wmemcpy(data->cFileName, entry.name.c_str(), entry.name.size() + 1);
}

// The caller must hold searchesMutex. The pointer is looked up before it is dereferenced, so an
// unknown or already closed handle gives null.
Search* openSearch(HANDLE handle) {
    auto* search = static_cast<Search*>(handle);
    return openSearches.count(search) ? search : nullptr;
}

}  // namespace

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
    return platform::guarded<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
        if (pattern == nullptr || *pattern == L'\0' || data == nullptr) throw Win32Failure{ERROR_FILE_NOT_FOUND};
        auto full = platform::fullPath(pattern);
        auto directory = full;
        std::wstring namePattern;
        // A root or a trailing separator leaves the name pattern empty, and the whole path is
        // taken as the directory.
        if (!full.trailingSeparator && !full.isRoot()) {
            namePattern = full.components.back();
            directory.components.pop_back();
        }
        directory.trailingSeparator = false;
        fs::path host = platform::hostPathOf(directory);
        // Checked before the empty pattern, so a missing directory reports a path error even when
        // no name was given.
        if (!platform::inspect(host).isDirectory) throw Win32Failure{ERROR_PATH_NOT_FOUND};
        if (namePattern.empty()) throw Win32Failure{ERROR_FILE_NOT_FOUND};
        auto search = std::make_unique<Search>();
        search->entries = matchingEntries(directory, host, namePattern);
        if (search->entries.empty()) throw Win32Failure{ERROR_FILE_NOT_FOUND};
        // No lock is needed yet, as no other thread can know this search.
        fill(search->entries[search->next++], data);
        std::lock_guard lock(searchesMutex);
        openSearches.insert(search.get());
        // Ownership is given up after the insert, so the search is still freed if the insert
        // throws.
        return search.release();
    });
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
    // Held until the entry is copied, so FindClose on another thread cannot delete the search
    // meanwhile.
    std::lock_guard lock(searchesMutex);
    Search* search = openSearch(find);
    if (search == nullptr) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    // Reaching the end does not close the handle; FindClose is still needed.
    if (search->next >= search->entries.size()) return platform::fail(FALSE, ERROR_NO_MORE_FILES);
    fill(search->entries[search->next++], data);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE find) {
    std::lock_guard lock(searchesMutex);
    Search* search = openSearch(find);
    if (search == nullptr) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    openSearches.erase(search);
    delete search;
    return TRUE;
}
