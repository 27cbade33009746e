/*
 * Reads a file's version resource in three dependent steps, the size, the block, then the fixed
 * part within the block, and packs its two halves into one number.
 */
#include "system/dll_version.h"

#include <vector>

#include "platform/api/windows.h"
#include "system/exception_frame.h"
#include "system/vexception.h"

uint64_t getDllVersion(const std::wstring& path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        throwOsError(L"GetFileVersionInfoSize for file '" + path + L"'", GetLastError(),
                     frameOf("getDllVersion", __LINE__));
    // The byte size is rounded up to whole DWORDs, so 10 bytes take three elements.
    std::vector<DWORD> block((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data()))
        throwOsError(L"GetFileVersionInfo for file '" + path + L"'", GetLastError(),
                     frameOf("getDllVersion", __LINE__));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        throw vexception(L"VerQueryValue for file '" + path + L"' failed", frameOf("getDllVersion", __LINE__));
    return (static_cast<uint64_t>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
}
