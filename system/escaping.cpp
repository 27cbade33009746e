#include "system/escaping.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

// The bytes of the control character at `at` of `text`, 0 when none starts there: C0 controls,
// DEL, and the C1 controls as UTF-8 writes them (0xc2 0x80 to 0xc2 0x9f). A terminal reading the
// log takes either kind for the start of an escape sequence.
std::size_t controlLength(const std::string& text, std::size_t at) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x20 || byte == 0x7f) return 1;
    if (byte == 0xc2 && at + 1 < text.size() && (static_cast<unsigned char>(text[at + 1]) & 0xe0) == 0x80) return 2;
    return 0;
}

}  // namespace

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

bool holdsControlCharacter(const std::string& text) {
    for (std::size_t at = 0; at < text.size(); ++at)
        if (controlLength(text, at) > 0) return true;
    return false;
}

std::string escapeForLog(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = controlLength(text, at);
        if (length == 0) {
            result += text[at++];
        } else if (text[at] == '\r') {
            result += "\\r";
            ++at;
        } else if (text[at] == '\n') {
            result += "\\n";
            ++at;
        } else {
            for (const std::size_t end = at + length; at < end; ++at) {
                const unsigned char byte = static_cast<unsigned char>(text[at]);
                result += "\\x";
                result += kHexDigits[byte >> 4];
                result += kHexDigits[byte & 0x0f];
            }
        }
    }
    return result;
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
