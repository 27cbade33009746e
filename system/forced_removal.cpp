#include "system/forced_removal.h"

#include <vector>

#include "platform/api/windows.h"
#include "system/exception_frame.h"
#include "system/file_name.h"
#include "system/file_system_ops.h"
#include "system/log.h"
#include "system/removal_access.h"
#include "system/security_descriptor.h"
#include "system/text.h"
#include "system/vexception.h"
#include "system/vfile.h"
#include "system/vsid.h"

namespace {

constexpr ACCESS_MASK kRemovalRights = DELETE | FILE_WRITE_ATTRIBUTES;
const wchar_t kRecyclerFolder[] = L"Recycler";
const wchar_t kRecyclerSubfolder[] = L"{86066D57-9347-46a7-B4DB-971D9EF36D29}";

// Everyone may open, list and add to the recycler folders, and delete what they put there.
constexpr DWORD kEveryoneOnFolders = 0x1300E7;
constexpr DWORD kEveryoneOnFiles = 0x130080;
constexpr DWORD kSubfoldersAndFiles = 3;  // SUB_CONTAINERS_AND_OBJECTS_INHERIT
constexpr DWORD kSubfoldersOnly = 2;      // CONTAINER_INHERIT_ACE
constexpr DWORD kFilesOnlyNotItself = 9;  // OBJECT_INHERIT_ACE + INHERIT_ONLY_ACE

// Takes the entry over so that this process may delete it, and clears its read-only flag.
void unlock(const std::wstring& path) {
    grantAccessForRemoval(path, SE_FILE_OBJECT, kRemovalRights);
    setFileAttributes(path, getFileAttributes(path) & ~FILE_ATTRIBUTE_READONLY);
}

// A directory whose list denies this process its attributes would stop a forced removal here,
// after its content went: with force it is taken over like any other stubborn entry.
void clearReadOnly(const std::wstring& directory, bool force) {
    try {
        setFileAttributes(directory, getFileAttributes(directory) & ~FILE_ATTRIBUTE_READONLY);
    } catch (const vexception& failure) {
        if (!force) throw;
        LogLine(3) << "Taking over " << cstr(directory) << ": " << cstr(failure.text());
        unlock(directory);
    }
}

std::wstring joined(const std::wstring& directory, const std::wstring& name) {
    return VFileName::removeTrailingSeparators(directory) + L"\\" + name;
}

struct Listing {
    std::vector<std::wstring> files;
    std::vector<std::wstring> directories;
};

// The entries of `directory` in enumeration order; false with the code when the search cannot start.
bool list(const std::wstring& directory, Listing& listing, DWORD& code) {
    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(joined(directory, L"*.*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) {
        code = GetLastError();
        return false;
    }
    do {
        std::wstring name = data.cFileName;
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            listing.files.push_back(joined(directory, name));
        else if (name != L"." && name != L"..")
            listing.directories.push_back(joined(directory, name));
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return true;
}

Listing listForRemoval(const std::wstring& directory, bool force) {
    Listing listing;
    DWORD code = ERROR_SUCCESS;
    if (list(directory, listing, code) || !force || code == ERROR_NO_MORE_FILES || code == ERROR_NO_DATA)
        return listing;
    unlock(directory);
    Listing again;
    if (!list(directory, again, code)) return Listing{};
    return again;
}

void moveIntoRecycler(const std::wstring& source, const std::wstring& target, bool force) {
    if (MoveFileExW(source.c_str(), target.c_str(), 0)) return;
    if (!force)
        throwOsError(L"Move file '" + source + L"' to '" + target + L"'", GetLastError(),
                     frameOf("removeDir", __LINE__));
    unlock(source);
    VFile::moveEx(source, target, 0);
}

// Removes one entry of the tree with `remove` (DeleteFileW or RemoveDirectoryW), through the
// recycler when one is given. `what` names the entry in the message ("file", "directory").
void removeEntry(const std::wstring& path, bool force, const std::wstring& recycler, BOOL(WINAPI* remove)(LPCWSTR),
                 const wchar_t* what) {
    std::wstring doomed = path;
    if (!recycler.empty()) {
        doomed = joined(recycler, createGuidString(false));
        moveIntoRecycler(path, doomed, force);
    }
    if (remove(doomed.c_str())) return;
    DWORD code = GetLastError();
    if (force) {
        unlock(doomed);
        if (remove(doomed.c_str())) return;
        code = GetLastError();
    }
    if (recycler.empty())
        throwOsError(std::wstring(L"delete ") + what + L" " + path, code, frameOf("removeDir", __LINE__));
    LogLine(3) << "Leaving " << cstr(path) << " in the recycler as " << cstr(doomed) << ": "
               << cstr(win32MessageText(code));
}

ExplicitAccessList recyclerGrants(const VSID& admins, const VSID& system, const VSID& everyone) {
    ExplicitAccessList grants;
    grants.grant(admins.get(), GENERIC_ALL, kSubfoldersAndFiles, false)
        .grant(system.get(), GENERIC_ALL, kSubfoldersAndFiles, false)
        .grant(everyone.get(), kEveryoneOnFolders, kSubfoldersOnly, false)
        .grant(everyone.get(), kEveryoneOnFiles, kFilesOnlyNotItself, false);
    return grants;
}

void createRecyclerFolder(const std::wstring& path) {
    if (VDirectory::exists(path)) return;
    VSID admins = VSID::admins(), system = VSID::system(), everyone = VSID::everyone();
    SecurityDescriptor descriptor(recyclerGrants(admins, system, everyone), false);
    try {
        VDirectory::createAll(path, descriptor.attributes());
    } catch (const vexception& failure) {
        if (!VDirectory::exists(path)) throw;
        LogLine(3) << "The recycler folder " << cstr(path) << " was made meanwhile: " << cstr(failure.text());
    }
}

}  // namespace

void removeFile(const std::wstring& path, bool force) {
    if (DeleteFileW(path.c_str())) return;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return;
    if (force) {
        unlock(path);
        if (DeleteFileW(path.c_str())) return;
        code = GetLastError();
    }
    throwOsError(L"DeleteFile '" + path + L"'", code, frameOf("removeFile", __LINE__));
}

void removeDir(const std::wstring& directory, bool force, const std::wstring& recycler) {
    // A link or junction is removed as it is: following it would empty a tree outside this one.
    if (!isLinkOrJunction(directory)) {
        Listing listing = listForRemoval(directory, force);
        for (const std::wstring& file : listing.files) removeEntry(file, force, recycler, DeleteFileW, L"file");
        for (const std::wstring& subdirectory : listing.directories) removeDir(subdirectory, force, recycler);
    }
    clearReadOnly(directory, force);
    removeEntry(directory, force, recycler, RemoveDirectoryW, L"directory");
}

std::wstring getRecyclerDir(const std::wstring& path) {
    std::wstring absolute = PathIsRelativeW(path.c_str()) ? VFileName::combine(VDirectory::current(), path) : path;
    std::wstring recycler = VFileName::combine(VFileName::root(absolute), kRecyclerFolder);
    createRecyclerFolder(recycler);
    std::wstring folder = VFileName::combine(recycler, kRecyclerSubfolder);
    createRecyclerFolder(folder);
    return folder;
}
