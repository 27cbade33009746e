// `Dialog`: one page of the console wizard, or a question a page asks on the side. It shows
// itself, reads the administrator's answers, keeps what was chosen and says where to go next.
#pragma once

// What a dialog's run ends with; the numbers are fixed.
enum DialogResult {
    DLG_NEXT = 200,
    DLG_PREVIOUS = 201,
    DLG_QUIT = 202,
    DLG_YES = 203,
    DLG_NO = 204,
    DLG_DONE = 205,
};

class Dialog {
public:
    virtual ~Dialog() = default;
    // Shows the dialog and reads until it is finished. May be run again: a page keeps what was
    // chosen. Raises the end-of-input error and the user's stop ("user_canceled").
    virtual DialogResult run() = 0;
};
