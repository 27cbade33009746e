/*
 * Trims, splits, lowers and formats narrow and wide text. The functions keep no state between
 * calls; most return a new string, while toLowerInPlace and trimInPlace change the caller's
 * buffer. toLower and formatText only wrap toLowerInPlace and formatTextV.
 */
#include "system/string_functions.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

const char kWhiteSpace[] = " \f\n\r\t\v";

}  // namespace

std::wstring concatWide(const std::wstring& first, const std::wstring& second) { return first + second; }

std::wstring trimTrailingWide(const std::wstring& text, const std::wstring& characters) {
    std::size_t last = text.find_last_not_of(characters);
    return last == std::wstring::npos ? std::wstring() : text.substr(0, last + 1);
}

std::vector<std::wstring> splitWide(const std::wstring& text, const std::wstring& delimiters) {
    std::vector<std::wstring> pieces;
    std::size_t start = text.find_first_not_of(delimiters);
    while (start != std::wstring::npos) {
        std::size_t end = text.find_first_of(delimiters, start);
        pieces.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
        // Skips a whole run of delimiters, so "a,,b" split at "," gives "a" and "b". After the
        // last piece `end` is npos, the search finds nothing and the loop stops.
        start = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

std::string ensureTrailingChar(const std::string& text, char c) {
    if (!text.empty() && text.back() == c) return text;
    return text + c;
}

std::string toLower(const std::string& text) {
    std::string result = text;
    toLowerInPlace(result);
    return result;
}

void toLowerInPlace(std::string& text) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined
    // behaviour.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string trim(const std::string& text) {
    std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return std::string();
    std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

void trimInPlace(char* text) {
    if (text == nullptr) return;
    std::size_t length = std::strlen(text);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) --length;
    std::size_t first = 0;
    while (first < length && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    // Source and target overlap when leading space is dropped, which memmove allows and memcpy
    // does not.
    std::memmove(text, text + first, length - first);
    text[length - first] = '\0';
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The length test must come first: with a longer suffix the subtraction would wrap around.
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string prefixBeforeDot(const std::string& text) { return text.substr(0, text.find('.')); }

std::string formatTextV(const char* format, va_list arguments) {
    va_list probe;
    // Measuring uses up a va_list, so both passes work on their own copy and `arguments` stays
    // unread.
    va_copy(probe, arguments);
    int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed < 0) return "Error on try call vaformat";
    // One extra character holds the terminator vsnprintf writes; the resize below drops it again.
    std::string result(static_cast<std::size_t>(needed) + 1, '\0');
    va_list fill;
    va_copy(fill, arguments);
    std::vsnprintf(result.data(), result.size(), format, fill);
    va_end(fill);
    result.resize(static_cast<std::size_t>(needed));
    return result;
}

std::string formatText(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string result = formatTextV(format, arguments);
    va_end(arguments);
    return result;
}
