// Full paths, the well-known directories of the machine and the current directory.

#include "platform/machine/host_errors.h"
#include "platform/machine/host_files.h"
#include "platform/machine/machine.h"
#include "platform/machine/text_out.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"

using platform::guarded;

namespace {

constexpr const wchar_t* kWindowsDirectory = L"C:\\Windows";
constexpr const wchar_t* kSystemDirectory = L"C:\\Windows\\System32";

std::wstring environmentValue(LPCWSTR name) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD length = GetEnvironmentVariableW(name, buffer, MAX_PATH * 4);
    // On success the length leaves out the terminator; for a value that doesn't fit it is the size
    // needed, terminator included. Zero stands for unset or empty, so all three cases end as an
    // empty string.
    return length > 0 && length < MAX_PATH * 4 ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

DWORD WINAPI GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    if (path == nullptr || *path == L'\0') return platform::fail<DWORD>(0, ERROR_INVALID_NAME);
    return guarded<DWORD>(0, [&] {
        auto full = platform::fullPath(path);
        std::wstring text = full.text();
        DWORD result = platform::copyOutOrNeeded(text, buffer, size);
        // Only a text that was copied in full can be pointed into, and its length as the result
        // shows that.
        if (filePart && result == text.size()) {
            // Counted back from the end: in D:\docs\x.log the name takes 5 of 13 characters, so
            // the pointer is buffer + 8. With no name, as for D:\, it is null.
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
            // A value too long for environmentValue comes back empty as well, so the search goes
            // on to the next name.
            chosen = environmentValue(name);
            if (!chosen.empty()) break;
        }
        if (chosen.empty()) chosen = kWindowsDirectory;
        auto full = platform::fullPath(chosen);
        std::wstring text = full.text();
        // The text can end in a separator already, as a drive's root does; only otherwise is one
        // added, in the path's own style.
        if (!platform::isSeparator(text.back())) text += full.separator();
        return platform::copyOutOrNeeded(text, buffer, size);
    });
}

DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
    return guarded<DWORD>(0,
                          [&] { return platform::copyOutOrNeeded(platform::currentDirectory().text(), buffer, size); });
}

BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
    return guarded<BOOL>(FALSE, [&] {
        if (path == nullptr || *path == L'\0') throw platform::Win32Failure{ERROR_INVALID_PARAMETER};
        auto full = platform::fullPath(path);
        auto entry = platform::requireExisting(platform::hostPathOf(full));
        // A file is turned away before setCurrentDirectory runs, so the old directory stays in
        // force after a failure.
        if (!entry.isDirectory) throw platform::Win32Failure{ERROR_DIRECTORY};
        platform::setCurrentDirectory(full);
        return TRUE;
    });
}
