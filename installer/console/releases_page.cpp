/*
 * Lists the catalogue's releases under their products, lets the administrator choose by number and
 * checks the choice before moving on. The constructor turns the catalogue into one flat list of
 * product and release lines. show() numbers that list and toggle() counts through it in the same
 * way, so a typed number finds the line that was printed. The selection itself lives in the
 * catalogue; the page keeps only which products are open. N leads through canContinue() and then
 * the feedback question.
 */
#include "installer/console/releases_page.h"

#include <boost/format.hpp>

#include <map>
#include <sstream>

#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"
#include "installer/catalog/releases_compatibility_checker.h"
#include "installer/console/console_error_places.h"
#include "installer/console/dlg_maker.h"
#include "installer/error_report/feedback_settings.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/translate.h"

namespace {

// The interface the tag-hiding policy knows the console pages by.
constexpr std::uint32_t kConsoleInterface = 1;

bool asksYes(DlgMaker& maker, const std::string& question) { return maker.createYesNo(question)->run() == DLG_YES; }

std::string productIdOf(const Release& release) { return release.getProduct() ? release.getProduct()->getId() : ""; }

}  // namespace

// The first check that fails ends the method, so an administrator who declines an upgrade does not
// get to the compatibility results.
bool DlgReleases::canContinue() {
    std::map<std::string, ReleasePtr> selected;
    for (const ReleasePtr& release : catalogue_.getReleases()) {
        if (!release->isSelected()) continue;
        // emplace() inserts nothing when the key exists, so a false `second` means another
        // selected release has the same product id. The map also puts the questions below in the
        // order of the product ids.
        if (!selected.emplace(productIdOf(*release), release).second)
            throw internalError(internal_errors::kTwoSelectedReleases);
    }
    if (selected.empty()) {
        showMessagePage(maker_, translate("releases_no_selected"));
        return false;
    }
    for (const auto& [productId, release] : selected) {
        // Another release of the product is installed: the catalogue calls that an update, the
        // administrator an upgrade, and is asked first.
        const int mode = release->getUpdateMode();
        if (mode != Release::kModeUpdate && mode != Release::kModeUpgrade) continue;
        const std::string question = translate("releases_upgrade_request1") + release->getProduct()->getName() + " " +
                                     catalogue_.getInstalledReleaseVersion(productId) +
                                     translate("releases_upgrade_request2");
        // One refusal goes back to the page without asking about the remaining products. No answer
        // is kept, so the next N asks from the first product again.
        if (!asksYes(maker_, question)) return false;
    }
    LogLine(3) << "DlgReleases::canContinue: ReleasesCompatibilityChecker";
    ReleasesCompatibilityChecker checker(catalogue_);
    catalogue_.accept(checker);
    if (checker.hasErrors()) {
        LogLine(3) << "DlgReleases::canContinue: bwc.isError()";
        showMessagePage(maker_, checker.getErrors() + "\n");
        return false;
    }
    // Errors have returned by now, so recommendations are put to the administrator only for a
    // selection that nothing forbids.
    if (checker.hasRecommendations()) {
        LogLine(3) << "DlgReleases::canContinue: bwc.isWarning()";
        return asksYes(maker_, checker.getRecommendations() + "\n\n" + translate("question_continue"));
    }
    return true;
}

TextDlgReleases::TextDlgReleases(Terminal& terminal, DlgMaker& maker, BuildManager& catalogue, bool tierFiltering)
    : DlgReleases(catalogue, maker), TextDialog(terminal), tierFiltering_(tierFiltering) {
    const Opsys system;
    std::string lastProduct;
    bool first = true;
    for (const ReleasePtr& release : catalogue_.getReleases()) {
        // A heading is made by the first release that gets past this test, so a product without a
        // build for this system has no line at all.
        if (!release->hasSuitableBuild(system)) continue;
        const std::string productId = productIdOf(*release);
        // A heading starts whenever the product id changes, so the catalogue must keep the
        // releases of one product together: the ids A, A, B, A would give three headings.
        if (first || productId != lastProduct) {
            first = false;
            lastProduct = productId;
            const std::string installed = catalogue_.getInstalledReleaseId(productId);
            Item product;
            product.expanded = !installed.empty();
            product.productId = productId;
            product.productName = release->getProduct() ? release->getProduct()->getName() : productId;
            items_.push_back(product);
            // This goes by the installed id and not by the lines, so it also covers an installed
            // release that was passed over for having no suitable build.
            if (!installed.empty()) catalogue_.selectRelease(productId, installed);
        }
        Item line;
        line.release = release;
        items_.push_back(line);
        if (release->isInstalled()) catalogue_.selectRelease(productId, release->getId());
    }
}

void TextDlgReleases::show() {
    showHeader(translate("releases_page_hdr"));
    if (catalogue_.getReleases().empty()) {
        std::ostringstream system;
        Opsys().print(system);
        terminal().write((boost::format(translate("releases_no_avail")) % system.str()).str() + "\n\n\n" +
                         translate("releases_page_bottom"));
        return;
    }
    std::string text = translate("releases_page_body") + "\n";
    int number = 1;
    bool productOpen = false;
    // Only printed lines take a number. An open product with two releases followed by a closed
    // product gives 1 for the first heading, 2 and 3 for its releases and 4 for the second
    // heading. Opening or closing a product therefore renumbers what comes after it.
    for (const Item& item : items_) {
        if (!item.productId.empty()) {
            productOpen = item.expanded;
            text += "\n" + std::to_string(number++) + ". [" + (item.expanded ? "*" : " ") + "] " + item.productName + "\n";
        } else if (productOpen) {
            const Release& release = *item.release;
            text += "  " + std::to_string(number++) + ". " + (release.isSelected() ? "(*) " : "( ) ") + release.getName();
            if (release.isShownFor(kConsoleInterface, tierFiltering_)) text += " (" + release.getDisplayTag() + ")";
            text += "\n";
        }
    }
    terminal().write(text + "\n" + translate("releases_page_bottom"));
}

// Opens a product: its first release in the catalogue is chosen, then its installed one.
void TextDlgReleases::openProduct(Item& product) {
    product.expanded = true;
    bool first = true;
    for (const ReleasePtr& release : catalogue_.getReleases()) {
        if (productIdOf(*release) != product.productId) continue;
        // Both conditions can hold for different releases of one product, so selectRelease() has
        // to replace the earlier choice: two selected releases make canContinue() throw.
        if (first || release->isInstalled()) catalogue_.selectRelease(product.productId, release->getId());
        first = false;
    }
}

// Must count exactly the lines show() numbers, in the same order; a change to which lines are
// printed has to be made in both.
void TextDlgReleases::toggle(std::int32_t number) {
    std::int32_t current = 0;
    bool productOpen = false;
    for (Item& item : items_) {
        if (!item.productId.empty()) {
            productOpen = item.expanded;
            if (++current != number) continue;
            if (item.expanded) {
                // Closing also withdraws the choice, because a release left selected under a
                // closed heading would be invisible on the page but still count in canContinue().
                catalogue_.unselectProductReleases(item.productId);
                item.expanded = false;
            } else {
                openProduct(item);
            }
            return;
        }
        if (!productOpen) continue;
        if (++current == number) {
            catalogue_.selectRelease(productIdOf(*item.release), item.release->getId());
            return;
        }
    }
    // Reached for 0, for a negative number and for one past the last printed line, since counting
    // starts at 1.
    showMessage(translate("wizard_no_item_num"));
}

// Asked once ever: the answer is stored for this run and those after it.
void TextDlgReleases::askFeedback() {
    if (!isFeedbackUnset()) return;
    terminal().write("\n");
    const std::string answer = askString(translate("ask_customer_feedback"), "Yes");
    // Any reply other than these spellings counts as no, "YES" included, and there is no second
    // question.
    setSendFeedback(answer == "Yes" || answer == "yes" || answer == "1" || answer == "y" || answer == "Y");
}

// Relies on each heading standing before its releases in the list: `product` is the last heading
// passed. Headings are only opened here, never closed.
void TextDlgReleases::openSelectedProducts() {
    Item* product = nullptr;
    for (Item& item : items_) {
        if (!item.productId.empty())
            product = &item;
        else if (product && item.release->isSelected())
            product->expanded = true;
    }
}

DialogResult TextDlgReleases::run() {
    openSelectedProducts();
    return runPage([this] { show(); }, [this](const Choice& choice) -> int {
        if (choice.isNumber) {
            toggle(choice.number);
            return kShowAgain;
        }
        if (choice.letter != 'N') return pageMove(choice);
        // A failed check keeps the page up, so the feedback question is reached only with a
        // selection that passed.
        if (!canContinue()) return kShowAgain;
        askFeedback();
        return DLG_NEXT;
    });
}
