// `WebInterface`: the web-server thread of the web mode. It opens the page server (a port that
// cannot be opened, or a certificate that cannot be used, ends the process with exit code 1 and
// the reason on standard error), runs it on a thread of its own, tells the user where it is and
// opens the browser; on destruction it stops and joins the thread, failing a page request that
// still waits for the command loop so the join cannot hang.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "installer/options/options.h"
#include "installer/web/loop/page_backend.h"
#include "installer/web/gate/web_sessions.h"

class PageServer;

struct WebInterfaceSettings {
    int port = 8447;
    std::string listenAddress;  // empty: every address, IPv6 and IPv4
    std::string certificate;    // empty: plain HTTP
    bool openBrowser = true;
    bool xmlOutput = false;     // the announcement is the status document, not the address
    std::chrono::milliseconds grace{2000};  // a server thread that ends within it failed to start
    SessionClock clock;                     // empty: the machine's 64-bit tick
    // The one-time secret the service mode hands over (empty: none), and the session a restarted
    // installer agreed with the browser (empty: none).
    std::string secret;
    std::string presetSessionId;
    LoginRecord* logins = nullptr;  // where each login is recorded; none when null
};

// The settings of a web mode run with `options` (port 8447, its certificate, its browser and
// output choices, the address "--listen-address" names; without a certificate 127.0.0.1 when it
// names none); no secret, no agreed session, no login record.
WebInterfaceSettings webInterfaceSettings(const Options& options);

class WebInterface {
public:
    // Opens the page server with the settings' secret, agreed session and login record, starts its
    // thread, waits the grace period and announces the address. Raises driver::SystemExit (1) when
    // the server cannot open, and `error` (system) "Can't start build-in web-server" when its
    // thread has ended within the grace period.
    explicit WebInterface(const WebInterfaceSettings& settings);
    // Stops the server within about a second, a page request waiting for an answer included.
    ~WebInterface();

    WebInterface(const WebInterface&) = delete;
    WebInterface& operator=(const WebInterface&) = delete;

    // The port the server listens on.
    unsigned short port() const;

private:
    void serve();
    void announceUrl();
    // Stops the server thread and waits for it; a page request waiting for an answer fails.
    void stopServing();

    WebInterfaceSettings settings_;
    TransportBackend backend_;
    std::unique_ptr<PageServer> server_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    bool finished_ = false;
    std::thread thread_;
};
