// The shell's special folders of the emulated machine, laid out as Windows 6.x lays them out for
// the account machine.conf names ("user_name", Administrator by default).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "platform/api/win_system.h"
#include "platform/host_info/os_identity.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace {

// Maps a folder id to a fixed Windows path, then checks the matching host directory.
// SHGetSpecialFolderPathW gets the path from folderPath, creates the host directory if asked, and
// returns the Windows form, never the host one. Per-user folders hang off the configured account's
// profile, and the program folders depend on the emulated system's bitness.
std::wstring profile() { return L"C:\\Users\\" + platform::fromUtf8(machine::config("user_name", "Administrator")); }

// A 32-bit process on a 64-bit machine is shown the 32-bit program folder.
std::wstring programFiles() {
    auto identity = machine::osIdentity();
    // Without a known identity the plain folder is used.
    return identity && identity->runsUnderWow64() ? L"C:\\Program Files (x86)" : L"C:\\Program Files";
}

std::wstring programFilesX86() {
    auto identity = machine::osIdentity();
    // Just a system known not to be 64-bit lacks the separate x86 folder; an unknown identity
    // counts as 64-bit here.
    return identity && !identity->nativeIs64Bit() ? L"C:\\Program Files" : L"C:\\Program Files (x86)";
}

// Ids outside the switch give an empty result, which the caller reports as an invalid parameter.
std::optional<std::wstring> folderPath(int folder) {
    const std::wstring roaming = profile() + L"\\AppData\\Roaming";
    const std::wstring startMenu = roaming + L"\\Microsoft\\Windows\\Start Menu";
    const std::wstring commonStartMenu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    switch (folder) {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY: return profile() + L"\\Desktop";
        case CSIDL_PROGRAMS: return startMenu + L"\\Programs";
        case CSIDL_PERSONAL: return profile() + L"\\Documents";
        case CSIDL_STARTUP: return startMenu + L"\\Programs\\Startup";
        case CSIDL_STARTMENU: return startMenu;
        case CSIDL_COMMON_STARTMENU: return commonStartMenu;
        case CSIDL_COMMON_PROGRAMS: return commonStartMenu + L"\\Programs";
        case CSIDL_COMMON_STARTUP: return commonStartMenu + L"\\Programs\\Startup";
        case CSIDL_COMMON_DESKTOPDIRECTORY: return std::wstring(L"C:\\Users\\Public\\Desktop");
        case CSIDL_APPDATA: return roaming;
        case CSIDL_LOCAL_APPDATA: return profile() + L"\\AppData\\Local";
        case CSIDL_COMMON_APPDATA: return std::wstring(L"C:\\ProgramData");
        case CSIDL_WINDOWS: return std::wstring(L"C:\\Windows");
        case CSIDL_SYSTEM: return std::wstring(L"C:\\Windows\\System32");
        case CSIDL_PROGRAM_FILES: return programFiles();
        case CSIDL_PROFILE: return profile();
        case CSIDL_PROGRAM_FILESX86: return programFilesX86();
        // Built on programFiles, so a 32-bit process on a 64-bit system gets the common folder
        // under "(x86)".
        case CSIDL_PROGRAM_FILES_COMMON: return programFiles() + L"\\Common Files";
        case CSIDL_COMMON_DOCUMENTS: return std::wstring(L"C:\\Users\\Public\\Documents");
        default: return std::nullopt;
    }
}

}  // namespace

BOOL WINAPI SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL create) {
    if (path == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    // The create flag may be combined with the id and has the same effect as the create argument.
    // It must be masked off before the lookup, or no case would match.
    if (folder & CSIDL_FLAG_CREATE) create = TRUE;
    auto windowsPath = folderPath(folder & ~CSIDL_FLAG_CREATE);
    // The buffer's size is not passed in, so MAX_PATH characters including the terminator is the
    // limit.
    if (!windowsPath || windowsPath->size() >= MAX_PATH) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    return platform::guarded<BOOL>(FALSE, [&]() -> BOOL {
        auto host = machine::hostPath(*windowsPath);
        std::error_code error;
        // The creation error is not examined, because the directory test that follows decides the
        // outcome and overwrites it.
        if (create) std::filesystem::create_directories(host, error);
        if (!std::filesystem::is_directory(host, error)) return platform::fail(FALSE, platform::missingPathError(host));
        // copy writes no terminator, so it is added separately. The caller's buffer is first
        // touched here, after the checks have passed.
        windowsPath->copy(path, windowsPath->size());
        path[windowsPath->size()] = L'\0';
        return TRUE;
    });
}
