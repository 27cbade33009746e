// The packages page: how many packages the change installs, upgrades and removes, the full list
// on request, and the start of the installation.
#pragma once

#include "packages/package.h"
#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"

class DlgMaker;
class Repository;

class DlgPackages : public Dialog {
public:
    // Counts the lines of each action the package listing shows. `packages`, `repository` and
    // `maker` must outlive the page.
    DlgPackages(const PackageList& packages, Repository& repository, DlgMaker& maker);

protected:
    const PackageList& packages_;
    Repository& repository_;
    DlgMaker& maker_;
    int newCount_ = 0;
    int upgradeCount_ = 0;
    int removeCount_ = 0;
};

// N gives DLG_NEXT (install), L DLG_PREVIOUS (back to the components), Q DLG_QUIT; S prints the
// package list and waits for Enter. Raises what listing raises, with "err_show_pkglist" added.
class TextDlgPackages : public DlgPackages, public TextDialog {
public:
    TextDlgPackages(Terminal& terminal, DlgMaker& maker, const PackageList& packages, Repository& repository)
        : DlgPackages(packages, repository, maker), TextDialog(terminal) {}
    DialogResult run() override;

private:
    void show();
    void showList();
};
