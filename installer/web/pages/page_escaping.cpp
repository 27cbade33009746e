#include "installer/web/pages/page_escaping.h"

#include <cctype>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

std::string hexByte(const char* prefix, unsigned char byte) {
    return std::string(prefix) + kHexDigits[byte >> 4] + kHexDigits[byte & 0x0f];
}

// `prefix` must be given in lower case, as only the characters of `text` are folded.
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t at = 0; at < prefix.size(); ++at)
        if (std::tolower(static_cast<unsigned char>(text[at])) != prefix[at]) return false;
    return true;
}

}  // namespace

std::string escapeHtmlAttribute(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            case '\'': result += "&#39;"; break;
            case '\n': result += "&#10;"; break;
            case '\r': result += "&#13;"; break;
            default: result += c; break;
        }
    }
    return result;
}

std::string confirmationAttribute(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Backslash and "n" are two characters in `text`, so the step below passes the second one.
        // At the end of the text compare sees only what is left, and a lone final backslash is
        // copied.
        if (text.compare(at, 2, "\\n") == 0) {
            lines += '\n';
            ++at;
        } else {
            lines += text[at];
        }
    }
    return escapeHtmlAttribute(lines);
}

std::string escapeScriptString(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Unsigned on purpose: where char is signed, bytes from 0x80 up would be negative, miss
        // the 0xe2 test and fall under the control characters below.
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        // U+2028 and U+2029 end a line in older script engines.
        if (byte == 0xe2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[at + 2]) == 0xa8 || static_cast<unsigned char>(text[at + 2]) == 0xa9)) {
            result += static_cast<unsigned char>(text[at + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            // With the loop's own step this passes all three bytes of the UTF-8 sequence.
            at += 2;
            continue;
        }
        switch (byte) {
            case '\\': result += "\\\\"; break;
            case '\'':
            case '"':
            case '<':
            case '>':
            // These also mean something to the HTML parser, which reads the page before the script
            // engine does, so not even an escaped quote or bracket appears as itself.
            case '&': result += hexByte("\\u00", byte); break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            default:
                if (byte < 0x20)
                    result += hexByte("\\u00", byte);
                else
                    result += static_cast<char>(byte);
                break;
        }
    }
    return result;
}

std::string urlEncode(const std::string& text) {
    std::string result;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // isalnum is defined only for unsigned char values and EOF, hence the cast. A slash
        // becomes "%2F", so this takes one value and not a whole URL.
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~')
            result += c;
        else
            result += hexByte("%", byte);
    }
    return result;
}

bool isLinkableUrl(const std::string& url) {
    return (startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://")) &&
           url.find_first_of("\"'<>` \t\r\n\\") == std::string::npos;
}
