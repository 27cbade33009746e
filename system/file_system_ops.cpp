/*
 * Wraps single Windows file calls on wide paths and turns their failure results into exceptions
 * that carry the system's code; isLinkOrJunction answers false instead. Two functions do more:
 * createGuidString has the RPC runtime make and format a GUID, and tempPath finds the temporary
 * directory and creates it with a restricted access list when it is missing.
 */
#include "system/file_system_ops.h"

#include <vector>

#include "system/exception_frame.h"
#include "system/file_name.h"
#include "system/security_descriptor.h"
#include "system/vexception.h"
#include "system/vsid.h"

namespace {

constexpr DWORD kInheritedByAll = 3;  // subfolders and files

}  // namespace

DWORD getFileAttributes(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throwOsError(L"GetFileAttributes(" + path + L")", GetLastError(), frameOf("getFileAttributes", __LINE__));
    return attributes;
}

bool isLinkOrJunction(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has all bits set, so it must be ruled out first; otherwise a missing path
    // would pass the flag test and count as a link.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Replaces the whole attribute set. To change one flag, read the current set with
// getFileAttributes and pass it back modified.
void setFileAttributes(const std::wstring& path, DWORD attributes) {
    if (!SetFileAttributesW(path.c_str(), attributes))
        throwOsError(L"SetFileAttributes(" + path + L")", GetLastError(), frameOf("setFileAttributes", __LINE__));
}

void copyFile(const std::wstring& source, const std::wstring& target, bool failIfExists) {
    if (!CopyFileW(source.c_str(), target.c_str(), failIfExists ? TRUE : FALSE))
        throwOsError(L"copy file " + source + L" to " + target, GetLastError(), frameOf("copyFile", __LINE__));
}

void renameFile(const std::wstring& source, const std::wstring& target) {
    // Flags 0 leave out the replacing and cross-volume copying that fileops::rename asks for, so
    // either case fails.
    if (!MoveFileExW(source.c_str(), target.c_str(), 0))
        throwOsError(L"rename file " + source + L" to " + target, GetLastError(), frameOf("renameFile", __LINE__));
}

std::wstring createGuidString(bool random) {
    UUID uuid{};
    RPC_STATUS status = random ? UuidCreate(&uuid) : UuidCreateSequential(&uuid);
    // RPC_S_UUID_LOCAL_ONLY still delivers a usable GUID, one guaranteed unique on this computer
    // only.
    if (status != RPC_S_OK && status != RPC_S_UUID_LOCAL_ONLY)
        throwWin32Error(L"Unable to create GUID", static_cast<DWORD>(status));
    RPC_WSTR text = nullptr;
    status = UuidToStringW(&uuid, &text);
    if (status != RPC_S_OK) throwWin32Error(L"Unable to create GUID", static_cast<DWORD>(status));
    // The text belongs to the RPC runtime, so it is copied before RpcStringFreeW releases it.
    std::wstring result = reinterpret_cast<const wchar_t*>(text);  // RPC_WSTR is unsigned short* on Windows
    RpcStringFreeW(&text);
    return result;
}

std::wstring tempPath() {
    DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0) throwOsError(L"GetTempPath", GetLastError(), frameOf("tempPath", __LINE__));
    std::vector<WCHAR> buffer(needed + 1, L'\0');
    DWORD written = GetTempPathW(needed + 1, buffer.data());
    // The first call counts the terminating null, the second does not. For "C:\Temp\" needed is 9
    // and written is 8. A larger value means the path grew between the calls and did not fit.
    if (written == 0 || written > needed)
        throwOsError(L"GetTempPath", written == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER,
                     frameOf("tempPath", __LINE__));
    std::wstring path = buffer.data();
    if (!VDirectory::exists(path)) {
        // The program keeps downloads and unpacked installers here: other accounts must not be
        // able to read or replace them, so only administrators and LocalSystem get in.
        VSID admins = VSID::admins();
        VSID system = VSID::system();
        ExplicitAccessList grants;
        grants.grant(admins.get(), GENERIC_ALL, kInheritedByAll, false)
            .grant(system.get(), GENERIC_ALL, kInheritedByAll, false);
        SecurityDescriptor descriptor(grants, false);
        // Has to precede createAll, which applies the descriptor at creation, so the directory
        // never exists with inherited entries. Missing parents get the same list.
        descriptor.protectDacl();
        VDirectory::createAll(path, descriptor.attributes());
    }
    return path;
}
