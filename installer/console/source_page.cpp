/*
 * Shows the current source and target directory and changes them on request. The page loop in run
 * shows the page again after each change, so show prints the new values. Answers are written
 * straight into `source` and `target`, so a change stays in the object even when the page is then
 * left with P or Q.
 */
#include "installer/console/source_page.h"

#include "installer/options/options.h"
#include "system/translate.h"

DlgSource::DlgSource(const std::string& sourceText, std::string target) : source(sourceText), target(std::move(target)) {}

TextDlgSource::TextDlgSource(Terminal& terminal, const std::string& sourceText, const std::string& target)
    : DlgSource(sourceText, target), TextDialog(terminal) {}

std::string TextDlgSource::sourceKind() const {
    // The default source is recognised by its text before the path test, so it gets its own name
    // instead of being sorted as local or network.
    if (source.text() == kDefaultUpdateSource) return translate("source_from_quorl");
    return translate(source.isAbsolutePath() ? "source_from_local" : "source_from_network");
}

void TextDlgSource::show() {
    showHeader(translate("source_page_hdr"));
    std::string text = translate("source_page_body") + "\n\n" + translate("wizard_current_settings") + "\n" +
                       translate("source_product_source") + sourceKind() + "\n" + translate("source_system_source") +
                       sourceKind() + "\n";
    // A local medium keeps its files where they are.
    if (!source.isAbsolutePath()) text += translate("source_target_dir") + target + "\n";
    terminal().write(text + "\n" + translate("source_page_bottom"));
}

DialogResult TextDlgSource::run() {
    return runPage([this] { show(); }, [this](const Choice& choice) -> int {
        if (!choice.isNumber && choice.letter == 'S') selectSource();
        else if (!choice.isNumber && choice.letter == 'T') selectTarget();
        else return pageMove(choice);
        return kShowAgain;
    });
}

void TextDlgSource::selectSource() {
    terminal().write("\n" + translate("source_select_source"));
    Choice choice = readChoice('N');
    // Enter gives the letter N here, which is no number and so fails the test: the question has no
    // default and is asked again.
    while (!choice.isNumber || choice.number < 1 || choice.number > 3) {
        terminal().write(translate("wizard_listed_only") + "\n");
        choice = readChoice('N');
    }
    switch (choice.number) {
        // The target directory is offered: a medium is often copied there.
        case 1: source.assign(askPath(translate("source_enter_path"), target, true)); return;
        case 2: source.assign(kDefaultUpdateSource); return;
        default: {
            // The empty default makes Enter return an empty string, which the next line turns into
            // the default source.
            const std::string url = askString(translate("source_enter_url"), "");
            source.assign(url.empty() ? std::string(kDefaultUpdateSource) : url);
        }
    }
}

void TextDlgSource::selectTarget() { target = askPath(translate("source_enter_target"), target, false); }
