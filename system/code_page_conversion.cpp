#include "system/code_page_conversion.h"

#include <algorithm>
#include <climits>
#include <string>
#include <type_traits>

#include "platform/api/windows.h"

namespace {

// Windows takes lengths as int; a longer text cannot be handed over in one call.
bool fitsWindowsLength(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// Invalid UTF-8 or UTF-16 is refused rather than silently replaced; Windows accepts the
// strictness flag only for UTF-8 when writing narrow text.
DWORD wideToNarrowFlags(UINT codePage) { return codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0; }

// True when every character is below 0x80: UTF-8 and wide text then hold the same numbers, and a
// conversion is a copy (names, keys and values nearly always are, and are converted by the
// thousand).
template <class Char>
bool isAscii(const std::basic_string<Char>& text) {
    return std::all_of(text.begin(), text.end(), [](Char c) { return static_cast<std::make_unsigned_t<Char>>(c) < 0x80; });
}

}  // namespace

bool convertToNarrow(const std::wstring& text, UINT codePage, std::string& narrow) {
    if (text.empty()) {
        narrow.clear();
        return true;
    }
    if (!fitsWindowsLength(text.size())) return false;
    if (codePage == CP_UTF8 && isAscii(text)) {
        narrow.assign(text.begin(), text.end());
        return true;
    }
    int length = static_cast<int>(text.size());
    DWORD flags = wideToNarrowFlags(codePage);
    int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    std::string result(static_cast<std::size_t>(size), '\0');
    int written = WideCharToMultiByte(codePage, flags, text.data(), length, result.data(), size, nullptr, nullptr);
    if (written <= 0) return false;
    result.resize(static_cast<std::size_t>(written));
    narrow = std::move(result);
    return true;
}

bool convertToWide(const std::string& text, UINT codePage, std::wstring& wide) {
    if (text.empty()) {
        wide.clear();
        return true;
    }
    if (!fitsWindowsLength(text.size())) return false;
    if (codePage == CP_UTF8 && isAscii(text)) {
        wide.assign(text.begin(), text.end());
        return true;
    }
    int length = static_cast<int>(text.size());
    int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) return false;
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), size);
    if (written <= 0) return false;
    result.resize(static_cast<std::size_t>(written));
    wide = std::move(result);
    return true;
}

std::wstring wideFromForeignText(const std::string& text) {
    std::wstring wide;
    try {
        if (convertToWide(text, CP_UTF8, wide) || convertToWide(text, CP_ACP, wide)) return wide;
    } catch (...) {
        // Out of memory for the conversion: the bytes alone still say something.
    }
    std::wstring bytes;
    for (char c : text) bytes += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return bytes;
}
