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
    for (;;) {
        show();
        const Choice choice = readChoice('N');
        switch (choice.isNumber ? 0 : choice.letter) {
            case 'N': return DLG_NEXT;
            case 'P': return DLG_PREVIOUS;
            case 'Q': return DLG_QUIT;
            case 'S': selectServer(); break;
            case 'A': setAuthentication(); break;
            default: showMessage(translate("wizard_listed_only"));
        }
    }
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
