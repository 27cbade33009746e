// The page that chooses the update source and the directory downloaded files go to. It applies
// nothing itself: the wizard reads `source` and `target` back.
#pragma once

#include <string>

#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"
#include "installer/options/source_url.h"

class DlgSource : public Dialog {
public:
    DlgSource(const std::string& sourceText, std::string target);

    SourceUrl source;
    std::string target;
};

// DLG_NEXT (N), DLG_PREVIOUS (P), DLG_QUIT (Q); S chooses the source, T the target directory.
class TextDlgSource : public DlgSource, public TextDialog {
public:
    TextDlgSource(Terminal& terminal, const std::string& sourceText, const std::string& target);
    DialogResult run() override;

private:
    void show();
    void selectSource();
    void selectTarget();
    std::string sourceKind() const;
};
