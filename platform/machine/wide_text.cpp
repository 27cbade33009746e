/*
 * Converts text between the host's UTF-8 and wide strings, and compares names without regard to
 * case. Both conversions replace what they cannot code and carry on, so they report no error. The
 * comparisons rest on upperCase, which maps one character to one character and keeps no state or
 * locale.
 */
#include "platform/machine/wide_text.h"

#include <algorithm>
#include <type_traits>

#include "platform/machine/utf8.h"

namespace platform {

// Text crossing the boundary is nearly always ASCII: its leading ASCII part is copied as it is,
// and only what follows is coded character by character.
std::string toUtf8(const std::wstring& text) {
    std::string out(text.size(), '\0');
    size_t at = 0;
    // wchar_t may be signed; without the cast a negative value would pass as ASCII.
    for (; at < text.size() && static_cast<std::make_unsigned_t<wchar_t>>(text[at]) < 0x80; ++at)
        out[at] = static_cast<char>(text[at]);
    if (at == text.size()) return out;
    out.resize(at);
    for (; at < text.size(); ++at)
        appendUtf8(out, isEncodable(text[at]) ? static_cast<char32_t>(text[at]) : kReplacement);
    return out;
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    size_t at = 0;
    for (; at < text.size() && static_cast<unsigned char>(text[at]) < 0x80; ++at) out[at] = text[at];
    if (at == text.size()) return out;
    out.resize(at);
    while (at < text.size()) {
        auto decoded = decodeUtf8(text, at);
        out.push_back(static_cast<wchar_t>(decoded.valid ? decoded.codePoint : kReplacement));
        // An invalid sequence has a length of at least 1, so the loop always moves on.
        at += decoded.length;
    }
    return out;
}

wchar_t upperCase(wchar_t c) {
    if (c >= L'a' && c <= L'z') return c - 0x20;
    if (c < 0xE0) return c;
    if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;  // Latin-1, except the division sign
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: pairs
        // In these two ranges the capital is the odd code, as in U+013A to U+0139; elsewhere it is
        // the even one, as in U+0101 to U+0100.
        bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if (oddPairs) return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

std::wstring upperCased(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), upperCase);
    return text;
}

bool equalsNoCase(const std::wstring& left, const std::wstring& right) {
    // The sizes are compared first because std::equal reads as many characters from `right` as
    // `left` has.
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                     [](wchar_t a, wchar_t b) { return upperCase(a) == upperCase(b); });
}

bool lessNoCase(const std::wstring& left, const std::wstring& right) {
    auto l = upperCased(left), r = upperCased(right);
    // "A" sorts before "a", so names that equalsNoCase holds equal still count as different keys
    // in this order.
    return l != r ? l < r : left < right;
}

}  // namespace platform
