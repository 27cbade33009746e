/*
 * Offers the products and releases the command loop lists, and turns the user's choice into a
 * "product_selection" request. showProductSelectionPage gets the list, and renderProductChoice
 * adds each product's table row and script lines to the shared page variables, using
 * collectReleaseChoices and renderReleaseOptions for the drop-down list. Blocks grow by appending,
 * so the products appear in the order of the answer. The field names written there ("rel_",
 * "itypes_" and "preview_" followed by the product id) are the ones readProductSelectionForm reads
 * back, so both sides must change together.
 */
#include "installer/web/pages/product_selection_page.h"

#include <tinyxml.h>

#include "installer/web/pages/page_escaping.h"
#include "installer/web/pages/page_exchange.h"
#include "system/text_parsing.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

// The first release marked as selected wins; without one it is the highest version, and the
// earlier entry on a tie. With 10.1, 10.3 and 10.2 unmarked the result is index 1; if 10.2 is
// marked it is index 2. An empty list gives 0 without being read, so callers must not index with
// it unchecked.
std::size_t preselected(const std::vector<ReleaseChoice>& choices) {
    std::size_t chosen = 0;
    for (std::size_t at = 1; at < choices.size() && !choices[chosen].selected; ++at) {
        if (choices[at].selected || Version(choices[at].version) > Version(choices[chosen].version)) chosen = at;
        if (choices[at].selected) break;
    }
    return chosen;
}

// Writes the case lines of two script switches: one fills the type list for a release id, the
// other shows the description for the release id and type name joined by "_". The lines use
// instTypes and prodId, which the script around them has to define.
void renderInstallationTypeScript(const std::vector<ReleaseChoice>& choices, PageVariables& variables) {
    std::string* choose = nullptr;
    std::string* descriptions = nullptr;
    for (const ReleaseChoice& choice : choices) {
        if (choice.typeNames.empty()) continue;
        // The variables are created only once a release with installation types turns up. Pointers
        // to them stay good because a std::map does not move its values on insertion.
        if (!choose) {
            choose = &variables["install_type_choose"];
            descriptions = &variables["install_type_desc_set"];
        }
        appendPieces(*choose, {"\tcase '", escapeScriptString(choice.id), "':\n"});
        for (const std::string& name : choice.typeNames) {
            const std::string quoted = escapeScriptString(name);
            appendPieces(*choose, {"\t\tinstTypes.options[instTypes.options.length] = new Option('", quoted, "', '",
                                   quoted, "');\n"});
        }
        *choose += "\t\tbreak;\n";
        // typeNames and typeDescriptions run in parallel, so one index serves both. The
        // description is escaped twice, and the order matters: first as HTML, because it ends up
        // in innerHTML, then as a script string, because that is what encloses it.
        for (std::size_t at = 0; at < choice.typeNames.size(); ++at)
            appendPieces(*descriptions,
                         {"\tcase '", escapeScriptString(choice.id + "_" + choice.typeNames[at]),
                          "':\n\t\tdocument.getElementById(prodId + '_itypes_desc').innerHTML = '",
                          escapeScriptString(escapeHtml(choice.typeDescriptions[at])), "';\n\t\tbreak;\n"});
    }
}

void renderBestwithNotice(const TiXmlElement& info, PageVariables& variables) {
    std::string items;
    for (const TiXmlElement* product = info.FirstChildElement("product"); product;
         product = product->NextSiblingElement("product")) {
        const TiXmlElement* bestwith = product->FirstChildElement("bestwith");
        // All five attributes are needed for the sentence, and a null pointer must not reach
        // escapeHtml, which takes a std::string. An incomplete entry is left out.
        if (!product->Attribute("description") || !product->Attribute("version") || !bestwith ||
            !bestwith->Attribute("description") || !bestwith->Attribute("version") ||
            !bestwith->Attribute("instead_of"))
            continue;
        const std::string other = escapeHtml(bestwith->Attribute("description"));
        items += "<li>" + escapeHtml(product->Attribute("description")) + " v." +
                 escapeHtml(product->Attribute("version")) + translate("web_works_better") + other + " v." +
                 escapeHtml(bestwith->Attribute("version")) + ".<br />" + translate("web_instead_of") + other + " v." +
                 escapeHtml(bestwith->Attribute("instead_of")) + "</li>\n";
    }
    variables["bestwith_notice"] += "<div class=\"msg-warning\"><p>" + translate("web_bestwith_intro") + "</p><ul>\n" +
                                    items + "</ul>" + translate("web_bestwith_outtro") + "\n</div>\n";
}

// The hidden field records that the question was asked. An unchecked box is not posted, so without
// it readProductSelectionForm could not tell "no" from a page that never showed the question.
std::string feedbackBlock() {
    return "<label for=\"customer_feedback_enabled\"><div class=\"customer_feedback_block\"><input type=\"hidden\" "
           "name=\"customer_feedback_required\" value=\"1\"><input type=\"checkbox\" id=\"customer_feedback_enabled\" "
           "name=\"customer_feedback_enabled\" value=\"1\" checked> " +
           translate("web_customer_feedback") + "</div></label><br/>";
}

}  // namespace

void collectReleaseChoices(const TiXmlElement& releases, const std::string& currentVersion,
                           std::vector<ReleaseChoice>& choices) {
    for (const TiXmlElement* release = releases.FirstChildElement("release"); release;
         release = release->NextSiblingElement("release")) {
        if (!release->Attribute("id") || !release->Attribute("version")) continue;
        if (!currentVersion.empty() && !(Version(currentVersion) < Version(release->Attribute("version")))) continue;
        // The reference is good only until the next emplace_back, which may move the elements; it
        // is not used beyond this pass of the loop.
        ReleaseChoice& choice = choices.emplace_back(ReleaseChoice{release->Attribute("id"),
                                                                   release->Attribute("version"),
                                                                   attributeText(*release, "name"),
                                                                   attributeText(*release, "display_tag"),
                                                                   attributeIsTrue(*release, "selected"),
                                                                   {},
                                                                   {}});
        // An upgrade offers no installation types, so they are read for new installations only.
        const TiXmlElement* types = currentVersion.empty() ? release->FirstChildElement("installation_types") : nullptr;
        for (const TiXmlElement* type = types ? types->FirstChildElement("type") : nullptr; type;
             type = type->NextSiblingElement("type")) {
            // Skipping a type that lacks either text keeps the two lists the same length, which
            // renderInstallationTypeScript relies on.
            if (!type->Attribute("name") || !type->Attribute("description")) continue;
            choice.typeNames.push_back(type->Attribute("name"));
            choice.typeDescriptions.push_back(type->Attribute("description"));
        }
    }
}

std::string renderReleaseOptions(const std::vector<ReleaseChoice>& choices) {
    const std::size_t chosen = preselected(choices);
    std::string options;
    for (std::size_t at = 0; at < choices.size(); ++at) {
        const ReleaseChoice& choice = choices[at];
        // The label is the name, or the version if there is no name, with the display tag in
        // brackets. It is escaped as a whole only when the option is written.
        std::string label = choice.name.empty() ? choice.version : choice.name;
        if (!choice.displayTag.empty()) appendPieces(label, {" (", choice.displayTag, ")"});
        // The escaped texts are temporaries that live until the end of this statement, long enough
        // for the views appendPieces receives. Keeping such a view in a variable would leave it
        // dangling.
        appendPieces(options, {"<option value=\"", escapeHtmlAttribute(choice.id), "\"",
                               at == chosen ? " selected=\"\"" : "", ">", escapeHtml(label), "</option>"});
    }
    return options;
}

void renderProductChoice(const TiXmlElement& product, PageVariables& variables) {
    const char* name = product.Attribute("name");
    const char* id = product.Attribute("id");
    if (!name || !id) return;
    const std::string& currentVersion = attributeText(product, "current_version");
    const bool installed = product.Attribute("current_version") != nullptr;
    std::vector<ReleaseChoice> choices;
    for (const TiXmlElement* releases = product.FirstChildElement("releases"); releases;
         releases = releases->NextSiblingElement("releases"))
        collectReleaseChoices(*releases, currentVersion, choices);
    // A product with nothing to offer adds no row. If this holds for all of them, "products_list"
    // stays empty and showProductSelectionPage says so in a message.
    if (choices.empty()) return;
    // The id is needed in two forms: `x` inside HTML attributes and `js` inside script strings.
    // Neither can stand in for the other.
    const std::string x = escapeHtmlAttribute(id);
    const std::string js = escapeScriptString(id);
    // This reference is held while more variables are added below; std::map allows that, a
    // container that moves its values would not.
    std::string& recheckCalls = variables["recheck_calls"];
    appendPieces(recheckCalls, {"\tprodSelect('", js, "');\n"});
    // The generated script joins the ids of the checked products with spaces, the form in which
    // readProductSelectionForm splits "selected_products".
    appendPieces(variables["recheck_submit_code"],
                 {"\tif (document.getElementById('checker_", js,
                  "').checked) {\n\t\tsubmitDisabled = false;\n\t\tif (selectedProducts != '') "
                  "selectedProducts += ' ';\n\t\tselectedProducts += '",
                  js, "';\n\t}\n"});
    std::string& block = variables["products_list"];
    appendPieces(block,
                 {"<tr id=\"row_", x, "\">\n<td class=\"select\"><input type=\"checkbox\" class=\"chbox\" value=\"", x,
                  "\" id=\"checker_", x, "\"", attributeIsTrue(product, "selected") ? " checked" : "",
                  " onclick=\"prodSelect(this.value)\"></td>\n"});
    // The icon address leads to sendProductIcon, so the id is URL-encoded here instead of escaped
    // as HTML.
    appendPieces(block, {"<td class=\"product\" style=\"background-image: url('/",
                         installed ? "get_enabled_product_icon" : "get_disabled_product_icon",
                         "?prod_id=", urlEncode(id), "');\"><h3>", escapeHtml(name), "</h3>\n<table>\n"});
    const std::string options = renderReleaseOptions(choices);
    if (installed) {
        appendPieces(block, {"<tr><th>", translate("web_installed_version"), "</th><td>", escapeHtml(currentVersion),
                             "</td></tr>\n<tr><th>", translate("web_upgrade_to"), "</th><td><select name=\"rel_", x,
                             "\" id=\"rels_", x, "\" disabled>", options, "</select></td><td></td></tr>\n"});
    } else {
        renderInstallationTypeScript(choices, variables);
        // The id sits in a script string inside an attribute. The browser undoes the HTML escaping
        // first and then runs the script, so the escapes go on in the opposite order: script, then
        // HTML.
        const std::string jsInAttribute = escapeHtmlAttribute(js);
        // The lists start out disabled, and a browser does not post disabled controls. A product
        // whose release list stays disabled is therefore skipped by readProductSelectionForm.
        appendPieces(block, {"<tr><th>", translate("web_install_version"), "</th><td><select name=\"rel_", x,
                             "\" id=\"rels_", x, "\" disabled onclick=\"setInstallationTypes('", jsInAttribute,
                             "')\" onchange=\"setInstallationTypes('", jsInAttribute, "')\">", options,
                             "</select></td></tr>\n"});
        appendPieces(block, {"<tr><th>", translate("web_installation_type"), "</th><td><select name=\"itypes_", x,
                             "\" id=\"itypes_", x, "\" disabled onclick=\"setITypeDesc('", jsInAttribute,
                             "')\" onchange=\"setITypeDesc('", jsInAttribute, "')\"></select></td>"});
        appendPieces(
            block, {"<td class=\"preview\"><label><input type=\"checkbox\" class=\"chbox\" disabled name=\"preview_", x,
                    "\" id=\"preview_", x, "\" value=\"true\"> ", translate("web_preview_components"),
                    "</label></td></tr>\n"});
        // The cell's id has to match the prodId + '_itypes_desc' that the script from
        // renderInstallationTypeScript looks up; the text here stands until that script replaces
        // it.
        appendPieces(block, {"<tr class=\"type-description\"><th></th><td id=\"", x,
                             "_itypes_desc\">Install the most used components</td></tr>\n"});
        // Follows the prodSelect call for the same product, so the script selects the product
        // first and then fills its types.
        appendPieces(recheckCalls, {"\tsetInstallationTypes('", js, "');\n"});
    }
    block += "</table></td>\n</tr>\n";
}

std::string readProductSelectionForm(PageCall& call) {
    TiXmlDocument document;
    TiXmlElement* request = startRequest(document, "product_selection");
    auto* products = new TiXmlElement("products");
    // The attribute is written only when the page asked the question; then an unchecked box
    // becomes an explicit "false".
    if (formValue(call, "customer_feedback_required", 1024) == "1")
        products->SetAttribute("customer_feedback_enabled",
                               formValue(call, "customer_feedback_enabled", 1024) == "1" ? "true" : "false");
    // For "panel" with a posted "rel_panel", one product element is made with that release. A
    // listed id without a release is passed over. Rows for an upgrade have no type list, so
    // "installation_type" is left out for them, while "customize" is written for each product.
    for (const std::string& id : splitSpaceList(formValue(call, "selected_products", 1024))) {
        const std::string release = formValue(call, "rel_" + id, 64);
        if (release.empty()) continue;
        const std::string type = formValue(call, "itypes_" + id, 64);
        auto* product = new TiXmlElement("product");
        product->SetAttribute("id", id);
        product->SetAttribute("release_id", release);
        if (!type.empty()) product->SetAttribute("installation_type", type);
        product->SetAttribute("customize", formValue(call, "preview_" + id, 16) == "true" ? "true" : "false");
        products->LinkEndChild(product);
    }
    request->LinkEndChild(products);
    return call.backend.request(requestText(document));
}

void showProductSelectionPage(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    PageAnswer answer;
    exchangeForPage(call, answer,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<request>  <command "
                    "value=\"get_releases_list\" /></request>",
                    &readProductSelectionForm);
    if (answer.redirected()) return;
    PageVariables variables;
    if (answer.outcome.status == "warning")
        if (const TiXmlElement* info = answer.find("bestwith_info")) renderBestwithNotice(*info, variables);
    bool hasProducts = false, feedbackRequired = false, downgradeWarning = false;
    if (const TiXmlElement* products = answer.find("products")) {
        feedbackRequired = attributeIsTrue(*products, "customer_feedback_required");
        for (const TiXmlElement* product = products->FirstChildElement("product"); product;
             product = product->NextSiblingElement("product")) {
            // Set before renderProductChoice can drop the product. An empty table can thus be
            // explained in two ways: everything is up to date, or the list had no products.
            hasProducts = true;
            // Applies to an installed "panel" older than 10.0: 9.5 raises the warning, 10.0 does
            // not, and a product without "current_version" is never compared.
            if (attributeText(*product, "id") == "panel" && product->Attribute("current_version") &&
                Version(product->Attribute("current_version")) < Version("10.0"))
                downgradeWarning = true;
            renderProductChoice(*product, variables);
        }
    }
    if (!variables["products_list"].empty())
        variables["select_products_caption"] = translate("web_select_products");
    else if (!answer.failed)
        answer.outcome.warnings.push_back(
            translate(hasProducts ? "web_products_allready_installed" : "releases_reporter_list_empty"));
    variables["csrf_token"] = gate.getRequestToken();
    variables["cancel_confirm"] = confirmationAttribute(translate("web_iup_cancel_confirm"));
    if (hasProducts && feedbackRequired) variables["customer_feedback_block"] = feedbackBlock();
    // The warning follows the message blocks: they are added first.
    addMessageBlocks(variables, answer.outcome.warnings, answer.errorText);
    // These texts are in the page variables by now; emptying both leaves sendPage nothing to add a
    // second time.
    answer.outcome.warnings.clear();
    answer.errorText.clear();
    if (downgradeWarning)
        variables["error_message"] += "    <div class=\"msg-warning\">" +
                                      translate("web_downgrade_warning_for_quorl_10_line1") + "<br/><br/>" +
                                      translate("web_downgrade_warning_for_quorl_10_line2") + "</div>\n";
    sendPage(call, answer, "iup.html", variables);
}
