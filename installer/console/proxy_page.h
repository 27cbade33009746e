// The page that sets the HTTP proxy downloads go through. It applies nothing itself: the wizard
// reads `proxy` back.
#pragma once

#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"
#include "installer/options/options.h"

class DlgProxy : public Dialog {
public:
    explicit DlgProxy(ProxySettings proxy) : proxy(std::move(proxy)) {}

    ProxySettings proxy;
};

// DLG_NEXT (N), DLG_PREVIOUS (P), DLG_QUIT (Q); S chooses the server, A the authentication.
class TextDlgProxy : public DlgProxy, public TextDialog {
public:
    TextDlgProxy(Terminal& terminal, ProxySettings proxy) : DlgProxy(std::move(proxy)), TextDialog(terminal) {}
    DialogResult run() override;

private:
    void show();
    void selectServer();
    void setAuthentication();
};
