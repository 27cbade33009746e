/*
 * Runs the small side dialogs on a text console, where each one writes its text, reads a reply and
 * turns it into a result code. Both yes/no dialogs loop until a reply matches a listed answer,
 * while the message and the prompt end after one exchange. The prompt leaves its reply in a member
 * that the caller reads after the run.
 */
#include "installer/console/question_dialogs.h"

#include "system/translate.h"

TextDlgYesNo::TextDlgYesNo(Terminal& terminal, std::string question)
    : DlgYesNo(std::move(question)), TextDialog(terminal) {}

DialogResult TextDlgYesNo::run() {
    for (;;) {
        terminal().write("\n" + question + "\n\n" + translate("yesno_bottom"));
        // No default: an empty reply is no answer.
        const Choice choice = readChoice(' ');
        if (!choice.isNumber && choice.letter == 'Y') return DLG_YES;
        if (!choice.isNumber && choice.letter == 'N') return DLG_NO;
        showMessage(translate("wizard_listed_only"));
    }
}

TextDlgStrongYesNo::TextDlgStrongYesNo(Terminal& terminal, std::string question)
    : DlgStrongYesNo(std::move(question)), TextDialog(terminal) {}

DialogResult TextDlgStrongYesNo::run() {
    terminal().write("\n" + question + "\n");
    for (;;) {
        // Matching is exact: "yes" or "Y" is neither answer, and only this line is asked again,
        // not the question above the loop.
        const std::string answer = askString(translate("strong_yesno_bottom"), "N");
        if (answer == "Yes") return DLG_YES;
        if (answer == "n" || answer == "N" || answer == "No" || answer == "no") return DLG_NO;
        terminal().write(translate("wizard_listed_only") + "\n");
    }
}

TextDlgMessage::TextDlgMessage(Terminal& terminal, std::string message)
    : DlgMessage(std::move(message)), TextDialog(terminal) {}

DialogResult TextDlgMessage::run() {
    showMessage(message);
    return DLG_DONE;
}

TextDlgPrompt::TextDlgPrompt(Terminal& terminal, std::string prompt, std::string defaultValue)
    : DlgPrompt(std::move(prompt), std::move(defaultValue)), TextDialog(terminal) {}

DialogResult TextDlgPrompt::run() {
    answer = askString(prompt, defaultValue);
    return DLG_DONE;
}
