/*
 * Shows and saves the preferences by turning the command loop's XML into a PreferencesForm and
 * back. showPreferencesPage passes the gate, hands exchangeForPage the plain query and
 * readPreferencesForm as the builder for a post, then turns the answer into a form and the form
 * into template variables. readPreferencesForm gathers the posted fields, asks the command loop
 * for the saved preferences to fill in what the browser does not send, and only then sends the new
 * ones. PreferencesForm is the record these steps share, so a new setting needs its place in the
 * parser, the request, the form reader and the variables.
 */
#include "installer/web/pages/preferences_page.h"

#include <tinyxml.h>

#include "installer/web/pages/page_escaping.h"
#include "installer/web/pages/page_exchange.h"
#include "messages/messages.h"
#include "system/log.h"
#include "system/string_functions.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

constexpr const char* kGetPreferences =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<request>  <command value=\"get_preferences\" "
    "/></request>";

// Reads the field's "error" child into `field`; true when there is none.
bool fieldErrorDescription(const TiXmlElement& element, PreferencesForm::Field& field, PreferencesForm& form) {
    // An "error" child marks both the field and the whole form invalid. Nothing here sets the
    // flags back to true, so one bad field is enough, and the parsers expect a freshly made form.
    const TiXmlElement* error = element.FirstChildElement("error");
    if (!error) return true;
    field.valid = false;
    // Templates insert variables unchanged, so the message is escaped here, before the div goes
    // round it; errmsg later passes this HTML on as it is.
    field.error = "<div class=\"form-error-description\">" + escapeHtml(firstText(error)) + "</div>\n";
    form.allValid = false;
    return false;
}

// A missing attribute leaves the value as it was, while an empty one overwrites it.
void readAttribute(const TiXmlElement& element, const char* name, std::string& value) {
    if (const char* text = element.Attribute(name)) value = text;
}

// Needs a "type" attribute, which parsePreferences checks before the call, because a std::string
// cannot be made from a null pointer. An unknown type keeps the source type the form already has,
// 0 in a fresh one.
void parseSource(const TiXmlElement& source, PreferencesForm& form) {
    const std::string type = source.Attribute("type");
    if (type == "quorl") form.sourceType = 0;
    if (type == "mirror") form.sourceType = 1;
    if (type == "local") form.sourceType = 2;
    form.locked = cstrToBool(source.Attribute("locked"));
    // The children are told apart by name and may come in any order: "mirror" holds the remote
    // URL, the inner "source" the local path, "target" the download directory. They are read
    // whatever the source type is, so the page can also fill the fields of the types not chosen.
    // If a child comes twice, the later value stands.
    for (const TiXmlElement* child = source.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "mirror") {
            readAttribute(*child, "src", form.mirrorUrl);
            fieldErrorDescription(*child, form.mirror, form);
        } else if (child->ValueStr() == "source") {
            readAttribute(*child, "path", form.localPath);
            fieldErrorDescription(*child, form.local, form);
        } else if (child->ValueStr() == "target") {
            readAttribute(*child, "path", form.targetPath);
            fieldErrorDescription(*child, form.target, form);
        }
    }
}

// The two "use" flags are true only for the exact text "true"; without the attribute they keep
// their default, off.
void parseProxy(const TiXmlElement& proxy, PreferencesForm& form) {
    if (const char* use = proxy.Attribute("use")) form.useProxy = std::string(use) == "true";
    readAttribute(proxy, "host", form.proxyHost);
    readAttribute(proxy, "port", form.proxyPort);
    if (const TiXmlElement* auth = proxy.FirstChildElement("auth")) {
        if (const char* use = auth->Attribute("use")) form.useAuth = std::string(use) == "true";
        readAttribute(*auth, "user", form.proxyUser);
        readAttribute(*auth, "password", form.proxyPassword);
        fieldErrorDescription(*auth, form.auth, form);
    }
    // FirstChildElement looks at direct children only, so an error inside "auth" marks the login
    // fields above and not the proxy itself.
    fieldErrorDescription(proxy, form.proxy, form);
}

void parsePorts(const TiXmlElement& ports, PreferencesForm& form) {
    // Without "use", or with a value not listed here, the mode stays at the 3 that
    // parsePreferences set, and the page hides the ports controls.
    if (const char* use = ports.Attribute("use")) {
        const std::string mode = use;
        if (mode == "system") form.portsMode = 0;
        if (mode == "product") form.portsMode = 1;
        if (mode == "custom") form.portsMode = 2;
        if (mode == "not_supported") form.portsMode = 3;
    }
    for (const TiXmlElement* child = ports.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "tarball") {
            readAttribute(*child, "src", form.tarballUrl);
            fieldErrorDescription(*child, form.tarball, form);
        } else if (child->ValueStr() == "target") {
            readAttribute(*child, "path", form.portsDir);
            // Only the text "false" opens the directory for editing; another value, or no
            // attribute in a fresh form, leaves it read-only.
            if (const char* readOnly = child->Attribute("readonly")) form.portsDirReadOnly = std::string(readOnly) != "false";
            fieldErrorDescription(*child, form.ports, form);
        } else if (child->ValueStr() == "cvsup") {
            form.useCvsup = attributeIsTrue(*child, "use");
            readAttribute(*child, "from", form.cvsupUrl);
            fieldErrorDescription(*child, form.cvsup, form);
        } else if (child->ValueStr() == "master_site_override") {
            // This setting is the element's text and not an attribute, which is also how
            // preferencesRequest writes it.
            form.masterSiteOverride = firstText(child);
            fieldErrorDescription(*child, form.masterSite, form);
        }
    }
}

// An optional keeps "not posted" apart from "posted empty", so readPreferencesForm can leave the
// default in place for a field that did not come.
std::optional<std::string> postedValue(PageCall& call, const char* name) {
    return httpd::getVar(call.request.postData(), name, 1024);
}

// The preferences as the command loop reports them now.
std::optional<PreferencesForm> savedPreferences(PageCall& call) {
    TiXmlDocument answer;
    tinybind::parseText(answer, call.backend.request(kGetPreferences));
    // An answer without a root or a "preferences" element gives no value. A form of defaults would
    // be taken for the saved settings by readPreferencesForm.
    const TiXmlElement* root = answer.RootElement();
    const TiXmlElement* preferences = root ? root->FirstChildElement("preferences") : nullptr;
    if (!preferences) return std::nullopt;
    PreferencesForm saved;
    parsePreferences(*preferences, saved);
    return saved;
}

// Puts back the type, the mirror URL and the local path whatever was posted. The log names only
// the first difference, checked in that order. The target path is not part of the lock and keeps
// its posted value.
void keepLockedSource(const PreferencesForm& current, PreferencesForm& form) {
    const char* changed = form.sourceType != current.sourceType ? "source type"
                          : form.mirrorUrl != current.mirrorUrl ? "remote URL"
                          : form.localPath != current.localPath ? "local path"
                                                                : nullptr;
    if (changed) LogLine(1) << "Warning: User changed locked source URL settings (" << changed << "). You've been warned!";
    form.sourceType = current.sourceType;
    form.mirrorUrl = current.mirrorUrl;
    form.localPath = current.localPath;
}

std::string status(const PreferencesForm::Field& field) { return field.valid ? "label" : "label form-error"; }
std::string errmsg(const PreferencesForm::Field& field) { return field.valid ? "" : field.error; }
std::string checked(bool on) { return on ? "checked" : ""; }

// The three variable names are passed one by one because they follow no single pattern:
// "cvsup_url" goes with "cvsup_status", "master_site_override" with "mso_status". The value is
// escaped for an attribute, the error text is HTML already.
void setFieldVariables(PageVariables& variables, const char* name, const char* statusName, const char* errName,
                       const std::string& value, const PreferencesForm::Field& field) {
    variables[name] = escapeHtmlAttribute(value);
    variables[statusName] = status(field);
    variables[errName] = errmsg(field);
}

void setFormVariables(PageVariables& variables, const PreferencesForm& form) {
    // isTrueTemplateValue takes "no" and the empty text as false, so these variables can switch
    // template sections as well as be printed.
    variables["show_validation_warning"] = form.allValid ? "no" : "yes";
    variables["source_controls_disabled"] = form.locked ? "disabled" : "";
    variables["source_type_official_selected"] = form.sourceType == 0 ? "selected" : "";
    variables["source_type_mirror_selected"] = form.sourceType == 1 ? "selected" : "";
    variables["source_type_local_selected"] = form.sourceType == 2 ? "selected" : "";
    setFieldVariables(variables, "mirror_url", "mirror_url_status", "mirror_url_errmsg", form.mirrorUrl, form.mirror);
    setFieldVariables(variables, "source_path", "source_path_status", "source_path_errmsg", form.localPath, form.local);
    setFieldVariables(variables, "target_path", "target_path_status", "target_path_errmsg", form.targetPath, form.target);
    variables["use_proxy"] = checked(form.useProxy);
    variables["proxy_host"] = escapeHtmlAttribute(form.proxyHost);
    variables["proxy_port"] = escapeHtmlAttribute(form.proxyPort);
    variables["proxy_status"] = status(form.proxy);
    variables["proxy_errmsg"] = errmsg(form.proxy);
    variables["proxy_auth"] = checked(form.useAuth);
    variables["proxy_user"] = escapeHtmlAttribute(form.proxyUser);
    variables["proxy_pwd"] = "";  // a saved password never goes back to the browser
    variables["proxy_auth_status"] = status(form.auth);
    variables["proxy_auth_errmsg"] = errmsg(form.auth);
    // In mode 3 the block is hidden, and none of the three choices below is checked.
    variables["show_freebsd_specific_controls"] = form.portsMode == 3 ? "no" : "yes";
    variables["use_system_ports"] = checked(form.portsMode == 0);
    variables["use_product_ports"] = checked(form.portsMode == 1);
    variables["use_custom_ports"] = checked(form.portsMode == 2);
    setFieldVariables(variables, "tarball_url", "tarball_url_status", "tarball_url_errmsg", form.tarballUrl,
                      form.tarball);
    setFieldVariables(variables, "ports_dir", "ports_dir_status", "ports_dir_errmsg", form.portsDir, form.ports);
    variables["readonly_ports_dir"] = form.portsDirReadOnly ? "disabled" : "";
    variables["do_cvsup"] = checked(form.useCvsup);
    setFieldVariables(variables, "cvsup_url", "cvsup_status", "cvsup_errmsg", form.cvsupUrl, form.cvsup);
    setFieldVariables(variables, "master_site_override", "mso_status", "mso_errmsg", form.masterSiteOverride,
                      form.masterSite);
}

}  // namespace

// The way back is in preferencesRequest, which writes 0 as "quorl". A new type has to be added
// there and in parseSource too.
int sourceTypeFromName(const std::string& name) {
    if (name == "mirror") return 1;
    if (name == "local") return 2;
    return 0;
}

void parsePreferences(const TiXmlElement& preferences, PreferencesForm& form) {
    // Has to come before the loop: the form's own default is 1, but an answer without a "ports"
    // element must count as not supported. parsePorts then replaces the 3 if the element names a
    // known mode.
    form.portsMode = 3;
    for (const TiXmlElement* child = preferences.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "source" && child->Attribute("type")) parseSource(*child, form);
        if (child->ValueStr() == "proxy") parseProxy(*child, form);
        if (child->ValueStr() == "ports") parsePorts(*child, form);
    }
}

std::string preferencesRequest(const PreferencesForm& form) {
    TiXmlDocument document;
    TiXmlElement* request = startRequest(document, "set_preferences");
    // LinkEndChild hands each new node to its parent, and the document frees the whole tree at the
    // end, so nothing is deleted here.
    auto* preferences = new TiXmlElement("preferences");
    auto* source = new TiXmlElement("source");
    source->SetAttribute("type", form.sourceType == 0 ? "quorl" : form.sourceType == 1 ? "mirror" : "local");
    // The returned pointer stays valid because the parent keeps the very element it is given. That
    // is how "auth" and "cvsup" get their further attributes after linking.
    auto add = [](TiXmlElement* parent, const char* name, const char* attribute, const std::string& value) {
        auto* child = new TiXmlElement(name);
        child->SetAttribute(attribute, value);
        parent->LinkEndChild(child);
        return child;
    };
    // Both source locations go out whatever the type is, so switching the type does not drop the
    // other one.
    add(source, "mirror", "src", form.mirrorUrl);
    add(source, "source", "path", form.localPath);
    add(source, "target", "path", form.targetPath);
    preferences->LinkEndChild(source);
    auto* proxy = new TiXmlElement("proxy");
    proxy->SetAttribute("use", form.useProxy ? "true" : "false");
    proxy->SetAttribute("host", form.proxyHost);
    proxy->SetAttribute("port", form.proxyPort);
    TiXmlElement* auth = add(proxy, "auth", "use", form.useAuth ? "true" : "false");
    auth->SetAttribute("user", form.proxyUser);
    auth->SetAttribute("password", form.proxyPassword);
    preferences->LinkEndChild(proxy);
    // In mode 3 the request carries no "ports" element at all. The tarball URL is sent in custom
    // mode only, while the directory, cvsup and override settings go with each supported mode.
    if (form.portsMode != 3) {
        auto* ports = new TiXmlElement("ports");
        ports->SetAttribute("use", form.portsMode == 0 ? "system" : form.portsMode == 2 ? "custom" : "product");
        if (form.portsMode == 2) add(ports, "tarball", "src", form.tarballUrl);
        add(ports, "target", "path", form.portsDir);
        add(ports, "cvsup", "use", form.useCvsup ? "true" : "false")->SetAttribute("from", form.cvsupUrl);
        auto* override = new TiXmlElement("master_site_override");
        override->LinkEndChild(new TiXmlText(form.masterSiteOverride));
        ports->LinkEndChild(override);
        preferences->LinkEndChild(ports);
    }
    request->LinkEndChild(preferences);
    return requestText(document);
}

std::string readPreferencesForm(PageCall& call) {
    PreferencesForm form;
    // The controls of a locked source are disabled and therefore not posted. These fields then
    // keep their defaults until keepLockedSource fills them from the saved preferences.
    if (const auto type = postedValue(call, "srctype")) form.sourceType = sourceTypeFromName(*type);
    if (const auto mirror = postedValue(call, "mirror_url")) form.mirrorUrl = *mirror;
    if (const auto local = postedValue(call, "source_path")) form.localPath = *local;
    form.targetPath = formValue(call, "target_path");
    // A browser posts nothing for an unchecked box, so whatever is not "true" means off.
    form.useProxy = formValue(call, "use_proxy") == "true";
    form.proxyHost = formValue(call, "proxy_host");
    form.proxyPort = formValue(call, "proxy_port");
    form.useAuth = formValue(call, "proxy_auth") == "true";
    form.proxyUser = formValue(call, "proxy_user");
    form.proxyPassword = formValue(call, "proxy_pwd");
    const std::string snapshot = formValue(call, "snapshot");
    // "custom_ports" gives 2; a missing or unknown choice gives 3, and preferencesRequest then
    // leaves the ports settings out.
    form.portsMode = snapshot == "system_ports" ? 0 : snapshot == "product_ports" ? 1 : snapshot == "custom_ports" ? 2 : 3;
    form.tarballUrl = formValue(call, "tarball_url");
    form.portsDir = formValue(call, "ports_dir");
    form.useCvsup = formValue(call, "cvsup") == "true";
    form.cvsupUrl = formValue(call, "cvsup_url");
    form.masterSiteOverride = formValue(call, "master_site_override");
    const std::string locale = Messages::languageOf(formValue(call, "login_locale"));
    // The language goes out in a request of its own, ahead of the preferences, and only if one was
    // posted and it differs. Both sides pass through languageOf so that they are compared in the
    // same form.
    if (!locale.empty() && locale != Messages::languageOf(Messages::getLocale())) sendSetLocale(call.backend, locale);
    // The port, user name and password are left as typed. Trimming comes before the saved values
    // are merged in, so those go back just as the command loop reported them.
    for (std::string* text : {&form.mirrorUrl, &form.localPath, &form.targetPath, &form.proxyHost, &form.tarballUrl,
                              &form.portsDir, &form.cvsupUrl, &form.masterSiteOverride})
        *text = trim(*text);
    if (const std::optional<PreferencesForm> saved = savedPreferences(call)) {
        // The page never shows the saved password, so an empty field leaves it as it is.
        if (form.proxyPassword.empty()) form.proxyPassword = saved->proxyPassword;
        // The browser does not post disabled fields: a locked source is saved as it is.
        if (saved->locked) keepLockedSource(*saved, form);
    }
    return call.backend.request(preferencesRequest(form));
}

void showPreferencesPage(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    PageAnswer answer;
    exchangeForPage(call, answer, kGetPreferences, &readPreferencesForm);
    // The browser is being sent elsewhere, so no page may follow.
    if (answer.redirected()) return;
    PreferencesForm form;
    const TiXmlElement* preferences = answer.find("preferences");
    if (preferences) parsePreferences(*preferences, form);
    PageVariables variables;
    variables["language_selector"] = makeLanguageSelector(false);
    // Set even though it is empty, because send_html_chunk logs a notice for a variable the
    // template names but the map lacks.
    variables["submit_disabled"] = "";
    // Without preferences the form holds nothing but defaults. The disabled button keeps them from
    // being saved over the real settings, and mode 3 replaces the default 1 to hide the ports
    // controls.
    if (!preferences) {
        form.portsMode = 3;
        variables["submit_disabled"] = "disabled";
    }
    setFormVariables(variables, form);
    variables["csrf_token"] = gate.getRequestToken();
    sendPage(call, answer, "preferences.html", variables);
}
