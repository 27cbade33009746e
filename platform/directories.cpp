// Full paths, the well-known directories of the machine, the current directory and the running
// program's own path.
#include <filesystem>
#include <system_error>

#include "platform/host_errors.h"
#include "platform/host_files.h"
#include "platform/machine.h"
#include "platform/text_out.h"
#include "platform/wide_text.h"
#include "platform/windows_path.h"

using platform::guarded;

namespace {

constexpr const wchar_t* kWindowsDirectory = L"C:\\Windows";
constexpr const wchar_t* kSystemDirectory = L"C:\\Windows\\System32";

// Gives an empty string for a variable that is unset, empty or too long. With MAX_PATH at 260 the
// buffer has 1040 places, so 1039 characters still fit; for a longer value the call returns the
// size it needs, which fails the second test.
std::wstring environmentValue(LPCWSTR name) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetEnvironmentVariableW(name, buffer, MAX_PATH * 4);
    return length > 0 && length < MAX_PATH * 4 ? std::wstring(buffer, length) : std::wstring();
}

// The Windows path of a host path: "X:\..." inside the machine's drives, the host path otherwise.
std::wstring windowsPathOfHost(const std::filesystem::path& host) {
    std::error_code error;
    std::filesystem::path drives;
    try {
        // Without a machine root no drive can be matched, and the host path is given instead.
        drives = machine::root() / "drives";
    } catch (const std::exception&) {
        return platform::fromUtf8(host.string());
    }
    auto relative = host.lexically_relative(drives);
    auto first = relative.begin();
    // A path outside the drives directory starts with ".." once made relative, or comes out empty;
    // a drive's directory has a one-letter name.
    if (relative.empty() || first == relative.end() || first->string() == ".." || first->string().size() != 1)
        return platform::fromUtf8(host.string());
    // With the drives in /m/drives, the host path /m/drives/c/tools/a.exe is c/tools/a.exe here
    // and becomes C:\tools\a.exe.
    std::wstring text = platform::upperCased(platform::fromUtf8(first->string())) + L":";
    for (auto part = std::next(first); part != relative.end(); ++part) text += L"\\" + platform::fromUtf8(part->string());
    // The drive's directory alone leaves just "C:", which would mean the current directory on that
    // drive; the separator makes it the root.
    return text.size() == 2 ? text + L"\\" : text;
}

}  // namespace

DWORD WINAPI GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    if (path == nullptr || *path == L'\0') return platform::fail<DWORD>(0, ERROR_INVALID_NAME);
    return guarded<DWORD>(0, [&] {
        auto full = platform::fullPath(path);
        std::wstring text = full.text();
        DWORD result = platform::copyOutOrNeeded(text, buffer, size);
        // A result equal to the text's length is the sign that the text was copied. Otherwise
        // `filePart` isn't set, as there is nothing in the buffer to point into.
        if (filePart && result == text.size()) {
            // For C:\a\b.txt the last component has 5 of the 10 characters, so the pointer is
            // buffer + 5. A root or a path ending in a separator has no file name and gets null.
            bool hasName = !full.components.empty() && !full.trailingSeparator;
            *filePart = hasName ? buffer + text.size() - full.components.back().size() : nullptr;
        }
        return result;
    });
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size) {
    return platform::copyOutOrNeeded(kWindowsDirectory, buffer, size);
}

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    return platform::copyOutOrNeeded(kSystemDirectory, buffer, size);
}

// TMP, then TEMP, then USERPROFILE, then the Windows directory, as a full path with its separator.
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer) {
    return guarded<DWORD>(0, [&] {
        std::wstring chosen;
        for (LPCWSTR name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
            chosen = environmentValue(name);
            if (!chosen.empty()) break;
        }
        if (chosen.empty()) chosen = kWindowsDirectory;
        auto full = platform::fullPath(chosen);
        std::wstring text = full.text();
        if (!platform::isSeparator(text.back())) text += full.separator();
        return platform::copyOutOrNeeded(text, buffer, size);
    });
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    return guarded<DWORD>(0, [&] { return platform::copyOutOrNeeded(platform::currentDirectory().text(), buffer, size); });
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
    return guarded<BOOL>(FALSE, [&] {
        if (path == nullptr || *path == L'\0') throw platform::Win32Failure{ERROR_INVALID_PARAMETER};
        auto full = platform::fullPath(path);
        // Existence and kind are checked before anything is set, so a failed call leaves the
        // current directory as it was.
        auto entry = platform::requireExisting(platform::hostPathOf(full));
        if (!entry.isDirectory) throw platform::Win32Failure{ERROR_DIRECTORY};
        platform::setCurrentDirectory(full);
        return TRUE;
    });
}

// Only the program itself (a null module) is known; a short buffer gets the truncated path and 122.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (module != nullptr) return platform::fail<DWORD>(0, ERROR_MOD_NOT_FOUND);
    return guarded<DWORD>(0, [&]() -> DWORD {
        // On Linux this link leads to the executable of the running process.
        std::wstring text = windowsPathOfHost(std::filesystem::read_symlink("/proc/self/exe"));
        // Must come before the truncation below, where `size - 1` would wrap round for a size of
        // 0.
        if (size == 0 || buffer == nullptr) return platform::fail<DWORD>(0, ERROR_INSUFFICIENT_BUFFER);
        // The terminator needs a place too: a text of 12 characters with a size of 10 yields 9
        // characters, the terminator and a return value of 10.
        if (text.size() + 1 > size) {
            std::wmemcpy(buffer, text.c_str(), size - 1);
            buffer[size - 1] = L'\0';
            return platform::fail<DWORD>(size, ERROR_INSUFFICIENT_BUFFER);
        }
        std::wmemcpy(buffer, text.c_str(), text.size() + 1);
        return static_cast<DWORD>(text.size());
    });
}
