#include "installer/web/web_interface.h"

#include <boost/format.hpp>

#include <iostream>

#include "httpd/http_server.h"
#include "installer/options/default_browser.h"
#include "installer/options/output_mode.h"
#include "installer/report/reporter.h"
#include "installer/run/system_exit.h"
#include "installer/web/pages/browser_pages.h"
#include "installer/web/pages/page_server.h"
#include "system/error.h"
#include "system/host_name.h"
#include "system/log.h"
#include "system/text.h"
#include "system/translate.h"

namespace {

constexpr const char* kFingerprintLabel = "Certificate fingerprint (SHA-256): ";

}  // namespace

WebInterfaceSettings webInterfaceSettings(const Options& options) {
    WebInterfaceSettings settings;
    settings.certificate = options.sslCert;
    settings.listenAddress = options.listenAddress;
    // Without TLS the password would cross the network in clear: it stays on this machine unless
    // the administrator names an address.
    if (settings.certificate.empty() && settings.listenAddress.empty()) settings.listenAddress = "127.0.0.1";
    settings.openBrowser = options.openBrowser;
    settings.xmlOutput = xmlOutputMode();
    return settings;
}

WebInterface::WebInterface(const WebInterfaceSettings& settings) : settings_(settings) {
    PageServerSettings server;
    server.serverArguments = pageServerArguments(settings.port, settings.certificate, settings.listenAddress);
    server.secret = settings.secret;
    server.presetSessionId = settings.presetSessionId;
    server.logins = settings.logins;
    server.clock = settings.clock;
    try {
        server_ = std::make_unique<PageServer>(server, backend_);
        registerBrowserPages(*server_);
    } catch (const httpd::StartFailure& failure) {
        LogLine(1) << failure.what();
        std::cerr << failure.what() << std::endl;
        throw driver::SystemExit{1};
    }
    thread_ = std::thread(&WebInterface::serve, this);
    bool endedEarly = false;
    {
        std::unique_lock lock(mutex_);
        endedEarly = ended_.wait_for(lock, settings.grace, [&] { return finished_; });
    }
    if (endedEarly) {
        thread_.join();
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << "Can't start build-in web-server";
    }
    try {
        announceUrl();
    } catch (...) {
        stopServing();  // no destructor runs for a constructor that fails
        throw;
    }
}

WebInterface::~WebInterface() { stopServing(); }

void WebInterface::stopServing() {
    stop_ = true;
    backend_.stopWaiting();
    if (thread_.joinable()) thread_.join();
}

unsigned short WebInterface::port() const { return server_->port(); }

void WebInterface::serve() {
    try {
        while (!stop_) server_->poll(1000);
    } catch (const error& failure) {
        LogLine(0) << "WebServerThread: ERROR: " << failure.text();
    } catch (...) {
        LogLine(0) << "WebServerThread: ERROR: unknown exception";
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    ended_.notify_all();
}

namespace {

// The host of the announced address: the name of this machine's loopback when the server listens
// there or everywhere, else the address it was given.
std::string announcedHost(const std::string& listenAddress) {
    for (const char* local : {"", "0.0.0.0", "::", "127.0.0.1", "::1"})
        if (listenAddress == local) return getHostName();
    return listenAddress.find(':') == std::string::npos ? listenAddress : "[" + listenAddress + "]";
}

}  // namespace

void WebInterface::announceUrl() {
    const std::string url = std::string(settings_.certificate.empty() ? "http://" : "https://") +
                            announcedHost(settings_.listenAddress) + ":" + std::to_string(port()) + "/";
    // The administrator compares it with what the browser shows before trusting the certificate.
    const std::string fingerprint = server_->certificateFingerprint();
    if (settings_.openBrowser) DefaultBrowser().open(wstr(url));
    if (settings_.xmlOutput) {
        // A script reads the document while the mode runs: it must not wait in a buffer.
        Reporter(Reporter::STATUS_OK, "", "").put(std::cout);
        std::cout.flush();
        if (!fingerprint.empty()) LogLine(1) << kFingerprintLabel << fingerprint;
    } else {
        LogLine(0) << boost::format(translate("goto_webinterface_url")) % url;
        if (!fingerprint.empty()) LogLine(0) << kFingerprintLabel << fingerprint;
    }
    // From here on the console stays quiet: the pages show what the run does.
    setLogThreshold(LogOutput::console, -1);
}
