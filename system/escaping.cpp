#include "system/escaping.h"

namespace {

const char kHexDigits[] = "0123456789abcdef";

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
