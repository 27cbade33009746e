// printf-style wide formatting with the Windows meaning of the directives: in a wide format
// "%s" and "%c" take wide arguments, "%hs", "%hc", "%S" and "%C" narrow ones, and "%I64",
// "%I32" and "%I" give the argument size. This host's C library reads "%s" as narrow text in
// the current locale, so strings and characters are put in here and only numbers are handed
// to it, one directive at a time.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

#include "system/code_page_conversion.h"
#include "system/vexception.h"

namespace {

const std::size_t kLongestText = 6553600;
const wchar_t kTooLong[] = L"Error on try call vaformat";

// A wide character passed through "..." arrives promoted: as an int where wint_t is narrower
// (Windows, whose wint_t has 16 bits), and reading it as wint_t there is undefined.
using PromotedWideChar = std::conditional_t<(sizeof(wint_t) < sizeof(int)), int, wint_t>;

struct Directive {
    std::wstring flags;
    int width = -1;      // -1: none
    int precision = -1;  // -1: none
    std::wstring length;
    wchar_t conversion = L'\0';
};

bool isOneOf(wchar_t c, const wchar_t* set) { return c != L'\0' && std::wcschr(set, c) != nullptr; }

int readNumber(const wchar_t*& at) {
    int value = 0;
    while (*at >= L'0' && *at <= L'9' && value < 100000000) value = value * 10 + (*at++ - L'0');
    while (*at >= L'0' && *at <= L'9') ++at;
    return value;
}

// Reads the directive after its "%"; "*" width and precision are taken from the arguments.
Directive readDirective(const wchar_t*& at, va_list& arguments) {
    Directive d;
    while (isOneOf(*at, L"-+ #0")) d.flags += *at++;
    if (*at == L'*') {
        ++at;
        d.width = va_arg(arguments, int);
        if (d.width < 0) {
            d.flags += L'-';
            d.width = -d.width;
        }
    } else if (*at >= L'0' && *at <= L'9') {
        d.width = readNumber(at);
    }
    if (*at == L'.') {
        ++at;
        if (*at == L'*') {
            ++at;
            d.precision = va_arg(arguments, int);
            if (d.precision < 0) d.precision = -1;
        } else {
            d.precision = readNumber(at);
        }
    }
    if (at[0] == L'I' && at[1] == L'6' && at[2] == L'4') {
        d.length = L"ll";
        at += 3;
    } else if (at[0] == L'I' && at[1] == L'3' && at[2] == L'2') {
        at += 3;
    } else if (at[0] == L'I') {
        d.length = L"z";
        at += 1;
    } else {
        while (isOneOf(*at, L"hlLqjzt")) d.length += *at++;
    }
    d.conversion = *at;
    if (*at != L'\0') ++at;
    return d;
}

// `text` cut to the precision and padded to the width.
std::wstring placed(std::wstring text, const Directive& d) {
    if (d.precision >= 0 && text.size() > static_cast<std::size_t>(d.precision)) text.resize(d.precision);
    if (d.width > 0 && text.size() < static_cast<std::size_t>(d.width)) {
        std::wstring padding(d.width - text.size(), L' ');
        bool left = d.flags.find(L'-') != std::wstring::npos;
        text = left ? text + padding : padding + text;
    }
    return text;
}

std::wstring narrowArgument(const char* text) { return text ? wideFromForeignText(text) : std::wstring(L"(null)"); }

std::wstring wideArgument(const wchar_t* text) { return text ? std::wstring(text) : std::wstring(L"(null)"); }

// One numeric directive through the C library, with a buffer that grows until it fits.
template <typename T>
std::wstring number(const Directive& d, const wchar_t* hostLength, T value) {
    std::wstring spec = L"%" + d.flags;
    if (d.width >= 0) spec += std::to_wstring(d.width);
    if (d.precision >= 0) spec += L"." + std::to_wstring(d.precision);
    spec += hostLength;
    spec += d.conversion;
    for (std::size_t size = 64; size <= kLongestText; size *= 2) {
        std::vector<wchar_t> buffer(size);
        int written = std::swprintf(buffer.data(), buffer.size(), spec.c_str(), value);
        if (written >= 0) return std::wstring(buffer.data(), static_cast<std::size_t>(written));
    }
    return kTooLong;
}

std::wstring signedNumber(const Directive& d, va_list& arguments) {
    if (d.length == L"ll" || d.length == L"q") return number(d, L"ll", va_arg(arguments, long long));
    if (d.length == L"l") return number(d, L"l", va_arg(arguments, long));
    if (d.length == L"z" || d.length == L"t")
        return number(d, L"ll", static_cast<long long>(va_arg(arguments, std::ptrdiff_t)));
    if (d.length == L"j") return number(d, L"ll", static_cast<long long>(va_arg(arguments, intmax_t)));
    if (d.length == L"hh") return number(d, L"hh", va_arg(arguments, int));
    if (d.length == L"h") return number(d, L"h", va_arg(arguments, int));
    return number(d, L"", va_arg(arguments, int));
}

std::wstring unsignedNumber(const Directive& d, va_list& arguments) {
    if (d.length == L"ll" || d.length == L"q") return number(d, L"ll", va_arg(arguments, unsigned long long));
    if (d.length == L"l") return number(d, L"l", va_arg(arguments, unsigned long));
    if (d.length == L"z" || d.length == L"t")
        return number(d, L"ll", static_cast<unsigned long long>(va_arg(arguments, std::size_t)));
    if (d.length == L"j") return number(d, L"ll", static_cast<unsigned long long>(va_arg(arguments, uintmax_t)));
    if (d.length == L"hh") return number(d, L"hh", va_arg(arguments, unsigned int));
    if (d.length == L"h") return number(d, L"h", va_arg(arguments, unsigned int));
    return number(d, L"", va_arg(arguments, unsigned int));
}

std::wstring converted(const Directive& d, va_list& arguments) {
    bool narrow = d.length == L"h" || d.conversion == L'S' || d.conversion == L'C';
    switch (d.conversion) {
        case L'd':
        case L'i': return signedNumber(d, arguments);
        case L'u':
        case L'o':
        case L'x':
        case L'X': return unsignedNumber(d, arguments);
        case L'e':
        case L'E':
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            if (d.length == L"L") return number(d, L"L", va_arg(arguments, long double));
            return number(d, L"", va_arg(arguments, double));
        case L'p': return number(d, L"", va_arg(arguments, void*));
        case L's':
        case L'S':
            return placed(narrow ? narrowArgument(va_arg(arguments, const char*))
                                 : wideArgument(va_arg(arguments, const wchar_t*)),
                          d);
        case L'c':
        case L'C':
            if (narrow)
                return placed(std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(va_arg(arguments, int)))),
                              d);
            return placed(std::wstring(1, static_cast<wchar_t>(va_arg(arguments, PromotedWideChar))), d);
        case L'n':
            // Writing through an argument is never wanted in a message; the pointer is skipped.
            (void)va_arg(arguments, void*);
            return std::wstring();
        default:
            return std::wstring(1, L'%') + d.flags + d.length + (d.conversion ? std::wstring(1, d.conversion) : L"");
    }
}

}  // namespace

std::wstring wformatV(const wchar_t* format, va_list arguments) {
    if (format == nullptr) return std::wstring();
    va_list remaining;
    va_copy(remaining, arguments);
    std::wstring out;
    for (const wchar_t* at = format; *at != L'\0' && out.size() <= kLongestText;) {
        if (*at != L'%') {
            out += *at++;
            continue;
        }
        ++at;
        if (*at == L'%') {
            out += *at++;
            continue;
        }
        Directive d = readDirective(at, remaining);
        out += converted(d, remaining);
    }
    va_end(remaining);
    if (out.size() >= kLongestText) return kTooLong;
    return out;
}
