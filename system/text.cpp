#include "system/text.h"

#include <boost/format.hpp>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/api/windows.h"
#include "system/command_line_masking.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "system/vexception.h"

namespace {

const char kWhiteSpace[] = " \f\n\r\t\v";

bool isWhiteSpace(char c) { return c != '\0' && std::strchr(kWhiteSpace, c) != nullptr; }

// Windows takes lengths as int; a longer text cannot be handed over in one call.
int windowsLength(std::size_t size, const VExceptionFrame& frame, const wchar_t* message) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw vexception(message, frame);
    return static_cast<int>(size);
}

const wchar_t kCstrFailure[] = L"Maps a wide-character (Unicode) string to a character stringz";
const wchar_t kWstrFailure[] = L"Maps a character string to a wide-character (Unicode) string failed";

// Invalid UTF-8 or UTF-16 is refused rather than silently replaced; Windows accepts the
// strictness flag only for UTF-8 when writing narrow text.
DWORD wideToNarrowFlags(UINT codePage) { return codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0; }

// A message key's text filled with `argument`; a translation without the directive still
// gives its text rather than a formatting failure.
std::string fillMessage(const std::string& key, const std::string& argument) {
    boost::format format(translate(key));
    format.exceptions(boost::io::all_error_bits ^ (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
    return (format % argument).str();
}

[[noreturn]] void throwCommaListError() { throw error() << translate("err_csv_no_quote"); }

// A double-quoted value of a comma list starting after its opening quote at `at`.
std::string readQuotedCommaValue(const std::string& text, std::size_t& at) {
    std::string value;
    while (at < text.size()) {
        char c = text[at];
        if (c == '\\' && at + 1 < text.size() && text[at + 1] == '"') {
            value += '"';
            at += 2;
        } else if (c == '"') {
            ++at;
            break;
        } else {
            value += c;
            ++at;
        }
    }
    return value;
}

// An unquoted value of a comma list: its first character whatever it is, then up to the next
// white space or comma.
std::string readPlainCommaValue(const std::string& text, std::size_t& at) {
    std::size_t start = at++;
    while (at < text.size() && text[at] != ',' && !isWhiteSpace(text[at])) ++at;
    return text.substr(start, at - start);
}

void skipWhiteSpace(const std::string& text, std::size_t& at) {
    while (at < text.size() && isWhiteSpace(text[at])) ++at;
}

// A value of a space list in apostrophes, starting after its opening apostrophe.
std::string readApostropheValue(const std::string& text, std::size_t& at) {
    std::size_t close = text.find('\'', at);
    std::size_t end = close == std::string::npos ? text.size() : close;
    std::string value = text.substr(at, end - at);
    at = close == std::string::npos ? end : close + 1;
    return value;
}

// A value of a space list in double quotes, starting after its opening quote; a backslash
// makes the next character literal, and one at the very end is dropped.
std::string readDoubleQuotedValue(const std::string& text, std::size_t& at) {
    std::string value;
    while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\') ++at;
        if (at < text.size()) value += text[at++];
    }
    if (at < text.size()) ++at;
    return value;
}

std::string readBareValue(const std::string& text, std::size_t& at) {
    std::size_t start = at;
    while (at < text.size() && !isWhiteSpace(text[at])) ++at;
    return text.substr(start, at - start);
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

// --- Conversions -------------------------------------------------------------------------------

std::string cstr(const std::wstring& text, UINT codePage) {
    if (text.empty()) return std::string();
    const VExceptionFrame frame{L"", "cstr", __LINE__};
    int length = windowsLength(text.size(), frame, kCstrFailure);
    DWORD flags = wideToNarrowFlags(codePage);
    int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) throw vexception(kCstrFailure, frame);
    std::string result;
    try {
        result.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw vexception::outOfMemory();
    }
    int written = WideCharToMultiByte(codePage, flags, text.data(), length, result.data(), size, nullptr, nullptr);
    if (written <= 0) throw vexception(kCstrFailure, frame);
    result.resize(static_cast<std::size_t>(written));
    return result;
}

std::wstring wstr(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    const VExceptionFrame frame{L"", "wstr", __LINE__};
    int length = windowsLength(text.size(), frame, kWstrFailure);
    int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (size <= 0) throw vexception(kWstrFailure, frame);
    std::wstring result;
    try {
        result.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw vexception::outOfMemory();
    }
    int written = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, result.data(), size);
    if (written <= 0) throw vexception(kWstrFailure, frame);
    result.resize(static_cast<std::size_t>(written));
    return result;
}

std::string runtimeErrorNarrow(const std::wstring& text, UINT codePage) {
    if (text.empty()) return std::string();
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throwWin32Error("Unable to allocate (%d) bytes", ERROR_NOT_ENOUGH_MEMORY, INT_MAX);
    int length = static_cast<int>(text.size());
    DWORD flags = wideToNarrowFlags(codePage);
    int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        throwWin32Error("Map a wide-character (Unicode) string to a character string failed", GetLastError());
    std::string result;
    try {
        result.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throwWin32Error("Unable to allocate (%d) bytes", ERROR_NOT_ENOUGH_MEMORY, size);
    }
    int written = WideCharToMultiByte(codePage, flags, text.data(), length, result.data(), size, nullptr, nullptr);
    if (written <= 0)
        throwWin32Error("Map a wide-character (Unicode) string to a character string failed", GetLastError());
    result.resize(static_cast<std::size_t>(written));
    return result;
}

std::wstring wideFromForeignText(const std::string& text) {
    try {
        return wstr(text, CP_UTF8);
    } catch (...) {}
    try {
        return wstr(text, CP_ACP);
    } catch (...) {}
    std::wstring bytes;
    for (char c : text) bytes += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return bytes;
}

std::wstring ansiPathToWide(const std::string& path) { return wstr(path, CP_ACP); }

// --- Wide-text operations ----------------------------------------------------------------------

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
        start = text.find_first_not_of(delimiters, end);
    }
    return pieces;
}

// --- String functions --------------------------------------------------------------------------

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
    std::memmove(text, text + first, length - first);
    text[length - first] = '\0';
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return suffix.size() <= text.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string prefixBeforeDot(const std::string& text) { return text.substr(0, text.find('.')); }

bool toBool(const std::string& text) {
    if (text == "true" || text == "1" || text == "yes" || text == "on") return true;
    if (text.empty() || text == "false" || text == "0" || text == "no" || text == "off") return false;
    LogLine(2) << "Converting to boolean: '" << text << "' has been converted to 'false'";
    return false;
}

bool cstrToBool(const char* text) { return text != nullptr && toBool(text); }

long toInt(const std::string& text) {
    if (text.find_first_not_of("0123456789+-") != std::string::npos) throw error() << translate("err_non_digit");
    errno = 0;
    long value = std::atol(text.c_str());
    if (errno != 0) throw error() << translate("err_non_digit");
    return value;
}

std::string quoteCString(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            result += "\\\\";
        } else if (c == '"') {
            result += "\\\"";
        } else if (byte >= 0x20 && byte < 0x7f) {  // printable in the C locale
            result += c;
        } else {
            result += "\\x";
            result += kHexDigits[byte >> 4];
            result += kHexDigits[byte & 0x0f];
        }
    }
    return result + "\"";
}

std::string toJsString(const std::string& text) {
    std::string result = "\"";
    for (char c : text) {
        switch (c) {
            case '\t': result += "\\t"; break;
            case '\n': result += "<br>\\n"; break;
            case '\f': result += "\\f"; break;
            case '"': result += "&quot;"; break;
            case '&': result += "&amp;"; break;
            case '\'': result += "&apos;"; break;
            case '/': result += "\\/"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '\\': result += "\\\\"; break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) result += c;
                break;
        }
    }
    return result + "\"";
}

std::string textToHtml(const std::string& text) {
    // The text reaches a browser: markup characters are escaped before the line breaks
    // become markup of their own.
    std::string result;
    for (char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            case '\'': result += "&#39;"; break;
            case '\n': result += "<br />\n"; break;
            case '\r': break;
            default: result += c; break;
        }
    }
    return result;
}

std::string getEnv(const std::string& name) {
    std::wstring wideName = wstr(name);
    std::wstring buffer(255, L'\0');
    // A stale last error must not make an empty value look like a failure.
    SetLastError(0);
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    while (size > buffer.size()) {
        buffer.assign(static_cast<std::size_t>(size) * 2, L'\0');
        SetLastError(0);
        size = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (size == 0) {
        DWORD code = GetLastError();
        if (code == 0 || code == ERROR_ENVVAR_NOT_FOUND) return std::string();
        throwWin32Error("Unable to get environment variable %s", code, name.c_str());
    }
    buffer.resize(size);
    return cstr(buffer);
}

void setEnv(const std::string& name, const std::string& value) {
    if (!SetEnvironmentVariableW(wstr(name).c_str(), wstr(value).c_str()))
        throwWin32Error("Unable to set environment variable %s=%s", GetLastError(), name.c_str(), value.c_str());
}

void sleepMilliseconds(unsigned long milliseconds) {
    // One call at most just below INFINITE, so a long sleep never turns into an endless one.
    const unsigned long longest = 0xFFFFFFFEUL;
    while (milliseconds > longest) {
        Sleep(static_cast<DWORD>(longest));
        milliseconds -= longest;
    }
    Sleep(static_cast<DWORD>(milliseconds));
}

void sleepSeconds(unsigned long seconds) {
    for (unsigned long i = 0; i < seconds; ++i) sleepMilliseconds(1000);
}

std::string getHostName() { return "localhost"; }

std::string quoteArgument(const std::string& argument) { return cstr(quoteCommandArgument(wstr(argument))); }

std::string formatTextV(const char* format, va_list arguments) {
    va_list probe;
    va_copy(probe, arguments);
    int needed = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (needed < 0) return "Error on try call vaformat";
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

std::vector<std::string> splitCommaList(const std::string& text) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (true) {
        skipWhiteSpace(text, at);
        if (at >= text.size()) break;
        if (text[at] == '"') {
            ++at;
            values.push_back(readQuotedCommaValue(text, at));
            std::size_t comma = text.find(',', at);
            at = comma == std::string::npos ? text.size() : comma + 1;
            continue;
        }
        values.push_back(readPlainCommaValue(text, at));
        skipWhiteSpace(text, at);
        if (at >= text.size()) break;
        if (text[at] != ',') throwCommaListError();
        ++at;
    }
    return values;
}

std::vector<std::string> splitSpaceList(const std::string& text) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while (true) {
        skipWhiteSpace(text, at);
        if (at >= text.size()) break;
        std::string value;
        if (text[at] == '\'') {
            ++at;
            value = readApostropheValue(text, at);
        } else if (text[at] == '"') {
            ++at;
            value = readDoubleQuotedValue(text, at);
        } else {
            value = readBareValue(text, at);
        }
        if (at < text.size() && !isWhiteSpace(text[at])) throw error(0, 1, 1, 2) << fillMessage("err_spsepval", text);
        values.push_back(value);
    }
    return values;
}
