#include "installer/console/installation_types_page.h"

#include <boost/format.hpp>

#include <iomanip>
#include <sstream>

#include "installer/components/component_manager.h"
#include "system/translate.h"

namespace {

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

std::string& DlgInstTypes::selectedType(const std::string& productId) {
    for (auto& [id, type] : selection)
        if (id == productId) return type;
    selection.emplace_back(productId, std::string());
    return selection.back().second;
}

TextDlgInstTypes::TextDlgInstTypes(Terminal& terminal, ComponentManager& components)
    : DlgInstTypes(components), TextDialog(terminal) {}

DialogResult TextDlgInstTypes::run() {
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
    std::ostringstream page;
    std::int32_t number = 1;
    if (selection.size() == 1) {
        showHeader(currentTitle);
        page << translate("insttypes_page_body") << "\n\n";
    } else {
        showHeader(translate("insttypes_page_hdr"));
        page << translate("insttypes_page_body") << "\n\n";
        for (const InstTypes::product_t& product : types.getProducts()) {
            page << numbered(number++) << ". (" << (product.id == currentProduct_ ? '*' : ' ') << ") " << product.name
                 << " (" << product.getType(selectedType(product.id)).name << " installation)\n";
        }
        page << "\n" << currentTitle << ":\n\n";
    }
    const std::string& chosen = selectedType(currentProduct_);
    for (const InstTypes::type_t& type : current.types) {
        page << numbered(number++) << ". (" << (type.name == chosen ? '*' : ' ') << ") " << type.name << "\n       "
             << type.description << "\n\n";
    }
    page << "\n" << translate("insttypes_page_bottom");
    terminal().write(page.str());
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
