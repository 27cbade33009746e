/*
 * Shows the warnings of the examination and carries the administrator's decision to go on to the
 * command loop. handleExaminePage hands exchangeForPage both the "get_pre_examine" request and
 * readExamineForm, so a form and a plain visit take the same path. What comes back is rendered by
 * renderExamineWarnings and sent with a fresh request token.
 */
#include "installer/web/pages/examine_page.h"

#include <tinyxml.h>

#include "installer/web/pages/page_exchange.h"
#include "system/translate.h"

std::string renderExamineWarnings(const TiXmlElement* warnings) {
    std::string list = "<div class=\"msg-warning\">";
    for (const TiXmlElement* warning = warnings ? warnings->FirstChildElement("warning") : nullptr; warning;
         warning = warning->NextSiblingElement("warning")) {
        list += "<div class=\"warning-name\">" + escapeHtml(attributeText(*warning, "name")) + "</div>";
        // Escaping comes first because linkifyUrls adds markup: the other way round its anchor
        // tags would be escaped and shown as text.
        const std::string error = linkifyUrls(escapeHtml(firstText(warning->FirstChildElement("error"))));
        if (!error.empty()) list += "<div>" + error + "</div>";
    }
    return list + "</div>";
}

std::string readExamineForm(PageCall& call) {
    // A form without the field gives "", which counts as false like every value but the exact
    // "true".
    const bool ignore = httpd::getVar(call.request.postData(), "strong_yes", 1024).value_or("") == "true";
    TiXmlDocument document;
    TiXmlElement* request = startRequest(document, "set_pre_examine");
    auto* examine = new TiXmlElement("examine");
    examine->SetAttribute("ignore", ignore ? "true" : "false");
    // The tree takes ownership of a linked element, so nothing here is deleted by hand.
    request->LinkEndChild(examine);
    return call.backend.request(requestText(document));
}

void handleExaminePage(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    PageAnswer answer;
    exchangeForPage(call, answer, commandRequest("get_pre_examine"), &readExamineForm);
    if (answer.redirected()) return;
    PageVariables variables;
    variables["examine_answer"] =
        renderExamineWarnings(answer.payload ? answer.payload->FirstChildElement("warnings") : nullptr);
    // The status "warning" turns the label into an error and adds the message below; otherwise
    // that variable stays unset, which the renderer treats as empty text.
    const bool refused = answer.outcome.status == "warning";
    variables["status"] = refused ? "label form-error" : "label";
    if (refused)
        variables["must_checked_errmsg"] =
            "<div class=\"error-description\">" + translate("web_select_checkbox_to_continue") + "</div>";
    variables["csrf_token"] = gate.getRequestToken();
    sendPage(call, answer, "examine.html", variables);
}
