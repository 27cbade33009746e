// A small HTTP(S) client for the tests of the web interface's server: one request per
// connection, the whole reply read until the server closes it. HTTPS trusts any certificate:
// the servers under test use throw-away ones.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A reply as the server sent it, and its parts.
struct HttpReply {
    std::string raw;
    std::string statusLine;  // "HTTP/1.1 200 OK"
    std::string head;        // the header lines, each ended by "\r\n"
    std::string body;

    // The value of the first header named `name` (any case); nothing when there is none.
    std::optional<std::string> header(const std::string& name) const;
};

struct HttpTarget {
    std::string address = "127.0.0.1";
    unsigned short port = 0;
    bool tls = false;
};

// Sends `request` as it is and reads the reply until the connection ends. Raises
// std::runtime_error when the connection or the TLS handshake fails.
HttpReply exchange(const HttpTarget& target, const std::string& request);

// A request with "Host", `headers` ("Name: value") and, for a body, its "Content-Length".
std::string requestText(const std::string& method, const std::string& path,
                        const std::vector<std::string>& headers = {}, const std::string& body = "");

// A browser of one session: it keeps the "sessionID" cookie each reply sets and sends it back.
class Browser {
public:
    explicit Browser(HttpTarget target) : target_(std::move(target)) {}

    HttpReply get(const std::string& path, const std::vector<std::string>& headers = {});
    // Posts `form` ("a=1&b=2") as application/x-www-form-urlencoded.
    HttpReply post(const std::string& path, const std::string& form, const std::vector<std::string>& headers = {});

    // The session id the browser holds ("" before any).
    const std::string& sessionId() const { return sessionId_; }
    void setSessionId(std::string id) { sessionId_ = std::move(id); }

private:
    HttpReply send(const std::string& method, const std::string& path, std::vector<std::string> headers,
                   const std::string& body);

    HttpTarget target_;
    std::string sessionId_;
};

// The value the reply's "Set-Cookie: sessionID=" names, up to its ";"; nothing without one.
std::optional<std::string> sessionCookieOf(const HttpReply& reply);

}  // namespace testsupport
