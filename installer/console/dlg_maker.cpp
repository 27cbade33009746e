/*
 * Shows a message and discards the dialog's result, leaving callers their own next step.
 */
#include "installer/console/dlg_maker.h"

#include "installer/console/dialog.h"

void showMessagePage(DlgMaker& maker, const std::string& text) { maker.createMessage(text)->run(); }
