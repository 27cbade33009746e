#include "installer/console/welcome_page.h"

#include "system/translate.h"

void TextDlgHello::show() {
    showHeader(translate("hello_page_hdr"));
    terminal().write(translate("hello_page_body1") + "\n\n" + translate("hello_page_body2") + "\n\n" +
                     translate("hello_page_body3") + "\n\n" + translate("hello_page_bottom"));
}

DialogResult TextDlgHello::run() {
    for (;;) {
        show();
        const Choice choice = readChoice('N');
        if (!choice.isNumber && choice.letter == 'N') return DLG_NEXT;
        if (!choice.isNumber && choice.letter == 'Q') return DLG_QUIT;
        showMessage(translate("wizard_listed_only"));
    }
}
