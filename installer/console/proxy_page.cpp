#include "installer/console/proxy_page.h"

#include <cstdint>
#include <string>

#include "system/translate.h"

void TextDlgProxy::show() {
    showHeader(translate("proxy_page_hdr"));
    std::string text = translate("proxy_page_body") + "\n\n" + translate("wizard_current_settings") + "\n";
    if (proxy.host.empty()) {
        text += translate("proxy_no_proxy") + "\n";
    } else {
        text += translate("proxy_proxy_host") + proxy.host + ":" + std::to_string(proxy.port) + "\n";
        text += proxy.user.empty() ? translate("proxy_no_auth") + "\n" : translate("proxy_auth") + proxy.user + "\n";
    }
    terminal().write(text + "\n" + translate("proxy_page_bottom"));
}

DialogResult TextDlgProxy::run() {
    return runPage([this] { show(); }, [this](const Choice& choice) -> int {
        if (!choice.isNumber && choice.letter == 'S') selectServer();
        else if (!choice.isNumber && choice.letter == 'A') setAuthentication();
        else return pageMove(choice);
        return kShowAgain;
    });
}

// An empty host means no proxy; the port it had is kept for the next one. A port no TCP
// connection can use is asked again rather than left to fail the first download.
void TextDlgProxy::selectServer() {
    proxy.host = askHostName(translate("proxy_enter_host"), "");
    if (proxy.host.empty()) return;
    for (;;) {
        const std::int32_t port = askInt(translate("proxy_enter_port"), kDefaultProxyPort);
        if (port >= 1 && port <= 65535) {
            proxy.port = port;
            return;
        }
        terminal().write(translate("wizard_invalid_input") + "\n");
    }
}

// The question promises that an empty reply means no authentication: it removes the user and
// the password in force rather than keeping them as a default would.
void TextDlgProxy::setAuthentication() {
    proxy.user = askString(translate("proxy_enter_username"), "");
    if (proxy.user.empty())
        proxy.password.clear();
    else
        proxy.password = askPassword(translate("proxy_enter_password"), "");
}
