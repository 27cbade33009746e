/*
 * Asks Windows for the executable's path, doubling the buffer until it fits.
 */
#include "system/program_path.h"

#include "platform/api/windows.h"
#include "system/text.h"
#include "system/vexception.h"

std::string getProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            throwOsError(L"GetModuleFileName", GetLastError(), VExceptionFrame{L"", "getProgramPath", __LINE__});
        // A length equal to the buffer size means a cut-off path: 260 characters then become 520.
        if (length < buffer.size()) return cstr(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}
