#include "system/installer_home.h"

#include <mutex>

#include "system/file_name.h"
#include "system/log.h"
#include "system/registry.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

const wchar_t kHomeKey[] = L"SOFTWARE\\Vondrelis\\Installer";
const wchar_t kHomeValue[] = L"HOMEDIR";
const wchar_t kHomeFolder[] = L"VondrelisInstaller";

std::mutex homeMutex;
std::string cachedHome;

// The stored home directory; a missing or unreadable value counts as none.
std::wstring storedHomeDir() {
    std::wstring value;
    try {
        if (registry::lookup(HKEY_LOCAL_MACHINE, kHomeKey, kHomeValue, value, REG_SZ) != ERROR_SUCCESS)
            return std::wstring();
    } catch (const vexception& failure) {
        LogLine(2) << "Ignoring the stored installer home directory: " << cstr(failure.text());
        return std::wstring();
    }
    return value;
}

std::wstring storeDefaultHomeDir() {
    std::wstring home = defaultInstallerHomeDir();
    LONG code = registry::write(HKEY_LOCAL_MACHINE, kHomeKey, kHomeValue, home);
    // The default is found again on the next run, so a failed write costs nothing but a log line.
    if (code != ERROR_SUCCESS)
        LogLine(2) << "Unable to store the installer home directory " << cstr(home)
                   << " in the registry: " << cstr(win32MessageText(static_cast<DWORD>(code)));
    return home;
}

}  // namespace

std::wstring defaultInstallerHomeDir() {
    return VFileName::combine(VFileName::parent(getSystemRootDir()), kHomeFolder);
}

std::string getInstallerHomeDir() {
    std::lock_guard<std::mutex> hold(homeMutex);
    if (!cachedHome.empty()) return cachedHome;

    std::wstring home = storedHomeDir();
    if (home.empty()) home = storeDefaultHomeDir();
    // Access list for administrators and LocalSystem only: applied here once the security layer exists.
    if (!VDirectory::exists(home)) VDirectory::createAll(home, nullptr);

    cachedHome = cstr(home);
    return cachedHome;
}

void resetInstallerHomeDirCache() {
    std::lock_guard<std::mutex> hold(homeMutex);
    cachedHome.clear();
}
