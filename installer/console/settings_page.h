// The settings page: how many components being installed have settings and how many are
// specified; on request it asks every setting in a way that fits its type, component by
// component, and lets the administrator redo the component just finished.
#pragma once

#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"

class ParamManager;

class DlgOptions : public Dialog {
public:
    // `settings` must outlive the page.
    explicit DlgOptions(ParamManager& settings) : settings_(settings) {}

protected:
    ParamManager& settings_;
};

// N asks every setting (or, all specified, goes on at once), U only those without a value
// (with some specified), R asks every setting again (all specified); each gives DLG_NEXT. L gives
// DLG_PREVIOUS, Q DLG_QUIT. A rejected value is asked again with the setting's error text.
// Raises a repository error for an enumeration without choices, before asking it.
class TextDlgOptions : public DlgOptions, public TextDialog {
public:
    TextDlgOptions(Terminal& terminal, ParamManager& settings) : DlgOptions(settings), TextDialog(terminal) {}
    DialogResult run() override;

private:
    class Asker;
    // What the bottom of the page offers.
    enum State { kAllSpecified = 0, kNoneSpecified = 1, kSomeSpecified = 2 };

    void show();
    DialogResult askAll(bool undefinedOnly);

    State state_ = kNoneSpecified;
};
