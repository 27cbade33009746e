// The page server of the web interface: the HTTP(S) server with the pages' handlers, the
// sessions and the gate in front of them, and the files of webui/static. Created on one thread and
// polled on one thread at a time; every handler runs inside `poll`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer/web/pages/page_replies.h"
#include "installer/web/gate/request_gate.h"

namespace httpd {
class Server;
}

// A page's handler; it starts with the gate unless the page is open to every browser.
using PageHandler = std::function<void(PageCall& call, RequestGate& gate)>;

struct PageServerSettings {
    // The server's arguments (pageServerArguments).
    std::vector<std::string> serverArguments;
    // The one-time secret and the pre-agreed session id (see RequestGate).
    std::string secret;
    std::string presetSessionId;
    // Where each login is recorded; none when null.
    LoginRecord* logins = nullptr;
    // The clock of session expiry; empty: the machine's 64-bit tick.
    SessionClock clock;
};

// "-ports" with `port` ("s" appended when `certificate` is not empty, `address` and ":" before
// it when not empty), and "-ssl_cert" with the certificate.
std::vector<std::string> pageServerArguments(int port, const std::string& certificate, const std::string& address = "");

class PageServer {
public:
    // Opens the port and registers "/" and the static files. Raises httpd::StartFailure when
    // the port cannot be opened or the certificate used.
    PageServer(const PageServerSettings& settings, PageBackend& backend);
    ~PageServer();

    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Serves `path` with `handler`. A handler's `error` shows as the internal-error page when it
    // wrote nothing yet.
    void registerPage(const std::string& path, PageHandler handler);
    // Waits at most `milliseconds` for browsers and serves what completes meanwhile.
    void poll(int milliseconds);
    unsigned short port() const;
    // The SHA-256 fingerprint of the certificate served ("AB:01:..."); empty without TLS.
    std::string certificateFingerprint() const;

private:
    std::unique_ptr<httpd::Server> server_;
    PageBackend& backend_;
    RequestGate gate_;
};

// "/": the browser that passes the gate is sent to the current page.
void handleRootPage(PageCall& call, RequestGate& gate);
