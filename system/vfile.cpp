/*
 * Opens files, sets their times and moves them at once or at the next restart, raising an
 * exception with the system's error code when one of these calls fails. The instance methods share
 * one held handle, and path_ supplies the name for their messages. The static ones take paths:
 * setFileTimesToNow goes through setFileTime, which opens a VFile of its own.
 */
#include "system/vfile.h"

#include "system/exception_frame.h"
#include "system/vexception.h"

void VFile::open(const std::wstring& path, DWORD access, DWORD shareMode, DWORD creationDisposition,
                 DWORD flagsAndAttributes) {
    handle_.close();  // first: the file may be the one held, opened without sharing
    // Set before the attempt, so path() names the file last tried even when the open fails.
    path_ = path;
    handle_.reset(
        CreateFileW(path.c_str(), access, shareMode, nullptr, creationDisposition, flagsAndAttributes, nullptr));
    if (!handle_) throwOsError(L"Open file '" + path + L"'", GetLastError(), frameOf("VFile::open", __LINE__));
}

void VFile::setTime(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
    if (!SetFileTime(handle(), creation, lastAccess, lastWrite))
        throwOsError(L"Set time of file '" + path_ + L"'", GetLastError(), frameOf("VFile::setTime", __LINE__));
}

void VFile::setFileTime(const std::wstring& path, const FILETIME* creation, const FILETIME* lastAccess,
                        const FILETIME* lastWrite) {
    VFile file;
    // Flags of 0 leave out FILE_FLAG_BACKUP_SEMANTICS, so a directory cannot be opened here and
    // raises.
    file.open(path, FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING, 0);
    // If this throws, the destructor of file closes the handle.
    file.setTime(creation, lastAccess, lastWrite);
    file.close();
}

void VFile::moveEx(const std::wstring& source, const std::wstring& target, DWORD flags) {
    if (!MoveFileExW(source.c_str(), target.c_str(), flags))
        throwOsError(L"Move file '" + source + L"' to '" + target + L"'", GetLastError(),
                     frameOf("VFile::moveEx", __LINE__));
}

void VFile::setFileTimesToNow(const std::wstring& path) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    setFileTime(path, &now, &now, &now);
}

void VFile::removeAtRestart(const std::wstring& path) {
    // Success means only that the request is recorded; the path stays until the restart.
    if (!MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        throwOsError(L"Pending removing " + path, GetLastError(), frameOf("VFile::removeAtRestart", __LINE__));
}

void VFile::replaceAtRestart(const std::wstring& source, const std::wstring& target) {
    if (!MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING))
        throwOsError(L"Pending replacing " + target, GetLastError(), frameOf("VFile::replaceAtRestart", __LINE__));
}
