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

// Appends the UTF-8 form of a scalar value.
void appendUtf8(std::string& out, char32_t codePoint);

struct Utf8Decoded {
    char32_t codePoint = 0;
    size_t length = 1;  // bytes used: the whole sequence, or the maximal invalid part (at least 1)
    bool valid = false;
};

// Decodes the sequence starting at `at` (< text.size()); overlong forms, surrogates, values beyond
// U+10FFFF and cut sequences are invalid.
Utf8Decoded decodeUtf8(const std::string& text, size_t at);
Utf8Decoded decodeUtf8(const char* text, size_t size, size_t at);

}  // namespace platform
