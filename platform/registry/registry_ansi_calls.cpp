/*
 * Serves ANSI registry calls by turning names into wide text and passing them to the wide calls,
 * which look up the handle and reach the store. A query reads the whole stored value first,
 * converts string types to the ANSI code page, and only then looks at the caller's buffer, since
 * the size to report is that of the converted bytes. No state is kept between calls.
 */
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/win_base.h"
#include "platform/api/win_registry_ansi.h"
#include "platform/registry/registry_store.h"

namespace {

// The ANSI text as wide text; nothing when it holds bytes the code page does not define.
std::optional<std::wstring> wideOfAnsi(LPCSTR text) {
    if (text == nullptr) return std::wstring();
    int size = static_cast<int>(std::strlen(text));
    if (size == 0) return std::wstring();
    // The size leaves out the terminator, so the measured length does too: "Run" gives 3.
    int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, size, wide.data(), length);
    return wide;
}

// Stored wide string data (its NULs included, as many as there are) in the ANSI code page.
std::vector<BYTE> ansiOfWideData(const std::vector<BYTE>& data) {
    // The division drops trailing bytes that make no whole character: with a 2-byte wchar_t, 7
    // bytes give 3 characters.
    std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
    if (wide.empty()) return {};
    int count = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    std::vector<BYTE> ansi(static_cast<size_t>(length > 0 ? length : 0));
    if (length > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), count, reinterpret_cast<LPSTR>(ansi.data()), length, nullptr,
                            nullptr);
    return ansi;
}

LSTATUS readWideValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS) {
        data.resize(size);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.empty() ? nullptr : data.data(), &size);
        // The failed call has put the needed size in `size`, which the next resize uses.
        if (status == ERROR_MORE_DATA) {
            status = ERROR_SUCCESS;  // grew in between: read again at the new size
            continue;
        }
        // A value that shrank after measuring leaves spare bytes: measured at 20 and read at 12,
        // the last 8 are cut.
        if (status == ERROR_SUCCESS) data.resize(size);
        break;
    }
    return status;
}

}  // namespace

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    std::optional<std::wstring> wideSubKey = wideOfAnsi(subKey);
    if (!wideSubKey) return ERROR_INVALID_PARAMETER;
    // Conversion turns a null subkey into empty text, so the original pointer decides whether null
    // is passed on.
    return RegOpenKeyExW(key, subKey ? wideSubKey->c_str() : nullptr, options, desired, result);
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    std::optional<std::wstring> wideName = wideOfAnsi(valueName);
    if (!wideName) return ERROR_FILE_NOT_FOUND;  // no value can carry a name the page cannot spell
    DWORD storedType = 0;
    std::vector<BYTE> stored;
    LSTATUS status = readWideValue(key, *wideName, storedType, stored);
    if (status != ERROR_SUCCESS) return status;
    std::vector<BYTE> result = regstore::isStringType(storedType) ? ansiOfWideData(stored) : stored;
    if (type) *type = storedType;
    if (!size) return ERROR_SUCCESS;
    auto needed = static_cast<DWORD>(result.size());
    // A short buffer stays untouched, but the type is already set and the size tells how much to
    // allocate. With null data the call skips this and just reports the size.
    if (data && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (data && !result.empty()) std::memcpy(data, result.data(), result.size());
    *size = needed;
    return ERROR_SUCCESS;
}
