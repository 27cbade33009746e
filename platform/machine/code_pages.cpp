// The code pages the machine knows: UTF-8, Windows-1252, ISO-8859-1 and US-ASCII. wchar_t is
// 32 bits here, so wide text holds one code point per character (no surrogate pairs).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/win_base.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/utf8.h"

namespace {

constexpr UINT kUtf8 = 65001;
constexpr UINT kWindows1252 = 1252;
constexpr UINT kLatin1 = 28591;
constexpr UINT kAscii = 20127;

// Windows-1252 bytes 0x80-0x9F. The five bytes Windows leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 control of the same value, as Windows maps them.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

UINT resolvedCodePage(UINT codePage) {
    if (codePage == CP_ACP || codePage == CP_OEMCP) return GetACP();  // no separate OEM page here
    return codePage;
}

bool isSingleBytePage(UINT codePage) { return codePage == kWindows1252 || codePage == kLatin1 || codePage == kAscii; }

// The code point of one byte of a single-byte page; nothing for a byte the page does not define.
std::optional<char32_t> singleByteToCodePoint(UINT codePage, unsigned char byte) {
    if (byte < 0x80) return byte;
    if (codePage == kAscii) return std::nullopt;
    if (codePage == kWindows1252 && byte < 0xA0) return kWindows1252High[byte - 0x80];
    return byte;
}

// The byte of a code point in a single-byte page; nothing when the page has none.
std::optional<unsigned char> codePointToSingleByte(UINT codePage, wchar_t c) {
    auto value = static_cast<char32_t>(c);
    if (value < 0x80) return static_cast<unsigned char>(value);
    if (codePage == kAscii) return std::nullopt;
    if (codePage == kWindows1252) {
        for (int i = 0; i < 32; ++i)
            if (kWindows1252High[i] == value) return static_cast<unsigned char>(0x80 + i);
        if (value >= 0x80 && value < 0xA0) return std::nullopt;
    }
    if (value <= 0xFF) return static_cast<unsigned char>(value);
    return std::nullopt;
}

struct Decoded {
    std::wstring text;
    bool invalid = false;
};

Decoded decode(UINT codePage, const char* bytes, size_t size) {
    Decoded out;
    size_t at = 0;
    while (at < size) {
        if (codePage == kUtf8) {
            auto decoded = platform::decodeUtf8(bytes, size, at);
            out.invalid |= !decoded.valid;
            out.text.push_back(static_cast<wchar_t>(decoded.valid ? decoded.codePoint : platform::kReplacement));
            at += decoded.length;
        } else {
            auto c = singleByteToCodePoint(codePage, static_cast<unsigned char>(bytes[at++]));
            out.invalid |= !c;
            out.text.push_back(static_cast<wchar_t>(c.value_or(platform::kReplacement)));
        }
    }
    return out;
}

struct Encoded {
    std::string bytes;
    bool invalid = false;      // a value that is no Unicode scalar (UTF-8)
    bool usedDefault = false;  // a character the page lacks (single-byte pages)
};

Encoded encode(UINT codePage, const wchar_t* text, size_t size, char defaultChar) {
    Encoded out;
    for (size_t i = 0; i < size; ++i) {
        if (codePage == kUtf8) {
            bool encodable = platform::isEncodable(text[i]);
            out.invalid |= !encodable;
            platform::appendUtf8(out.bytes, encodable ? static_cast<char32_t>(text[i]) : platform::kReplacement);
        } else {
            auto byte = codePointToSingleByte(codePage, text[i]);
            out.usedDefault |= !byte;
            out.bytes.push_back(byte ? static_cast<char>(*byte) : defaultChar);
        }
    }
    return out;
}

// Copies `result` out or answers its size, as both conversion calls do.
template <class Char>
int deliver(const std::basic_string<Char>& result, Char* buffer, int bufferSize) {
    if (bufferSize == 0) return static_cast<int>(result.size());
    if (result.size() > static_cast<size_t>(bufferSize)) return platform::fail(0, ERROR_INSUFFICIENT_BUFFER);
    std::copy(result.begin(), result.end(), buffer);
    return static_cast<int>(result.size());
}

}  // namespace

UINT WINAPI GetACP() {
    try {
        return static_cast<UINT>(std::stoul(machine::config("ansi_code_page", "1252")));
    } catch (const std::exception&) {
        return kWindows1252;
    }
}

int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteSize, LPWSTR wide,
                               int wideSize) {
    codePage = resolvedCodePage(codePage);
    if (codePage != kUtf8 && !isSingleBytePage(codePage)) return platform::fail(0, ERROR_INVALID_PARAMETER);
    if (multiByte == nullptr || multiByteSize == 0 || multiByteSize < -1 || wideSize < 0 ||
        (wideSize > 0 && wide == nullptr))
        return platform::fail(0, ERROR_INVALID_PARAMETER);
    if (codePage == kUtf8 && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) != 0)
        return platform::fail(0, ERROR_INVALID_FLAGS);
    return platform::guarded(0, [&] {
        size_t size = multiByteSize == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteSize);
        Decoded decoded = decode(codePage, multiByte, size);
        if (decoded.invalid && (flags & MB_ERR_INVALID_CHARS)) return platform::fail(0, ERROR_NO_UNICODE_TRANSLATION);
        return deliver(decoded.text, wide, wideSize);
    });
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideSize, LPSTR multiByte,
                               int multiByteSize, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    codePage = resolvedCodePage(codePage);
    if (codePage != kUtf8 && !isSingleBytePage(codePage)) return platform::fail(0, ERROR_INVALID_PARAMETER);
    if (wide == nullptr || wideSize == 0 || wideSize < -1 || multiByteSize < 0 ||
        (multiByteSize > 0 && multiByte == nullptr))
        return platform::fail(0, ERROR_INVALID_PARAMETER);
    if (codePage == kUtf8) {
        // UTF-8 can say every character: a default character makes no sense there.
        if (defaultChar != nullptr || usedDefaultChar != nullptr) return platform::fail(0, ERROR_INVALID_PARAMETER);
        if ((flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) return platform::fail(0, ERROR_INVALID_FLAGS);
    } else if (flags & WC_ERR_INVALID_CHARS) {
        return platform::fail(0, ERROR_INVALID_FLAGS);
    }
    return platform::guarded(0, [&] {
        size_t size = wideSize == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideSize);
        Encoded encoded = encode(codePage, wide, size, defaultChar ? *defaultChar : '?');
        if (encoded.invalid && (flags & WC_ERR_INVALID_CHARS)) return platform::fail(0, ERROR_NO_UNICODE_TRANSLATION);
        if (usedDefaultChar) *usedDefaultChar = encoded.usedDefault ? TRUE : FALSE;
        return deliver(encoded.bytes, multiByte, multiByteSize);
    });
}
