/*
 * Shows how many packages the change installs, upgrades and removes, and prints the full list on
 * request. The counts are taken once, when the page is made, from the same reporter class that
 * later prints the list. Showing the list returns to the page, and the other replies decide where
 * the wizard goes.
 */
#include "installer/console/packages_page.h"

#include <sstream>

#include "installer/console/dlg_maker.h"
#include "installer/report/packages_reporter.h"
#include "system/error.h"
#include "system/translate.h"

// The removals are counted as the listing makes them (installed packages the change takes
// away), so the page and its list agree.
DlgPackages::DlgPackages(const PackageList& packages, Repository& repository, DlgMaker& maker)
    : packages_(packages), repository_(repository), maker_(maker) {
    const std::array<int, 3> counts = PackagesReporter::countLines(packages_, repository_);
    newCount_ = counts[PackagesReporter::kInstall];
    upgradeCount_ = counts[PackagesReporter::kUpgrade];
    removeCount_ = counts[PackagesReporter::kRemove];
}

void TextDlgPackages::show() {
    showHeader(translate("packages_page_hdr"));
    std::ostringstream page;
    page << translate("packages_page_body1") << newCount_ << translate("packages_page_body2") << "\n";
    page << translate("packages_page_body3") << upgradeCount_ << translate("packages_page_body4") << "\n";
    // The removal line appears only when there is something to remove; the other two are printed
    // even with a count of 0.
    if (removeCount_ > 0)
        page << translate("packages_page_body5") << removeCount_ << translate("packages_page_body6") << "\n";
    page << "\n\n" << translate("packages_page_bottom");
    terminal().write(page.str());
}

// L goes back; P is no reply here.
DialogResult TextDlgPackages::run() {
    return runPage([this] { show(); }, [this](const Choice& choice) -> int {
        // Numbers and letters other than S go to `pageMove`, with L as the letter for going back.
        if (choice.isNumber || choice.letter != 'S') return pageMove(choice, 'L');
        showList();
        return kShowAgain;
    });
}

void TextDlgPackages::showList() {
    try {
        std::ostringstream list;
        PackagesReporter(&packages_, &repository_, false).put(list);
        terminal().write(list.str() + "\n");
        // Waits for the user after the list, before the page is shown again.
        maker_.createMessage("")->run();
    } catch (error& failure) {
        failure.addContext(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_show_pkglist");
        // Rethrows the same object, so the context added to it reaches the wizard's `run()`.
        throw;
    }
}
