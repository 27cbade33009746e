#include "installer/console/proxy_page.h"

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

// An empty host means no proxy; the port it had is kept for the next one.
void TextDlgProxy::selectServer() {
    proxy.host = askHostName(translate("proxy_enter_host"), "");
    if (!proxy.host.empty()) proxy.port = askInt(translate("proxy_enter_port"), kDefaultProxyPort);
}

void TextDlgProxy::setAuthentication() {
    proxy.user = askString(translate("proxy_enter_username"), proxy.user);
    if (!proxy.user.empty()) proxy.password = askPassword(translate("proxy_enter_password"), "");
}
