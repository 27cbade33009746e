// The installation-type page: for each product of the chosen releases that is being installed,
// one of the installation types its build defines, and whether the components page is wanted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "installer/console/dialog.h"
#include "installer/console/text_dialog.h"

class ComponentManager;

class DlgInstTypes : public Dialog {
public:
    // Every product with installation types, paired with its first type. `components` must
    // outlive the page.
    explicit DlgInstTypes(ComponentManager& components);

    // The type name paired with `productId`; a product not yet chosen is appended first.
    std::string& selectedType(const std::string& productId);

    // (product id, type name), one per product listed, in the page's order.
    std::vector<std::pair<std::string, std::string>> selection;
    // The page was left asking to view or change the components (L).
    bool customize = false;

protected:
    ComponentManager& components_;
};

// Numbers pick the product shown (with several) or its type; N gives DLG_NEXT, L DLG_NEXT with
// `customize`, P DLG_PREVIOUS, Q DLG_QUIT. With no product it gives DLG_NEXT at once.
class TextDlgInstTypes : public DlgInstTypes, public TextDialog {
public:
    TextDlgInstTypes(Terminal& terminal, ComponentManager& components);
    DialogResult run() override;

private:
    void show();
    // The current product's types, numbered from `number`, each followed by `between`.
    std::string typeEntries(std::int32_t number, const std::string& between);
    void choose(std::int32_t number);

    std::string currentProduct_;
};
