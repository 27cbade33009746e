// The wizard's first page: what the wizard does, and whether to go on.
#pragma once

#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"

class DlgHello : public Dialog {};

// DLG_NEXT for N, DLG_QUIT for Q; there is no way back from here.
class TextDlgHello : public DlgHello, public TextDialog {
public:
    explicit TextDlgHello(Terminal& terminal) : TextDialog(terminal) {}
    DialogResult run() override;

private:
    void show();
};
