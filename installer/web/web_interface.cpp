#include "installer/web/web_interface.h"

#include <boost/format.hpp>

#include <iostream>

#include "httpd/http_server.h"
#include "installer/options/default_browser.h"
#include "installer/options/output_mode.h"
#include "installer/report/reporter.h"
#include "installer/run/system_exit.h"
#include "installer/web/browser_pages.h"
#include "installer/web/page_server.h"
#include "installer/web/request_gate.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/log.h"
#include "system/text.h"
#include "system/translate.h"

WebInterfaceSettings webInterfaceSettings(const Options& options) {
    WebInterfaceSettings settings;
    settings.certificate = options.sslCert;
    settings.openBrowser = options.openBrowser;
    settings.xmlOutput = xmlOutputMode();
    return settings;
}

WebInterface::WebInterface(const WebInterfaceSettings& settings) : settings_(settings) {
    PageServerSettings server;
    server.serverArguments = pageServerArguments(settings.port, settings.certificate, settings.listenAddress);
    server.secret = takeWebSecret();
    server.presetSessionId = getEnv("ZO_WEB_UI_SESSION_ID");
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

void WebInterface::announceUrl() {
    const std::string url = std::string(settings_.certificate.empty() ? "http://" : "https://") + "localhost:" +
                            std::to_string(port()) + "/";
    if (settings_.openBrowser) DefaultBrowser().open(wstr(url));
    if (settings_.xmlOutput) {
        // A script reads the document while the mode runs: it must not wait in a buffer.
        Reporter(Reporter::STATUS_OK, "", "").put(std::cout);
        std::cout.flush();
    } else {
        LogLine(0) << boost::format(translate("goto_webinterface_url")) % url;
    }
    // From here on the console stays quiet: the pages show what the run does.
    setLogThreshold(LogOutput::console, -1);
}
