#include "installer/home/installer_home.h"

#include <mutex>

#include "system/file_name.h"
#include "system/log.h"
#include "system/object_security.h"
#include "system/process_state.h"
#include "system/registry.h"
#include "system/removal_access.h"
#include "system/security_descriptor.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/vexception.h"
#include "system/vsid.h"

namespace {

const wchar_t kHomeKey[] = L"SOFTWARE\\Vondrelis\\Installer";
const wchar_t kHomeValue[] = L"HOMEDIR";
const wchar_t kHomeFolder[] = L"VondrelisInstaller";

std::mutex homeMutex;
std::string cachedHome;
std::vector<std::string> foreignEntries;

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

// Whether Administrators or LocalSystem own the entry. An owner may always rewrite the access
// list, and the installer runs programs from here: an owner we cannot even read is a stranger.
bool ownedByAdministratorsOrSystem(const std::wstring& path) {
    AccountSid owner;
    try {
        owner = getObjectOwner(path, SE_FILE_OBJECT);
    } catch (const RunTime::AccessDeniedException& failure) {
        LogLine(2) << failure.what();
        return false;
    }
    return EqualSid(owner.sid(), AccountSid::administrators().sid()) ||
           EqualSid(owner.sid(), AccountSid::localSystem().sid());
}

// Only administrators and LocalSystem may use the home directory and what is in it. The list is
// protected whether the directory is made or found, so nothing the parent grants (the users'
// read access of a drive root, say) flows into it. A directory someone else made before the first
// run, and whatever they put in it, stays theirs until Administrators take it over: each entry is
// taken before its list is written, and a directory before it is listed. An entry the walk cannot
// handle (a name the path mapping cannot carry, say) is named in the log and left as it is:
// every later run must still start.
void protectHomeDir(const std::wstring& home) {
    VSID admins = VSID::admins();
    VSID system = VSID::system();
    ExplicitAccessList grants;
    grants.grant(admins.get(), GENERIC_ALL, false).grant(system.get(), GENERIC_ALL, false);
    SecurityDescriptor descriptor(grants, false);
    descriptor.protectDacl();
    if (!VDirectory::exists(home)) {
        VDirectory::createAll(home, descriptor.attributes());
        return;
    }
    const auto protect = [&](const std::wstring& path, bool) {
        // What every run after the first finds, told by one reading of the entry's security: the
        // list admits Administrators and LocalSystem alone, so only they may change the entry.
        if (holdsProtectedDaclOfAdministrators(path, SE_FILE_OBJECT, descriptor.dacl())) return;
        std::wstring who;
        if (!onlyAdministratorsMayChange(path, who)) {
            LogLine(2) << "Taking " << cstr(path) << " over for Administrators from " << cstr(who);
            foreignEntries.push_back(cstr(path));
            if (!ownedByAdministratorsOrSystem(path)) {
                LogLine(2) << "Taking ownership of " << cstr(path) << " for Administrators";
                takeObjectOwnershipFor(path, SE_FILE_OBJECT, admins.get());
            }
        } else if (holdsProtectedDacl(path, SE_FILE_OBJECT, descriptor.dacl())) {
            // Every run walks the whole home, cached downloads included: an entry already
            // protected is not written again, so a run costs no store write per file.
            return;
        }
        setFileAccess(path, DACL_SECURITY_INFORMATION, descriptor.descriptor());
    };
    walkFileTree(home, true, L"*.*", protect, [](const std::wstring& path, const std::string& why) {
        LogLine(1) << "Warning: unable to protect " << cstr(path) << " in the installer home directory, left as it is: "
                   << why;
    });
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
    protectHomeDir(home);

    cachedHome = cstr(home);
    return cachedHome;
}

std::vector<std::string> foreignHomeEntries() {
    std::lock_guard<std::mutex> hold(homeMutex);
    return foreignEntries;
}

bool onlyAdministratorsChanged(const std::string& path, std::string& why) {
    for (const std::string& foreign : foreignHomeEntries()) {
        if (toLower(foreign) != toLower(path)) continue;
        why = path + " could be changed by others than Administrators";
        return false;
    }
    std::wstring who;
    if (onlyAdministratorsMayChange(wstr(path), who)) return true;
    why = path + " may be changed by " + cstr(who);
    return false;
}

void resetInstallerHomeDirCache() {
    std::lock_guard<std::mutex> hold(homeMutex);
    cachedHome.clear();
    foreignEntries.clear();
}

namespace {
const ProcessStateReset homeReset(ResetLayer::installer, "installer home directory", &resetInstallerHomeDirCache);
}
