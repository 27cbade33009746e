/*
 * Lets the user pick an installation type for each product, using one run of numbers for both
 * lists: first the products, if there are several, then the types of the current product. `show()`
 * prints that numbering and `choose()` decodes it, so the two must count alike. Choices are kept
 * in `selection`, which the wizard reads after the run, and the page is shown again after each
 * number until a letter ends it.
 */
#include "installer/console/installation_types_page.h"

#include <boost/format.hpp>

#include <iomanip>
#include <sstream>

#include "installer/components/component_manager.h"
#include "installer/console/screen_lines.h"
#include "system/translate.h"

namespace {

// Pads to two places so that the entries line up: 3 gives " 3" and 12 gives "12".
std::string numbered(std::int32_t number) {
    std::ostringstream text;
    text << std::setw(2) << number;
    return text.str();
}

}  // namespace

DlgInstTypes::DlgInstTypes(ComponentManager& components) : components_(components) {
    for (const InstTypes::product_t& product : components_.instTypes.getProducts())
        selection.emplace_back(product.id, product.types.empty() ? std::string() : product.types.front().name);
}

// The reference points into `selection`. Appending a product can move the elements, so do not hold
// it across a call for a product not yet listed.
std::string& DlgInstTypes::selectedType(const std::string& productId) {
    for (auto& [id, type] : selection)
        if (id == productId) return type;
    selection.emplace_back(productId, std::string());
    return selection.back().second;
}

TextDlgInstTypes::TextDlgInstTypes(Terminal& terminal, ComponentManager& components)
    : DlgInstTypes(components), TextDialog(terminal) {}

DialogResult TextDlgInstTypes::run() {
    // The page may be run again, and an L from an earlier run must not count for this one.
    customize = false;
    if (selection.empty()) return DLG_NEXT;
    currentProduct_ = selection.front().first;
    return runPage([this] { show(); }, [this](const Choice& choice) -> int {
        if (choice.isNumber) {
            choose(choice.number);
            return kShowAgain;
        }
        // L goes on to the components whatever the type.
        customize = choice.letter == 'L';
        return customize ? DLG_NEXT : pageMove(choice);
    });
}

void TextDlgInstTypes::show() {
    const InstTypes& types = components_.instTypes;
    const InstTypes::product_t& current = types.getProduct(currentProduct_);
    const std::string currentTitle = (boost::format(translate("insttypes_page_hdr1")) % current.name).str();
    std::ostringstream head;
    std::int32_t number = 1;
    head << translate("insttypes_page_body") << "\n\n";
    if (selection.size() > 1) {
        for (const InstTypes::product_t& product : types.getProducts()) {
            head << numbered(number++) << ". (" << (product.id == currentProduct_ ? '*' : ' ') << ") " << product.name
                 << " (" << product.getType(selectedType(product.id)).name << " installation)\n";
        }
        head << "\n" << currentTitle << ":\n\n";
    }
    const std::string bottom = "\n" + translate("insttypes_page_bottom");
    std::string page = head.str() + typeEntries(number, "\n\n") + bottom;
    // The title stays on the screen: where the blank lines between the types would push it off,
    // they go.
    if (kScreenRows < kHeaderRows + screenRows(page)) page = head.str() + typeEntries(number, "\n") + bottom;
    showHeader(selection.size() == 1 ? currentTitle : translate("insttypes_page_hdr"));
    terminal().write(page);
}

std::string TextDlgInstTypes::typeEntries(std::int32_t number, const std::string& between) {
    const InstTypes::product_t& current = components_.instTypes.getProduct(currentProduct_);
    const std::string& chosen = selectedType(currentProduct_);
    std::ostringstream entries;
    for (const InstTypes::type_t& type : current.types) {
        entries << numbered(number++) << ". (" << (type.name == chosen ? '*' : ' ') << ") " << type.name << "\n       "
                << type.description << between;
    }
    return entries.str();
}

// A number that names nothing is passed over without a word: the page is shown again.
void TextDlgInstTypes::choose(std::int32_t number) {
    const std::list<InstTypes::product_t>& products = components_.instTypes.getProducts();
    std::int32_t first = 1;
    if (selection.size() > 1) {
        for (const InstTypes::product_t& product : products) {
            if (number == first++) {
                currentProduct_ = product.id;
                return;
            }
        }
    }
    const InstTypes::product_t& current = components_.instTypes.getProduct(currentProduct_);
    const std::int32_t index = number - first;
    if (index < 0 || index >= static_cast<std::int32_t>(current.types.size())) return;
    selectedType(currentProduct_) = current.types[static_cast<std::size_t>(index)].name;
}
