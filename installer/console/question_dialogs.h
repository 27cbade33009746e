// The small dialogs a page asks on the side: a yes/no question, a yes/no question that needs
// the word "Yes", a message that waits for Enter, and a prompt for one text.
#pragma once

#include <string>

#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"

class DlgYesNo : public Dialog {
public:
    explicit DlgYesNo(std::string question) : question(std::move(question)) {}
    const std::string question;
};

// DLG_YES for Y, DLG_NO for N; anything else, an empty reply too, asks again.
class TextDlgYesNo : public DlgYesNo, public TextDialog {
public:
    TextDlgYesNo(Terminal& terminal, std::string question);
    DialogResult run() override;
};

class DlgStrongYesNo : public Dialog {
public:
    explicit DlgStrongYesNo(std::string question) : question(std::move(question)) {}
    const std::string question;
};

// DLG_YES for exactly "Yes"; DLG_NO for "n", "N", "No", "no" and an empty reply.
class TextDlgStrongYesNo : public DlgStrongYesNo, public TextDialog {
public:
    TextDlgStrongYesNo(Terminal& terminal, std::string question);
    DialogResult run() override;
};

class DlgMessage : public Dialog {
public:
    explicit DlgMessage(std::string message) : message(std::move(message)) {}
    const std::string message;
};

// The message and "Press ENTER to continue..."; DLG_DONE.
class TextDlgMessage : public DlgMessage, public TextDialog {
public:
    TextDlgMessage(Terminal& terminal, std::string message);
    DialogResult run() override;
};

class DlgPrompt : public Dialog {
public:
    DlgPrompt(std::string prompt, std::string defaultValue)
        : prompt(std::move(prompt)), defaultValue(std::move(defaultValue)) {}
    const std::string prompt;
    const std::string defaultValue;
    std::string answer;  // empty until run
};

// The reply (or the default) into `answer`; DLG_DONE.
class TextDlgPrompt : public DlgPrompt, public TextDialog {
public:
    TextDlgPrompt(Terminal& terminal, std::string prompt, std::string defaultValue);
    DialogResult run() override;
};
