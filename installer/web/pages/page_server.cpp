/*
 * Binds URL paths to handlers and runs them while the server is polled. The constructor registers
 * the root page, static files and product icons; registerPage adds others and wraps each handler
 * so that an `error` is logged and, if possible, shown. The gate is passed to a handler but not
 * applied for it: a handler that needs it calls requestGate itself. The wrappers hold `this` and
 * use the backend by reference, so the backend must outlive the server.
 */
#include "installer/web/pages/page_server.h"

#include "httpd/http_server.h"
#include "installer/web/pages/page_templates.h"
#include "installer/web/pages/product_icons.h"
#include "installer/web/pages/webui_files.h"
#include "system/error.h"
#include "system/log.h"
#include "system/tick_count.h"

namespace {

std::string contentTypeOf(std::string_view name) {
    auto endsWith = [&](std::string_view suffix) {
        // The size test comes first: for a name shorter than the suffix the subtraction would wrap
        // and substr would throw.
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    if (endsWith(".css")) return "text/css";
    if (endsWith(".js")) return "text/javascript";
    if (endsWith(".png")) return "image/png";
    if (endsWith(".gif")) return "image/gif";
    return "application/octet-stream";
}

// An unset clock is replaced here, so the gate receives one it can call.
SessionClock clockOrTick(const SessionClock& clock) { return clock ? clock : SessionClock(&tickCount64); }

}  // namespace

std::vector<std::string> pageServerArguments(int port, const std::string& certificate, const std::string& address) {
    // Port 8443 with address "localhost" and a certificate gives "localhost:8443s"; without both
    // it is just "8443".
    std::string ports = (address.empty() ? "" : address + ":") + std::to_string(port);
    if (certificate.empty()) return {"-ports", ports};
    return {"-ports", ports + "s", "-ssl_cert", certificate};
}

PageServer::PageServer(const PageServerSettings& settings, PageBackend& backend)
    : server_(std::make_unique<httpd::Server>(settings.serverArguments)),
      backend_(backend),
      gate_(clockOrTick(settings.clock), settings.secret, settings.presetSessionId, settings.logins) {
    registerPage("/", &handleRootPage);
    // The style sheet, images and scripts are served to every browser, without the gate.
    const std::string prefix = "static";
    for (const WebUiFile& file : webUiFiles()) {
        // The slash is part of the comparison, so a folder such as "static2/" does not match.
        if (file.name.substr(0, prefix.size() + 1) != prefix + "/") continue;
        const std::string type = contentTypeOf(file.name);
        // A view and not a copy: the handler keeps it, so the file's bytes must stay in place as
        // long as the server runs.
        const std::string_view bytes = file.bytes;
        // Only "static" is cut off and the slash stays: "static/css/style.css" is served as
        // "/css/style.css".
        registerPage(std::string(file.name.substr(prefix.size())),
                     [type, bytes](PageCall& call, RequestGate&) { sendStaticFile(call.request, type, bytes); });
    }
    registerPage("/get_enabled_product_icon",
                 [](PageCall& call, RequestGate& gate) { sendProductIcon(call, gate.sessions(), true); });
    registerPage("/get_disabled_product_icon",
                 [](PageCall& call, RequestGate& gate) { sendProductIcon(call, gate.sessions(), false); });
}

// Defined here because destroying the unique_ptr needs the complete httpd::Server, which the
// header only declares.
PageServer::~PageServer() = default;

void PageServer::registerPage(const std::string& path, PageHandler handler) {
    server_->registerUri(path, [this, path, handler = std::move(handler)](httpd::Request& request) {
        PageCall call{request, backend_};
        try {
            handler(call, gate_);
        } catch (const error& failure) {
            LogLine(1) << "The page " << path << " failed: " << failure.text();
            // Once a handler has written something, a second status line would end up inside its
            // page, so the failure is then only logged.
            if (request.reply().empty()) sendInternalErrorPage(request, escapeHtml(failure.text()));
        }
    });
}

void PageServer::poll(int milliseconds) { server_->poll(milliseconds); }

unsigned short PageServer::port() const { return server_->port(); }

std::string PageServer::certificateFingerprint() const { return server_->certificateFingerprint(); }

void handleRootPage(PageCall& call, RequestGate& gate) {
    if (gate.requestGate(call)) redirectToCurrentPage(call);
}
