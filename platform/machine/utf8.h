// UTF-8 coding shared by the code pages and the host boundary.
#pragma once

#include <string>

namespace platform {

constexpr char32_t kReplacement = 0xFFFD;

// True for a Unicode scalar value (not a surrogate, not beyond U+10FFFF).
inline bool isEncodable(wchar_t c) {
    auto v = static_cast<char32_t>(c);
    return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF);
}

// The two- to four-byte form of a scalar value from U+0080 up, appended.
void appendUtf8Sequence(std::string& out, char32_t codePoint);

// Appends the UTF-8 form of a scalar value. ASCII, most of the text, goes without a call.
inline void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80)
        out.push_back(static_cast<char>(codePoint));
    else
        appendUtf8Sequence(out, codePoint);
}

struct Utf8Decoded {
    char32_t codePoint = 0;
    size_t length = 1;  // bytes used: the whole sequence, or the maximal invalid part (at least 1)
    bool valid = false;
};

// decodeUtf8 of a sequence whose lead byte is 0x80 or above.
Utf8Decoded decodeUtf8Sequence(const char* text, size_t size, size_t at);

// Decodes the sequence starting at `at` (< size); overlong forms, surrogates, values beyond
// U+10FFFF and cut sequences are invalid. ASCII goes without a call.
inline Utf8Decoded decodeUtf8(const char* text, size_t size, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    return lead < 0x80 ? Utf8Decoded{lead, 1, true} : decodeUtf8Sequence(text, size, at);
}

inline Utf8Decoded decodeUtf8(const std::string& text, size_t at) { return decodeUtf8(text.data(), text.size(), at); }

}  // namespace platform
