/*
 * Opens a new TCP connection for each request, over TLS when the target asks for it, gathers bytes
 * until the connection ends, then cuts them into status line, header lines and body. Browser
 * builds its text with requestText, hands it to exchange and takes the session id from the reply's
 * cookie, so that its next request carries it. That id is the only state that changes from one
 * request to the next. The body stays as received: chunked or compressed content is not decoded.
 */
#include "tests/support/http_client.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace testsupport {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

template <class Stream>
std::string sendAndReadAll(Stream& stream, const std::string& request) {
    std::string reply;
    boost::system::error_code ended;
    // A server may answer before it has read everything (a body it refuses).
    asio::write(stream, asio::buffer(request), ended);
    char chunk[16384];
    for (;;) {
        const std::size_t got = stream.read_some(asio::buffer(chunk), ended);
        // Appended before the check, so bytes are kept whatever ended the read. Any error ends the
        // loop, not just a clean close, and the first read overwrites a write error in `ended`.
        reply.append(chunk, got);
        if (ended) break;
    }
    return reply;
}

bool startsWithNoCase(const std::string& line, const std::string& prefix) {
    return line.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), line.begin(),
                      [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

std::optional<std::string> HttpReply::header(const std::string& name) const {
    std::size_t start = 0;
    while (start < head.size()) {
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        if (startsWithNoCase(line, name + ":")) {
            std::string value = line.substr(name.size() + 1);
            // A value of spaces only becomes empty: the search gives npos, which erases it all.
            value.erase(0, value.find_first_not_of(' '));
            return value;
        }
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return std::nullopt;
}

HttpReply exchange(const HttpTarget& target, const std::string& request) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address(target.address), target.port));
    HttpReply reply;
    if (target.tls) {
        asio::ssl::context context(asio::ssl::context::tls_client);
        context.set_verify_mode(asio::ssl::verify_none);
        asio::ssl::stream<tcp::socket&> stream(socket, context);
        stream.handshake(asio::ssl::stream_base::client);
        reply.raw = sendAndReadAll(stream, request);
    } else {
        reply.raw = sendAndReadAll(socket, request);
    }
    const std::size_t lineEnd = reply.raw.find("\r\n");
    const std::size_t headEnd = reply.raw.find("\r\n\r\n");
    // Without any "\r\n" the whole reply lands here, and head and body stay empty.
    reply.statusLine = reply.raw.substr(0, lineEnd);
    if (lineEnd != std::string::npos && headEnd != std::string::npos) {
        // The length takes in the last header's "\r\n". For "HTTP/1.1 200 OK\r\nA: b\r\n\r\nhi",
        // lineEnd is 15 and headEnd 21: six characters from 17 give "A: b\r\n", and the body
        // starts at 25.
        reply.head = reply.raw.substr(lineEnd + 2, headEnd - lineEnd);
        reply.body = reply.raw.substr(headEnd + 4);
    }
    return reply;
}

std::string requestText(const std::string& method, const std::string& path, const std::vector<std::string>& headers,
                        const std::string& body) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const std::string& header : headers) text += header + "\r\n";
    // A POST with an empty body still states a length of 0.
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::optional<std::string> sessionCookieOf(const HttpReply& reply) {
    const std::optional<std::string> cookie = reply.header("Set-Cookie");
    const std::string prefix = "sessionID=";
    if (!cookie || cookie->compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    // In "sessionID=ab12; Path=/" the ";" is at 14 and the prefix takes 10, leaving the 4
    // characters "ab12". Without a ";" the count stays huge and substr stops at the end.
    return cookie->substr(prefix.size(), cookie->find(';') - prefix.size());
}

HttpReply Browser::get(const std::string& path, const std::vector<std::string>& headers) {
    return send("GET", path, headers, "");
}

HttpReply Browser::post(const std::string& path, const std::string& form, const std::vector<std::string>& headers) {
    std::vector<std::string> all = headers;
    all.push_back("Content-Type: application/x-www-form-urlencoded");
    return send("POST", path, all, form);
}

HttpReply Browser::send(const std::string& method, const std::string& path, std::vector<std::string> headers,
                        const std::string& body) {
    if (!sessionId_.empty()) headers.push_back("Cookie: sessionID=" + sessionId_);
    HttpReply reply = testsupport::exchange(target_, requestText(method, path, headers, body));
    // A reply without the cookie keeps the current id; an empty value clears it, so no Cookie
    // header follows.
    if (std::optional<std::string> id = sessionCookieOf(reply)) sessionId_ = *id;
    return reply;
}

}  // namespace testsupport
