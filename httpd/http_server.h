// The web interface's HTTP(S) server: a listener on one port, handlers for exact URL paths, and
// a poll that serves the requests that are complete, one at a time, on the thread that polls.
// Each handler call answers one request with a reply written whole into its buffer
// (httpd/http_request.h); the server sends it as it is, with the headers that keep other sites
// from framing or re-typing it after its status line, and closes the connection.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "httpd/http_request.h"

namespace httpd {

// A failure that keeps the server from starting; what() is the whole message ("cannot open port
// 8447", "cannot open <certificate path>", "SSL_CTX_new error", "bad listen address: <address>").
class StartFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the reply to one request. A handler that raises has the request answered with 500
// when it wrote nothing, else with what it wrote.
using Handler = std::function<void(Request&)>;

class Server {
public:
    // Limits of one connection.
    static constexpr std::size_t kHeaderLimit = 16 * 1024;   // the request line and headers
    static constexpr std::size_t kBodyLimit = 1024 * 1024;   // a longer body is answered with 413
    static constexpr int kIoSeconds = 30;                    // reading the body, writing the reply
    static constexpr int kOpeningSeconds = 5;                // TLS handshake, request line and headers
    // Limits of the connections at once. A client (an IPv4 address, an IPv6 /64 network) beyond
    // its share is refused; when all are taken, the connection that has waited longest for its
    // request makes room for the newcomer.
    static constexpr std::size_t kMostConnections = 128;
    static constexpr std::size_t kMostPerClient = 16;
    // What every reply carries after its status line: no other site may frame a page, and no
    // browser may guess another type than the one given.
    static constexpr const char* kReplyHeaders =
        "X-Frame-Options: DENY\r\nContent-Security-Policy: frame-ancestors 'none'\r\n"
        "X-Content-Type-Options: nosniff\r\n";

    // Starts listening as the arguments say: "-ports" PORT, where PORT is a number, optionally
    // preceded by an address and ":" ("127.0.0.1:0", "[::1]:8447"; 0 lets the system choose) and
    // followed by "s" for HTTPS; "-ssl_cert" PATH, a PEM file (Windows or host path) holding the
    // private key and the certificate. Without an address the listener is dual-stack ("::"),
    // else IPv4 on every address. Raises StartFailure when the address is no IP address, the port
    // cannot be opened, the certificate file cannot be read or used, or the TLS context cannot be
    // made, and
    // std::invalid_argument for arguments it does not know. A connection that takes longer than
    // `openingLimit` for its handshake or for its request line and headers, or longer than
    // `stepLimit` for the body or the reply, is closed.
    explicit Server(const std::vector<std::string>& arguments,
                    std::chrono::milliseconds stepLimit = std::chrono::seconds(kIoSeconds),
                    std::chrono::milliseconds openingLimit = std::chrono::seconds(kOpeningSeconds));
    // Closes the listener and every connection; handlers are not called again.
    ~Server();

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Calls `handler` for requests whose path (the target without its query) is exactly `path`;
    // a later registration of the same path replaces it. Other paths are answered with 404. A
    // HEAD request is answered as its GET would be (the handler sees "HEAD"), without the body;
    // methods other than GET, HEAD and POST are answered with 405.
    void registerUri(const std::string& path, Handler handler);

    // Waits at most `milliseconds` for network events and serves what completes meanwhile: the
    // handlers run here, on the calling thread, one after the other.
    void poll(int milliseconds);

    // The port the listener is bound to (the system's choice for port 0).
    unsigned short port() const;
    // The SHA-256 digest of the certificate served, as upper-case hexadecimal byte pairs joined
    // by ":" (as browsers show it); empty without TLS.
    std::string certificateFingerprint() const;

    // The implementation, opaque here: it keeps Beast and Asio out of this header.
    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace httpd
