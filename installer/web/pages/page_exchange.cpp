/*
 * Carries a page through its exchange with the command loop: it builds the request XML, keeps a
 * failure as text and writes the finished page. A handler calls exchangeForPage, stops if the
 * answer was a redirect, fills its variables and ends with sendPage. The payload points into the
 * answer's document, so it is valid only while that tree lives.
 */
#include "installer/web/pages/page_exchange.h"

#include <utility>

#include "system/error.h"

// `command` goes into the XML as it is, so it must be a plain name; startRequest leaves the
// escaping to the XML printer.
std::string commandRequest(const std::string& command) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<request><command value=\"" + command +
           "\" /></request>";
}

TiXmlElement* PageAnswer::find(const char* name) const {
    for (TiXmlElement* element = payload; element; element = element->NextSiblingElement())
        if (element->ValueStr() == name) return element;
    return nullptr;
}

namespace {

// Runs one exchange into `answer`; false, with the failure's text kept, when it raised.
bool exchangeOnce(PageCall& call, PageAnswer& answer, const std::string& requestText, const PostBuilder& postBuilder) {
    // Done before the exchange, so the request shares the tree whether or not the exchange raises.
    call.request.keepUntilSent(answer.document);
    try {
        answer.payload = handleBackendAnswer(call, *answer.document, requestText, answer.outcome, postBuilder);
        return true;
    } catch (const error& failure) {
        answer.errorText = failure.text();
        answer.failed = true;
        // Payload and outcome are reset so that the page sees nothing of a half-finished exchange.
        answer.payload = nullptr;
        answer.outcome = ExchangeOutcome();
        return false;
    }
}

}  // namespace

void exchangeForPage(PageCall& call, PageAnswer& answer, const std::string& requestText,
                     const PostBuilder& postBuilder) {
    // Only a failed form gets a second run; a failed GET would merely repeat the same request.
    if (exchangeOnce(call, answer, requestText, postBuilder) || !postBuilder || !call.isPost()) return;
    // A refused form: the page is shown again as the command loop has it now, under the refusal,
    // so that the choice can be changed.
    PageAnswer again;
    // The empty builder keeps the form from being submitted again. If this run fails too, `answer`
    // keeps the first failure.
    if (!exchangeOnce(call, again, requestText, PostBuilder())) return;
    // The refusal's text moves over while `failed` stays false, so an error text does not imply a
    // missing payload.
    again.errorText = answer.errorText;
    answer = std::move(again);
}

void sendPage(PageCall& call, const PageAnswer& answer, const char* templateName, PageVariables& variables) {
    setVersionVariable(variables);
    addMessageBlocks(variables, answer.outcome.warnings, answer.errorText);
    sendHtmlHeader(call.request);
    send_html_chunk(call.request, pageTemplate(templateName), variables);
}

std::string requestText(const TiXmlDocument& document) {
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks.
    printer.SetStreamPrinting();
    document.Accept(&printer);
    return printer.Str() + "\n";
}

// The document owns the returned element; what the caller links to it comes after "command".
TiXmlElement* startRequest(TiXmlDocument& document, const std::string& command) {
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* request = new TiXmlElement("request");
    auto* commandElement = new TiXmlElement("command");
    commandElement->SetAttribute("value", command);
    request->LinkEndChild(commandElement);
    document.LinkEndChild(request);
    return request;
}

std::string firstText(const TiXmlElement* element) {
    if (!element) return "";
    for (const TiXmlNode* node = element->FirstChild(); node; node = node->NextSibling())
        if (const TiXmlText* text = node->ToText()) return text->ValueStr();
    return "";
}
