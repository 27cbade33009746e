/*
 * Shows the component tree for selecting, updating or adding components, and turns the submitted
 * form back into an XML request. handleComponentsPage passes the gate, runs the exchange with the
 * command loop, and fills the template's variables from the answer and from the texts of its mode.
 * The products become one script object: componentItemsToJs and the group writers call each other
 * down the tree, all appending to the same string. A list's start position travels with that
 * string, since it decides where commas go.
 */
#include "installer/web/pages/components_page.h"

#include <tinyxml.h>

#include <initializer_list>
#include <string_view>
#include <vector>

#include "installer/web/pages/page_escaping.h"
#include "installer/web/pages/page_exchange.h"
#include "system/escaping.h"
#include "system/text_parsing.h"
#include "system/translate.h"

namespace {

// `intro`, `cancel`, `cancelConfirm` and `caption` are message keys to be translated; `command`
// goes to the command loop, and the rest reach the template as they stand, so the booleans are
// texts. The rows in textsOf depend on this field order.
struct ModeTexts {
    const char* command;
    const char* intro;
    const char* backVisibility;
    const char* headerClass;
    const char* cancel;
    const char* cancelConfirm;
    const char* showLegend;
    const char* updateMode;
    const char* updateByDefault;
    const char* caption;
};

const ModeTexts& textsOf(ComponentPageMode mode) {
    // The mode's number picks the row, so the rows must follow the order of ComponentPageMode, and
    // a new mode needs a row or the index runs past the end. Updating and adding send the same
    // command and differ in their texts and flags.
    static const ModeTexts kTexts[] = {
        {"get_components_list", "web_short_or_intro", "inline", "install_upgrade_product", "web_cancel_installation",
         "web_iup_cancel_confirm", "yes", "false", "true", "web_components_intro"},
        {"get_components_for_update", "web_update_components_intro", "none", "update_components", "web_cancel_updating",
         "web_uc_cancel_confirm", "no", "true", "true", "web_components_update"},
        {"get_components_for_update", "web_add_components_intro", "none", "add_remove_components",
         "web_cancel_modifying", "web_ac_cancel_confirm", "yes", "false", "false", "web_components_add"},
    };
    return kTexts[static_cast<int>(mode)];
}

// Callers put no quotes of their own round the result.
std::string quoted(const TiXmlElement& element, const char* name) { return toJsString(attributeText(element, name)); }

const char* flag(const TiXmlElement& element, const char* name) {
    return attributeIsTrue(element, name) ? "true" : "false";
}

std::string joined(const std::vector<std::string>& texts, const char* separator) {
    std::string result;
    for (const std::string& text : texts) result += (result.empty() ? "" : separator) + text;
    return result;
}

// The tree goes into one growing text: a tree of hundreds of components is tens of kilobytes,
// and joining pieces level by level would copy it once per level.
void appendItem(std::string& list, std::size_t listStart, std::initializer_list<std::string_view> pieces) {
    // `listStart` is the length of the text where the current list begins. For a list begun at 40,
    // the first item finds length 40 and adds no comma; the second finds more and does. The pieces
    // may view temporaries of the calling statement, so they must be copied here, not kept.
    if (list.size() > listStart) list += ",\n";
    appendPieces(list, pieces);
}

void appendGroupJs(const TiXmlElement& group, std::string& list, std::size_t listStart) {
    // A group's script id comes from its "name" and its shown name from its "description";
    // components have an "id" of their own.
    appendItem(list, listStart,
               {"  { type: 'group', id: ", quoted(group, "name"), ", name: ", quoted(group, "description"),
                ", components: [\n"});
    // The size is taken after the group's opening text was appended, so it marks the start of the
    // inner list. Passing the outer `listStart` would put a comma before the first child.
    componentItemsToJs(group, list, list.size());
    list += "  ]\n  }";
}

void appendRadioGroupJs(const TiXmlElement& group, std::string& list, std::size_t listStart) {
    appendItem(list, listStart,
               {"   { type: 'radiogroup', id: ", quoted(group, "name"), ", name: ", quoted(group, "description"),
                ", selected: ", flag(group, "selected"), ", components: [\n"});
    componentItemsToJs(group, list, list.size());
    list += "  ]\n   }";
}

void appendComponentJs(const TiXmlElement& component, std::string& list, std::size_t listStart) {
    appendItem(list, listStart,
               {"    { type: 'component', id: ", quoted(component, "id"), ", name: ", quoted(component, "description"),
                ", action: ", quoted(component, "action"), ", installed: ", flag(component, "installed"),
                ", required: ", flag(component, "required"), ", uninstallSupport: ",
                flag(component, "uninstall_support"), ", markedForInstall: ", flag(component, "markedForInstall"),
                ", markedForRemove: ", flag(component, "markedForRemove"), "}"});
}

// Appends the product's script object literal to `text`.
void appendProductJs(const TiXmlElement& product, std::string& text) {
    // Writes a property, the quoted id followed by its object, so the caller supplies the outer
    // braces and the commas between products.
    appendPieces(text, {quoted(product, "id"), ": {\n name: ", quoted(product, "name"),
                        ",\n uninstall: ", flag(product, "uninstall_support"), ",\n components: [\n"});
    // One start serves all "components" elements of the product, so their items run on as a single
    // array with commas between them.
    const std::size_t listStart = text.size();
    for (const TiXmlElement* components = product.FirstChildElement("components"); components;
         components = components->NextSiblingElement("components"))
        componentItemsToJs(*components, text, listStart);
    text += " ]\n}\n";
}

}  // namespace

void componentItemsToJs(const TiXmlElement& element, std::string& list, std::size_t listStart) {
    // Children keep their document order. An element of another name is skipped together with
    // everything below it.
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "group") appendGroupJs(*child, list, listStart);
        if (child->ValueStr() == "alternative_components") appendRadioGroupJs(*child, list, listStart);
        if (child->ValueStr() == "component") appendComponentJs(*child, list, listStart);
    }
}

std::string productToJs(const TiXmlElement& product) {
    std::string text;
    appendProductJs(product, text);
    return text;
}

void renderDependenciesInfo(const TiXmlElement& info, PageVariables& variables) {
    std::vector<std::string> add, remove, conflict;
    for (const TiXmlElement* component = info.FirstChildElement("component"); component;
         component = component->NextSiblingElement("component")) {
        const std::string description = attributeText(*component, "description");
        // A component without a description has nothing to show and is left out, as is one of
        // another type than the three below.
        if (description.empty()) continue;
        const std::string type = attributeText(*component, "type");
        std::vector<std::string>* list = type == "install"    ? &add
                                         : type == "remove"   ? &remove
                                         : type == "conflict" ? &conflict
                                                              : nullptr;
        if (list) list->push_back(escapeHtml(description));
    }
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {{"dependencies_also_add_list", &add},
                                                                             {"dependencies_also_remove_list", &remove},
                                                                             {"dependencies_conflict_list", &conflict}};
    for (const auto& [name, list] : lists) {
        // Variables are set only for lists with entries, so without any the warning switch is not
        // touched either.
        if (list->empty()) continue;
        variables[name] = joined(*list, ", ");
        variables["show_dependencies_warning"] = "yes";
    }
}

std::string readComponentSelectionForm(PageCall& call) {
    TiXmlDocument document;
    TiXmlElement* request = startRequest(document, "component_selection");
    // The mark decides whether the element is sent at all. Once it is there, a missing
    // "force_old_patch", or one other than "true", is sent as "false".
    if (!formValue(call, "force_old_patch_mark", 1024).empty()) {
        auto* patch = new TiXmlElement("reinstall_old_patch");
        patch->SetAttribute("confirm", formValue(call, "force_old_patch", 1024) == "true" ? "true" : "false");
        request->LinkEndChild(patch);
    }
    auto* products = new TiXmlElement("products");
    // Field names are built from the ids: with "product_list" = "p1", "p1_components" = "c1 c2"
    // and "p1_c1" = "install", the request gets product p1 with component c1 in state "install".
    // c2 has no state field and is left out.
    for (const std::string& productId : splitSpaceList(formValue(call, "product_list", 1024))) {
        auto* product = new TiXmlElement("product");
        product->SetAttribute("id", productId);
        auto* components = new TiXmlElement("components");
        for (const std::string& componentId : splitSpaceList(formValue(call, productId + "_components", 2046))) {
            const std::string state = formValue(call, productId + "_" + componentId, 64);
            if (state.empty()) continue;
            auto* component = new TiXmlElement("component");
            component->SetAttribute("id", componentId);
            component->SetAttribute("state", state);
            components->LinkEndChild(component);
        }
        product->LinkEndChild(components);
        products->LinkEndChild(product);
    }
    request->LinkEndChild(products);
    // The answer is returned as raw text; judging its status is left to the caller.
    return call.backend.request(requestText(document));
}

void handleComponentsPage(PageCall& call, RequestGate& gate, ComponentPageMode mode) {
    // Nothing is sent to the command loop unless the gate lets the call through.
    if (!gate.requestGate(call)) return;
    const ModeTexts& texts = textsOf(mode);
    PageAnswer answer;
    exchangeForPage(call, answer, commandRequest(texts.command), &readComponentSelectionForm);
    // The browser has already been sent elsewhere, so no page may follow.
    if (answer.redirected()) return;
    PageVariables variables;
    if (answer.outcome.status == "warning")
        if (const TiXmlElement* info = answer.find("dependencies_info")) renderDependenciesInfo(*info, variables);
    variables["select_components_intro"] = translate(texts.intro);
    variables["back_button_visibility"] = texts.backVisibility;
    variables["header_class"] = texts.headerClass;
    variables["web_cancel_something"] = translate(texts.cancel);
    variables["cancel_confirm"] = confirmationAttribute(translate(texts.cancelConfirm));
    variables["show_legend"] = texts.showLegend;
    if (mode == ComponentPageMode::select) variables["show_legend_updates"] = "yes";
    std::string& products = variables["var_products_config"];
    products = "{\n";
    // With a null payload the loop does not run, and the script still gets a valid empty object.
    for (const TiXmlElement* element = answer.payload; element; element = element->NextSiblingElement()) {
        if (element->ValueStr() != "products") continue;
        for (const TiXmlElement* product = element->FirstChildElement("product"); product;
             product = product->NextSiblingElement("product")) {
            // The opening "{\n" is 2 characters long, so a greater length means a product is
            // already in and needs a comma after it.
            if (products.size() > 2) products += ",\n";
            appendProductJs(*product, products);
        }
    }
    products += "}";
    variables["var_updateComponentsMode"] = texts.updateMode;
    variables["var_updateComponentsByDefault"] = texts.updateByDefault;
    // After a failed exchange the page is still sent, but with its submission disabled and without
    // the caption.
    if (answer.failed)
        variables["allow_submit"] = "disabled";
    else
        variables["web_components_caption"] = translate(texts.caption);
    const TiXmlElement* patch = answer.find("reinstall_old_patch");
    variables["show_unsafe_patch_confirm"] = patch && toBool(attributeText(*patch, "needs_confirm")) ? "yes" : "no";
    variables["csrf_token"] = gate.getRequestToken();
    sendPage(call, answer, "components.html", variables);
}

// Page handlers are registered as plain functions of call and gate, so each mode needs a wrapper
// that fixes it.
void handleSelectComponentsPage(PageCall& call, RequestGate& gate) {
    handleComponentsPage(call, gate, ComponentPageMode::select);
}

void handleUpdateComponentsPage(PageCall& call, RequestGate& gate) {
    handleComponentsPage(call, gate, ComponentPageMode::update);
}

void handleAddComponentsPage(PageCall& call, RequestGate& gate) {
    handleComponentsPage(call, gate, ComponentPageMode::add);
}
