/*
 * Turns the backend's tree of product and component settings into form fields with the script that
 * links them, and turns the posted form back into a set_component_params request. Rendering
 * recurses through groups and nested settings and gathers its pieces in one ProductSettingsOutput
 * per product, which is then appended to the page variables. The page also carries hidden lists of
 * product and setting ids; on a POST readSettingsForm walks these lists to find the fields, so
 * both directions must build the name as product id, underscore, setting id. Passwords are left
 * out of the page and filled in again from the backend when their field comes back empty.
 */
#include "installer/web/pages/settings_page.h"

#include <tinyxml.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "installer/web/pages/page_escaping.h"
#include "installer/web/pages/page_exchange.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

// The transparent comparator lets renderSetting look up a string_view without building a string.
// All these types share the plain text input; the type itself is not checked here.
const std::set<std::string, std::less<>> kTextTypes = {"integer",     "string",    "float", "email",
                                                       "domain-name", "host-name", "path",  "url"};

// The members differ in escaping: `id` and `name` are ready for markup and must not be escaped
// again, while `value` and `error` are raw and have to be escaped where they are written. Script
// code needs the raw field id, which the callers pass separately as `pid`.
struct SettingView {
    std::string id;     // P_ID, the field's name and id, escaped for an attribute
    std::string value;  // as it came
    std::string name;   // display name as page text
    std::string error;  // error text as it came; empty when none
};

// What one product's rendering builds.
struct ProductSettingsOutput {
    // Kept raw, since it is the prefix of field ids that are escaped later, for markup or for
    // script as the place demands.
    std::string productId;
    std::string html;
    std::string parameters;  // listed setting ids, each followed by a blank
    // Function definitions go here, the calls that run them once into `initialCode`.
    std::string checkingCode;
    std::string initialCode;
};

// Declared ahead because the rendering is mutually recursive: a list renders its settings, and a
// boolean or enum setting renders the lists nested in it.
void renderSettingsList(const TiXmlElement& settings, ProductSettingsOutput& out);

SettingView readSettingElement(const TiXmlElement& setting, const std::string& productId) {
    SettingView view;
    const std::string& id = attributeText(setting, "id");
    view.id = escapeHtmlAttribute(productId + "_" + id);
    view.value = attributeText(setting, "value");
    const std::string name = firstText(setting.FirstChildElement("name"));
    // A setting without a display name is labelled with its id, so the field never appears without
    // a caption unless both are empty.
    view.name = escapeHtml(name.empty() ? id : name);
    view.error = firstText(setting.FirstChildElement("error"));
    return view;
}

// Appends the label block of `view` around `field` to `html`.
void appendLabelBlock(std::string& html, const SettingView& view, std::string_view field) {
    appendPieces(html,
                 {"<div class=\"", view.error.empty() ? "label" : "label form-error", "\"><span class=\"field-name\">",
                  view.name, "</span><span class=\"field-value\">", field, "</span></div>\n"});
    if (!view.error.empty())
        appendPieces(html, {"<div class=\"form-error-description\">", escapeHtml(view.error), "</div>\n"});
}

// A text field; a value of several lines goes into a text area, which keeps its line breaks.
std::string textField(const SettingView& view, std::string_view type) {
    std::string field;
    // Only the type "text" can become a text area; a password stays a single-line input whatever
    // its value. A lone CR or LF is enough to choose the area.
    if (type == "text" && view.value.find_first_of("\r\n") != std::string::npos)
        appendPieces(field, {"<textarea class=\"input-text\" name=\"", view.id, "\" id=\"", view.id, "\" rows=\"3\">",
                             escapeHtmlAttribute(view.value), "</textarea>"});
    else
        appendPieces(field, {"<input type=\"", type, "\" class=\"input-text\" name=\"", view.id, "\" id=\"", view.id,
                             "\" value=\"", escapeHtmlAttribute(view.value), "\">"});
    return field;
}

// A function name cannot hold every character an id may: the id is spelled out as code points.
std::string functionName(const std::string& pid) {
    std::string name = "handleClick_";
    for (unsigned char c : pid) {
        if (std::isalnum(c) || c == '_')
            name += static_cast<char>(c);
        else
            name += "$" + std::to_string(c) + "$";
    }
    return name;
}

// Follows groups but does not descend into settings nested below another setting, so a box
// switches only the fields directly under it.
void collectNestedIds(const TiXmlElement& settings, std::vector<std::string>& ids) {
    for (const TiXmlElement* child = settings.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "setting" && child->Attribute("id")) ids.push_back(child->Attribute("id"));
        if (child->ValueStr() == "group") collectNestedIds(*child, ids);
    }
}

void renderBooleanSetting(const TiXmlElement& setting, const SettingView& view, const std::string& pid,
                          ProductSettingsOutput& out) {
    const TiXmlElement* nested = setting.FirstChildElement("settings");
    const std::string handler = functionName(pid);
    // A cleared box is not posted: the hidden "false" after it is, and the first value wins.
    std::string field;
    // The handler name can stand in the attribute unescaped, since functionName yields only
    // letters, digits, underscores and dollar signs. A box without nested settings gets no
    // onclick, matching the early return below, which writes no function for it.
    appendPieces(field, {"<input type=\"checkbox\" class=\"chbox\" name=\"", view.id, "\" id=\"", view.id,
                         "\" value=\"true\"", view.value == "true" ? " checked" : "", nested ? " onclick=\"" : "",
                         nested ? std::string_view(handler) : "", nested ? "(this)\"" : "",
                         "><input type=\"hidden\" name=\"", view.id, "\" value=\"false\">"});
    appendLabelBlock(out.html, view, field);
    if (!nested) return;
    // The nested fields are written straight into `out`, after the box's own label, so they appear
    // below it and their ids join the same parameter list.
    renderSettingsList(*nested, out);
    std::vector<std::string> ids;
    collectNestedIds(*nested, ids);
    out.checkingCode += "function " + handler + "(box) {\n    var dstatus = !box.checked;\n";
    for (const std::string& id : ids)
        out.checkingCode += "    var nested = document.getElementById('" +
                            escapeScriptString(out.productId + "_" + id) +
                            "'); if (nested) nested.disabled = dstatus;\n";
    out.checkingCode += "}\n";
    // Runs the handler once at the start, so that the nested fields match the box as drawn and not
    // only after the first click.
    out.initialCode += "    " + handler + "(document.getElementById('" + escapeScriptString(pid) + "'));\n";
}

void renderEnumSetting(const TiXmlElement& setting, const SettingView& view, const std::string& pid,
                       ProductSettingsOutput& out) {
    // All choices are checked before anything is written, because the loop below builds a
    // std::string from each id, which a null pointer does not allow. One choice without an id
    // drops the whole field.
    for (const TiXmlElement* choice = setting.FirstChildElement("choice"); choice;
         choice = choice->NextSiblingElement("choice"))
        if (!choice->Attribute("id")) return;
    const std::string handler = functionName(pid);
    std::string field = "<select name=\"" + view.id + "\" id=\"" + view.id + "\" onclick=\"" + handler +
                        "()\" onchange=\"" + handler + "()\">";
    std::string blocks, switching;
    for (const TiXmlElement* choice = setting.FirstChildElement("choice"); choice;
         choice = choice->NextSiblingElement("choice")) {
        const std::string choiceId = choice->Attribute("id");
        field += "<option value=\"" + escapeHtmlAttribute(choiceId) + "\"" +
                 (choiceId == view.value ? " selected" : "") + ">" +
                 escapeHtml(firstText(choice->FirstChildElement("name"))) + "</option>";
        const TiXmlElement* nested = choice->FirstChildElement("settings");
        if (!nested) continue;
        const std::string blockId = pid + "_" + choiceId;
        // Nested HTML is held back in its own output, because the options are still being built
        // and the blocks must follow the finished select. Parameters and script have no such order
        // to keep and are merged at once.
        ProductSettingsOutput inner{out.productId, "", "", "", ""};
        renderSettingsList(*nested, inner);
        blocks +=
            "<div id=\"" + escapeHtmlAttribute(blockId) + "\" style=\"display: none;\">" + inner.html + "</div>\n";
        out.parameters += inner.parameters;
        out.checkingCode += inner.checkingCode;
        out.initialCode += inner.initialCode;
        // For the choice "manual" of the field "mail_mode" the block is "mail_mode_manual", shown
        // while the select's value is "manual" and hidden otherwise. Hiding does not disable: the
        // fields of an unselected choice are still posted, and their ids are listed in the
        // parameters too.
        switching += "    document.getElementById('" + escapeScriptString(blockId) + "').style.display = value == '" +
                     escapeScriptString(choiceId) + "' ? '' : 'none';\n";
    }
    field += "</select>";
    appendLabelBlock(out.html, view, field);
    out.html += blocks;
    // The function is written even when no choice has nested settings, with an empty body, since
    // the select and the initial code call it in either case.
    out.checkingCode += "function " + handler + "() {\n";
    if (!switching.empty())
        out.checkingCode +=
            "    var value = document.getElementById('" + escapeScriptString(pid) + "').value;\n" + switching;
    out.checkingCode += "}\n";
    out.initialCode += "    " + handler + "();\n";
}

void renderSetting(const TiXmlElement& setting, ProductSettingsOutput& out) {
    const char* type = setting.Attribute("type");
    const char* id = setting.Attribute("id");
    if (!type || !id) return;
    const std::string_view kind = type;
    const std::string pid = out.productId + "_" + id;
    const SettingView view = readSettingElement(setting, out.productId);
    // Static text has no form field, so listing its id would make readSettingsForm send a value
    // for it. Settings "host" and "port" give the list "host port ", with the trailing blank
    // acting as separator for the next id.
    if (kind != "static-text") appendPieces(out.parameters, {escapeHtmlAttribute(id), " "});
    if (kTextTypes.count(kind)) {
        appendLabelBlock(out.html, view, textField(view, "text"));
    } else if (kind == "password") {
        // A password never goes to the browser, neither a default the server made nor one typed
        // before: the field starts empty, and one left empty keeps the value in force.
        SettingView withheld = view;
        withheld.value.clear();
        appendLabelBlock(out.html, withheld, textField(withheld, "password"));
    } else if (kind == "boolean") {
        renderBooleanSetting(setting, view, pid, out);
    } else if (kind == "enum" || kind == "local-ip") {
        renderEnumSetting(setting, view, pid, out);
    } else if (kind == "hidden") {
        appendPieces(out.html, {"<input type=\"hidden\" name=\"", view.id, "\" value=\"",
                                escapeHtmlAttribute(view.value), "\">\n"});
    } else if (kind == "static-text") {
        appendPieces(out.html, {"<div class=\"label\"><span class=\"field-name\">", view.name,
                                "</span><span class=\"field-value\"><span class=\"param\">", escapeHtml(view.value),
                                "</span></span></div>\n"});
    }
}

void renderSettingsList(const TiXmlElement& settings, ProductSettingsOutput& out) {
    for (const TiXmlElement* child = settings.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "setting") renderSetting(*child, out);
        if (child->ValueStr() == "group") renderSettingsList(*child, out);
    }
}

// Browsers post every line break of a text area as CR LF; the value was written with line feeds.
std::string withLineFeeds(const std::string& posted) {
    std::string value;
    for (std::size_t at = 0; at < posted.size(); ++at)
        if (!(posted[at] == '\r' && at + 1 < posted.size() && posted[at + 1] == '\n')) value += posted[at];
    return value;
}

// The values in force of the password settings the page withholds, by field name.
using PasswordsInForce = std::map<std::string, std::string, std::less<>>;

// Descends into every child element, not only groups, so passwords inside components, enum choices
// and nested settings are found as well. The key is the raw field name, as readSettingsForm builds
// it.
void collectPasswords(const TiXmlElement& element, const std::string& productId, PasswordsInForce& passwords) {
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "setting" && attributeText(*child, "type") == "password")
            passwords[productId + "_" + attributeText(*child, "id")] = attributeText(*child, "value");
        collectPasswords(*child, productId, passwords);
    }
}

// Asks the backend afresh during the POST, since the page never held these values. An answer
// without products gives an empty map, and an empty password field is then sent as empty.
PasswordsInForce passwordsInForce(PageCall& call) {
    TiXmlDocument answer;
    tinybind::parseText(answer, call.backend.request(commandRequest("get_components_settings")));
    PasswordsInForce passwords;
    const TiXmlElement* root = answer.RootElement();
    const TiXmlElement* products = root ? root->FirstChildElement("products") : nullptr;
    if (!products) return passwords;
    for (const TiXmlElement* product = products->FirstChildElement("product"); product;
         product = product->NextSiblingElement("product"))
        if (product->Attribute("id")) collectPasswords(*product, product->Attribute("id"), passwords);
    return passwords;
}

}  // namespace

// Called once per product, so it appends to the variables instead of setting them. The component
// id is not part of the field names: within one product a setting id must be unique across the
// product's own settings and all its components, or two fields would share a name.
void renderProductSettings(const TiXmlElement& product, PageVariables& variables) {
    if (!product.Attribute("id") || !product.Attribute("name")) return;
    ProductSettingsOutput out{product.Attribute("id"), "", "", "", ""};
    out.html = "<h3>" + escapeHtml(product.Attribute("name")) + "</h3>\n";
    if (const TiXmlElement* own = product.FirstChildElement("settings")) {
        out.html += "<fieldset class=\"no-legend\">\n";
        renderSettingsList(*own, out);
        out.html += "</fieldset>\n";
    }
    if (const TiXmlElement* components = product.FirstChildElement("components")) {
        for (const TiXmlElement* component = components->FirstChildElement("component"); component;
             component = component->NextSiblingElement("component")) {
            if (!component->Attribute("id")) continue;
            const TiXmlElement* settings = component->FirstChildElement("settings");
            if (!settings) continue;
            std::string title = attributeText(*component, "description");
            if (title.empty()) title = component->Attribute("id");
            out.html += "<fieldset><legend>" + escapeHtml(title) + "</legend>\n";
            renderSettingsList(*settings, out);
            out.html += "</fieldset>\n";
        }
    }
    variables["components_settings"] += out.html;
    variables["product_list"] += escapeHtmlAttribute(out.productId) + " ";
    // `out.parameters` was escaped id by id in renderSetting and goes into the attribute
    // unchanged. The name ending in "_parameters" is the one readSettingsForm asks for.
    variables["parameter_lists"] += "<input type=\"hidden\" name=\"" + escapeHtmlAttribute(out.productId) +
                                    "_parameters\" value=\"" + out.parameters + "\">\n";
    variables["checking_code"] += out.checkingCode;
    variables["initial_recheck_code"] += out.initialCode;
}

// Returns the backend's answer to the change request, which exchangeForPage receives through the
// function pointer. It sends two requests, and the one for the passwords has to come first, while
// the old values are still in force.
std::string readSettingsForm(PageCall& call) {
    const PasswordsInForce passwords = passwordsInForce(call);
    TiXmlDocument document;
    TiXmlElement* request = startRequest(document, "set_component_params");
    auto* products = new TiXmlElement("products");
    for (const std::string& productId : splitSpaceList(formValue(call, "product_list", 1024))) {
        auto* product = new TiXmlElement("product");
        product->SetAttribute("id", productId);
        auto* settings = new TiXmlElement("settings");
        for (const std::string& settingId : splitSpaceList(formValue(call, productId + "_parameters", 2046))) {
            // LinkEndChild passes ownership to the parent element, so the elements created with
            // new are not deleted here.
            auto* setting = new TiXmlElement("setting");
            setting->SetAttribute("id", settingId);
            const std::string field = productId + "_" + settingId;
            std::string value = withLineFeeds(formValue(call, field, 2046));
            // Only fields found in the password map fall back to the stored value. An empty
            // "mail_pass" of type password keeps its old value, while an emptied text field is
            // sent as empty and so can be cleared.
            if (const auto kept = passwords.find(field); value.empty() && kept != passwords.end()) value = kept->second;
            setting->SetAttribute("value", value);
            settings->LinkEndChild(setting);
        }
        product->LinkEndChild(settings);
        products->LinkEndChild(product);
    }
    request->LinkEndChild(products);
    return call.backend.request(requestText(document));
}

void handleSettingsPage(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    PageAnswer answer;
    exchangeForPage(call, answer, commandRequest("get_components_settings"), &readSettingsForm);
    if (answer.redirected()) return;
    PageVariables variables;
    if (const TiXmlElement* products = answer.find("products")) {
        for (const TiXmlElement* product = products->FirstChildElement("product"); product;
             product = product->NextSiblingElement("product")) {
            // A product without a name replaces the whole page with an error page. This works
            // because rendering only fills variables, and nothing of the settings page is written
            // before sendPage.
            if (!product->Attribute("name")) {
                sendInternalErrorPage(call.request, translate("web_err_pl_responce_no_prodname"));
                return;
            }
            renderProductSettings(*product, variables);
        }
    }
    // After a failure the page is still drawn, but with "disabled" for the submit control and
    // without caption and note.
    if (answer.failed) {
        variables["allow_submit"] = "disabled";
    } else {
        variables["web_params_caption"] = translate("web_components_params");
        variables["web_params_note"] = translate("web_params_note");
    }
    variables["csrf_token"] = gate.getRequestToken();
    variables["cancel_confirm"] = confirmationAttribute(translate("web_install_cancel_confirm"));
    sendPage(call, answer, "cp.html", variables);
}
