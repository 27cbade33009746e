// The release page: the products of the catalogue, each with the releases that have a build for
// this system; the administrator picks one release per product. The choice is written straight
// into the catalogue's selected flags.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/catalog/release.h"
#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"

class BuildManager;
class DlgMaker;

class DlgReleases : public Dialog {
public:
    // `catalogue` and `maker` must outlive the page.
    DlgReleases(BuildManager& catalogue, DlgMaker& maker) : catalogue_(catalogue), maker_(maker) {}

    // Whether the selection may be loaded: at least one release, every upgrade confirmed, no
    // incompatible products, recommendations accepted. Says why not in side dialogs. Raises the
    // internal error for two selected releases of one product.
    bool canContinue();

protected:
    BuildManager& catalogue_;
    DlgMaker& maker_;
};

// Numbers toggle lines (a product opens or closes, a release is chosen); N checks the choice
// (DlgReleases::canContinue), asks once whether problem reports may be sent, and gives
// DLG_NEXT; P DLG_PREVIOUS; Q DLG_QUIT.
class TextDlgReleases : public DlgReleases, public TextDialog {
public:
    // Preselects the installed release of each product, whose line is opened.
    TextDlgReleases(Terminal& terminal, DlgMaker& maker, BuildManager& catalogue, bool tierFiltering);
    DialogResult run() override;

    // A line of the page: a product line (productId not empty) or a release line (release set).
    struct Item {
        ReleasePtr release;
        bool expanded = false;
        std::string productId;
        std::string productName;
    };

private:
    void show();
    void toggle(std::int32_t number);
    void openProduct(Item& product);
    // Opens the line of each product with a release selected since the page was made (by the
    // options of a restarted run): the page shows the selection in force.
    void openSelectedProducts();
    void askFeedback();

    std::vector<Item> items_;
    const bool tierFiltering_;
};
