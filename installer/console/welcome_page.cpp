/*
 * Shows the wizard's opening page, its translated texts parted by blank lines, and hands `runPage`
 * the drawing step and the step that maps a choice to a result.
 */
#include "installer/console/welcome_page.h"

#include "system/translate.h"

void TextDlgHello::show() {
    showHeader(translate("hello_page_hdr"));
    terminal().write(translate("hello_page_body1") + "\n\n" + translate("hello_page_body2") + "\n\n" +
                     translate("hello_page_body3") + "\n\n" + translate("hello_page_bottom"));
}

// The first page: nothing to go back to.
DialogResult TextDlgHello::run() {
    return runPage([this] { show(); }, [](const Choice& choice) { return pageMove(choice, 0); });
}
