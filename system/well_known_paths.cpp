/*
 * Asks the shell for the folder's path in a zeroed MAX_PATH buffer and returns it as a string,
 * raising when the call fails.
 */
#include "system/well_known_paths.h"

#include "platform/api/windows.h"
#include "system/vexception.h"

std::wstring getWellKnownPath(int folder, bool create) {
    WCHAR path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, folder, create ? TRUE : FALSE))
        throw vexception(L"SHGetSpecialFolderPath failed for index " + std::to_wstring(folder),
                         VExceptionFrame{L"", "getWellKnownPath", __LINE__});
    return path;
}
