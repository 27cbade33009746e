/*
 * Draws the state of product jobs as an HTML page, reports later changes as JSON text, and answers
 * the clear, cancel and log requests. Each handler passes the gate before it sends its one command
 * to the backend; where the payload is read, its elements are walked as siblings, not as children
 * of a wrapper. Page and JSON both take a product's state from lastProgress, so they agree on
 * which progress element counts. The element ids written by progressRow start with the product id,
 * which the JSON repeats as prodId.
 */
#include "installer/web/pages/progress_pages.h"

#include <tinyxml.h>

#include "installer/web/pages/page_escaping.h"
#include "installer/web/pages/page_exchange.h"
#include "system/error.h"
#include "system/translate.h"

namespace {

constexpr const char* kLogFileName = "vondrelis-installation-log.txt";
constexpr const char* kLogRequest =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<request><command value=\"get_log\" "
    "size=\"1000000\" /></request>";
constexpr const char* kForbidden = "You do not have permission to access this document";

// Walks to the end instead of stopping at the first match, so with several progress elements the
// last in document order counts. Returns null for a product without one, which both callers test
// before they read the status.
const TiXmlElement* lastProgress(const TiXmlElement& product) {
    const TiXmlElement* last = nullptr;
    for (const TiXmlElement* progress = product.FirstChildElement("progress"); progress;
         progress = progress->NextSiblingElement("progress"))
        last = progress;
    return last;
}

std::string hiddenUnless(bool shown) { return shown ? "" : " style=\"display: none;\""; }

// `hidden` is the reverse of what hiddenUnless takes, hence the negation in the call. A null `alt`
// still writes an empty alt attribute.
std::string gaugeImage(const std::string& id, const char* suffix, const char* image, const char* alt, bool hidden) {
    return "<img id=\"" + id + suffix + "\" src=\"images/gauge/" + image + "\"" +
           (alt ? std::string(" alt=\"") + alt + "\"" : std::string(" alt=\"\"")) + hiddenUnless(!hidden) + ">";
}

// Writes the markers of all five states and hides those that do not match `status`, so another
// state can be shown later without new markup. With "failed", only the element whose id ends in
// "_error" is visible; a status outside the five leaves all of them hidden.
std::string progressRow(const TiXmlElement& product, const std::string& status) {
    const std::string id = escapeHtmlAttribute(attributeText(product, "id"));
    std::string row = "<tr>\n<th><div class=\"product\" style=\"background-image: url('/get_enabled_product_icon?prod_id=" +
                      urlEncode(attributeText(product, "id")) + "');\">" + escapeHtml(attributeText(product, "name")) +
                      " " + escapeHtml(attributeText(product, "version")) + "</div></th>\n<td>";
    row += "<span class=\"note-wait\" id=\"" + id + "_waiting\"" + hiddenUnless(status == "waiting") + ">" +
           translate("web_progress_waiting") + "</span>";
    row += "<span class=\"note-ok\" id=\"" + id + "_ok\"" + hiddenUnless(status == "completed") + ">&nbsp;</span>";
    row += "<span class=\"note-error\" id=\"" + id + "_error\"" + hiddenUnless(status == "failed") + ">&nbsp;</span>";
    // Two states are easy to confuse here: "started" shows this note, whose id ends in
    // "_inprogress", while "in_progress" shows the gauge, whose id ends in "_progress".
    row += "<span class=\"note-wait\" id=\"" + id + "_inprogress\"" + hiddenUnless(status == "started") + ">" +
           translate("web_inprogress") + "</span>";
    row += "<table class=\"gauge\" width=\"100%\" cellspacing=\"0\" id=\"" + id + "_progress\"" +
           hiddenUnless(status == "in_progress") + "><tr>";
    row += "<td>" + gaugeImage(id, "_start_image_empty", "begin-empty.gif", nullptr, false) +
           gaugeImage(id, "_start_image_filled", "begin-filled.gif", nullptr, true) + "</td>";
    // The gauge starts at zero whatever the product has reached: the filled part is 0% wide, the
    // empty part 100%. Each cell holds an empty and a filled image under separate ids, with the
    // filled one hidden.
    row += "<td class=\"bar-filled\" width=\"0%\" id=\"" + id + "_filled_part\">" +
           gaugeImage(id, "_empty_half1", "empty.gif", "0% completed", false) +
           gaugeImage(id, "_filled_half1", "fill.gif", "0% completed", true) + "</td>";
    row += "<td class=\"bar-empty\" width=\"100%\" id=\"" + id + "_empty_part\">" +
           gaugeImage(id, "_empty_half2", "empty.gif", "100% to go", false) +
           gaugeImage(id, "_filled_half2", "fill.gif", "100% to go", true) + "</td>";
    row += "<td>" + gaugeImage(id, "_end_image_empty", "end-empty.gif", nullptr, false) +
           gaugeImage(id, "_end_image_filled", "end-filled.gif", nullptr, true) + "</td>";
    return row + "</tr></table></td>\n</tr>\n";
}

std::string jsonString(const std::string& text) { return "\"" + escapeScriptString(text) + "\""; }

// The links that change state need the session's token: another site could make the browser
// follow them, and the browser would bring its cookie along.
bool passesStateChangeCheck(PageCall& call, RequestGate& gate) {
    // The gate comes first, so the token is compared only for a request it let through. The
    // forbidden page belongs to a failed token; when the gate refuses, nothing is added here.
    if (!gate.requestGate(call)) return false;
    if (gate.checkQueryToken(call.request)) return true;
    sendForbiddenPage(call.request, kForbidden);
    return false;
}

}  // namespace

void renderProgressRows(const TiXmlElement& products, PageVariables& variables) {
    for (const TiXmlElement* product = products.FirstChildElement("product"); product;
         product = product->NextSiblingElement("product")) {
        if (!product->Attribute("id") || !product->Attribute("name") || !product->Attribute("action") ||
            !product->Attribute("version") || !product->FirstChildElement())
            continue;
        const TiXmlElement* progress = lastProgress(*product);
        if (!progress || !progress->Attribute("status")) continue;
        const std::string status = progress->Attribute("status");
        variables["products_status"] += progressRow(*product, status);
        // One such product is enough to hide the element, and no later product shows it again.
        // Without one the variable is left untouched.
        if (status == "waiting" || status == "in_progress") variables["successor_visibility"] = "style=\"display:none\"";
    }
}

// Needs only an id and a status, unlike the rows of the page. A product "mail" at 40 percent gives
// { "prodId": "mail", "status": "in_progress" , "percentage": "40"}: the percentage stays a quoted
// string and is left out when the element has none.
std::string writeProductsProgress(const TiXmlElement& products) {
    std::string json;
    for (const TiXmlElement* product = products.FirstChildElement("product"); product;
         product = product->NextSiblingElement("product")) {
        if (!product->Attribute("id")) continue;
        const TiXmlElement* progress = lastProgress(*product);
        if (!progress || !progress->Attribute("status")) continue;
        json += "{ \"prodId\": " + jsonString(product->Attribute("id")) + ", \"status\": " +
                jsonString(progress->Attribute("status")) + " ";
        if (const char* percentage = progress->Attribute("percentage"))
            json += ", \"percentage\": " + jsonString(percentage);
        json += product->NextSiblingElement() ? "}, " : "}";
    }
    return json;
}

void showInstallProgressPage(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    PageAnswer answer;
    exchangeForPage(call, answer, commandRequest("get_progress"));
    if (answer.redirected()) return;
    PageVariables variables;
    variables["csrf_token"] = gate.getRequestToken();
    if (answer.payload) variables["progress_caption"] = translate("web_progress_caption");
    for (const TiXmlElement* element = answer.payload; element; element = element->NextSiblingElement()) {
        if (element->ValueStr() == "products") renderProgressRows(*element, variables);
        // The command loop sends the console as page text already, its own texts escaped.
        if (element->ValueStr() == "console") variables["console_content"] += firstText(element);
    }
    sendPage(call, answer, "install_progress.html", variables);
}

void sendPercentage(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    PageAnswer answer;
    exchangeForPage(call, answer, commandRequest("get_progress_delta"));
    call.request.write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nPragma: No-cache\r\nCache-Control: post-check=0, "
        "pre-check=0, no-store, no-cache, must-revalidate, post-check=0, pre-check=0\r\n\r\n");
    // The outer array holds one inner array per payload element of interest. Products followed by
    // console text give [[...], [{ "output": ...}]], and an answer without payload gives [].
    std::string body = "[";
    for (const TiXmlElement* element = answer.payload; element; element = element->NextSiblingElement()) {
        if (element->ValueStr() == "products") body += "[" + writeProductsProgress(*element) + "]";
        // The command loop sends the new console text as a quoted script string already.
        if (element->ValueStr() == "console") body += ", [{ \"output\": " + firstText(element) + "}]";
    }
    call.request.write(body + "]");
}

void handleClear(PageCall& call, RequestGate& gate) {
    if (!passesStateChangeCheck(call, gate)) return;
    PageAnswer answer;
    exchangeForPage(call, answer, commandRequest("clear"));
    if (answer.outcome.status == "bad_page") return;
    sendHtmlHeader(call.request);
    sendRefreshToSummary(call.request);
}

void handleCancel(PageCall& call, RequestGate& gate) {
    if (!passesStateChangeCheck(call, gate)) return;
    PageAnswer answer;
    exchangeForPage(call, answer, commandRequest("cancel"));
    if (answer.outcome.status == "bad_page") return;
    // Stricter than handleClear, which goes to the summary for each status but "bad_page": here
    // only "ok" leads there.
    if (answer.outcome.status == "ok") {
        sendHtmlHeader(call.request);
        sendRefreshToSummary(call.request);
    } else {
        redirectToCurrentPage(call);
    }
}

void sendLogDownload(PageCall& call, RequestGate& gate) {
    if (!gate.requestGate(call)) return;
    TiXmlDocument document;
    ExchangeOutcome outcome;
    TiXmlElement* payload = nullptr;
    // The exchange is made through handleBackendAnswer directly, so a thrown `error` is caught
    // here and its text sent as plain text in place of the download.
    try {
        payload = handleBackendAnswer(call, document, kLogRequest, outcome);
    } catch (const error& failure) {
        sendPlainText(call.request, failure.text());
        return;
    }
    if (outcome.status == "redirect" || outcome.status == "bad_page") return;
    // Only the first log element counts, as the loop ends after it. The attachment header has to
    // precede the text and is written once there is text to send.
    for (const TiXmlElement* element = payload; element; element = element->NextSiblingElement()) {
        if (element->ValueStr() != "log") continue;
        const std::string log = firstText(element);
        if (log.empty()) break;
        sendAttachmentHeader(call.request, kLogFileName, "text/plain");
        call.request.writeWhole(log);
        break;
    }
}
