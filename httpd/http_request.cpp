/*
 * Gives a page handler its request data and a reply buffer of limited size, and extracts single
 * variables from form or query text. Both write methods measure the room with freeSpace before
 * appending, which keeps the reply within its limit. getVar splits the raw text first and decodes
 * only the value it found, so an encoded "&" inside a value does not end it.
 */
#include "httpd/http_request.h"

#include <algorithm>
#include <cctype>

namespace httpd {

namespace {

bool equalNoCase(std::string_view first, std::string_view second) {
    // The sizes are compared first because std::equal reads as many bytes from `second` as `first`
    // has.
    return first.size() == second.size() &&
           std::equal(first.begin(), first.end(), second.begin(), [](unsigned char a, unsigned char b) {
               // Taken as unsigned char, since std::tolower is undefined for negative values other
               // than EOF.
               return std::tolower(a) == std::tolower(b);
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The URL-decoded `value`, at most `limit` bytes of it.
std::string urlDecoded(std::string_view value, std::size_t limit) {
    std::string decoded;
    // The limit counts decoded bytes, so "%41" uses up one, not three.
    for (std::size_t i = 0; i < value.size() && decoded.size() < limit; ++i) {
        if (value[i] == '+') {
            decoded += ' ';
        } else if (value[i] == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 &&
                   hexValue(value[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter "A". An incomplete or non-hexadecimal
            // sequence such as "%4" or "%zz" is kept as it stands.
            decoded += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
            i += 2;
        } else {
            decoded += value[i];
        }
    }
    return decoded;
}

}  // namespace

Request::Request(std::string method, std::optional<std::string> query, bool overTls,
                 std::vector<std::pair<std::string, std::string>> headers, std::string body,
                 std::string replyRoom)
    : method_(std::move(method)),
      query_(std::move(query)),
      overTls_(overTls),
      headers_(std::move(headers)),
      body_(std::move(body)),
      reply_(std::move(replyRoom)) {
    reply_.clear();
}

std::optional<std::string> Request::getEnv(std::string_view name) const {
    // Unlike header names, these names are compared with regard to case.
    if (name == "REQUEST_METHOD") return method_;
    if (name == "QUERY_STRING") return query_;
    if (name == "HTTPS" && overTls_) return std::string("on");
    if (name == "REMOTE_ADDR" && !remoteAddress_.empty()) return remoteAddress_;
    return std::nullopt;
}

std::optional<std::string> Request::getHeader(std::string_view name) const {
    for (const auto& [field, value] : headers_)
        if (equalNoCase(field, name)) return value;
    return std::nullopt;
}

std::size_t Request::write(std::string_view text) {
    const std::size_t taken = std::min(text.size(), freeSpace());
    reply_.append(text.data(), taken);
    return taken;
}

bool Request::writeWhole(std::string_view bytes) {
    if (bytes.size() > freeSpace()) return false;
    reply_.append(bytes);
    return true;
}

std::optional<std::string> getVar(std::string_view data, std::string_view name, std::size_t bufferSize) {
    std::size_t start = 0;
    while (start <= data.size()) {
        std::size_t end = data.find('&', start);
        if (end == std::string_view::npos) end = data.size();
        const std::string_view pair = data.substr(start, end - start);
        // The length check comes first so that the byte after the name exists. The name is matched
        // as sent, without decoding.
        if (pair.size() > name.size() && pair[name.size()] == '=' && equalNoCase(pair.substr(0, name.size()), name))
            return urlDecoded(pair.substr(name.size() + 1), bufferSize == 0 ? 0 : bufferSize - 1);
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace httpd
