/*
 * Turns the command loop's XML answers into a status, warnings and a payload element, or into a
 * thrown system error. handleBackendAnswer sends the request, or lets a POST's builder send its
 * own, then checks the envelope and sorts by status. The payload it returns points into the
 * caller's document, which must outlive it. Its warnings have the form addMessageBlocks takes,
 * which escapes plain text and filters HTML through a short list of allowed tags. sendSetLocale is
 * an exchange of its own that logs failures instead of raising them.
 */
#include "installer/web/pages/backend_answers.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "messages/messages.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

constexpr const char* kUnknownBackendError = "Unknown error occured in backend.";

error pageError(const std::string& text) { return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << text; }

// The message key of what is wrong with an answer's envelope; "" when it is fine.
const char* envelopeFault(const TiXmlDocument& answer) {
    // Each test relies on the one before it. A caller that gets "" may read the root and its
    // status without null checks, as handleBackendAnswer and checkPostAnswer do.
    const TiXmlElement* root = answer.RootElement();
    if (!root) return "web_err_pl_responce_no_root";
    if (root->ValueStr() != "zolvane") return "web_err_pl_responce_wrong_root";
    if (!root->Attribute("status")) return "web_err_pl_responce_no_status";
    return "";
}

std::string errorMessageOf(const TiXmlElement& root) {
    const char* message = root.Attribute("error_message");
    return message ? message : kUnknownBackendError;
}

bool isFormStatus(const std::string& status) {
    return status == "ok" || status == "warning" || status == "bad_values" || status == "bad_page";
}

std::string lowerCase(std::string text) {
    // std::tolower is undefined for the negative values that UTF-8 bytes have in a signed char.
    // The length stays the same, so tagAttribute can search the lowered copy and cut the value,
    // its case kept, from the original.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of attribute `name` in the inside of a tag ("a href='x' class=y"); "" when absent.
std::string tagAttribute(const std::string& inside, const std::string& name) {
    const std::string lower = lowerCase(inside);
    for (std::size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
        // The name must follow white space: in "a data-href=x href=y" the match at 7 follows "-"
        // and is passed over, and the one at 14 gives "y".
        if (at == 0 || !std::isspace(static_cast<unsigned char>(lower[at - 1]))) continue;
        std::size_t value = lower.find_first_not_of(" \t\r\n", at + name.size());
        if (value == std::string::npos || lower[value] != '=') continue;
        value = lower.find_first_not_of(" \t\r\n", value + 1);
        if (value == std::string::npos) return "";
        const char quote = inside[value];
        if (quote == '"' || quote == '\'') {
            // safeWarningHtml ends a tag at the first ">", even inside quotes; such a value has
            // lost its closing quote by now and counts as absent.
            const std::size_t end = inside.find(quote, value + 1);
            return end == std::string::npos ? "" : inside.substr(value + 1, end - value - 1);
        }
        const std::size_t end = inside.find_first_of(" \t\r\n", value);
        return inside.substr(value, end == std::string::npos ? std::string::npos : end - value);
    }
    return "";
}

bool isWebAddress(const std::string& url) {
    // The scheme may be in either case. Refusing quotes, angle brackets and white space lets
    // allowedTag put the address between double quotes.
    const std::string lower = lowerCase(url);
    return (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) &&
           url.find_first_of("\"'<>` \t\r\n") == std::string::npos;
}

// The allowed form of the tag whose inside is `inside` ("a href=..." or "/b"); "" to drop it.
std::string allowedTag(const std::string& inside) {
    static const std::set<std::string> allowed = {"p", "br", "b", "i", "em", "strong", "ul", "ol", "li", "a"};
    const bool closing = !inside.empty() && inside[0] == '/';
    std::size_t nameEnd = closing ? 1 : 0;
    while (nameEnd < inside.size() && std::isalnum(static_cast<unsigned char>(inside[nameEnd]))) ++nameEnd;
    // Only the name survives: "B class=x" gives a bare b tag, "br/" stops at the slash and gives
    // br, and "!--" has an empty name and is dropped.
    const std::string name = lowerCase(inside.substr(closing ? 1 : 0, nameEnd - (closing ? 1 : 0)));
    if (!allowed.count(name)) return "";
    if (closing) return "</" + name + ">";
    if (name != "a") return "<" + name + ">";
    const std::string href = tagAttribute(inside, "href");
    // A refused address still leaves an opening tag, so that a closing one later in the text has
    // its partner.
    if (!isWebAddress(href)) return "<a>";
    std::string escaped;
    for (char c : href) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    return "<a href=\"" + escaped + "\" target=\"_blank\" rel=\"noopener noreferrer\">";
}

bool startsEntity(const std::string& text, std::size_t at) {
    // `at` is the position of the "&". The body may have 1 to 11 characters: in "&amp;" the ";" is
    // 4 further on and the body is "amp", while "&;" fails. Names are tested for letters and
    // digits only, not against a list.
    const std::size_t end = text.find(';', at);
    if (end == std::string::npos || end == at + 1 || end - at > 12) return false;
    const std::string body = text.substr(at + 1, end - at - 1);
    if (body[0] == '#')
        return body.size() > 1 && (body[1] == 'x' || body[1] == 'X'
                                       ? body.size() > 2 && body.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos
                                       : body.find_first_not_of("0123456789", 1) == std::string::npos);
    return std::all_of(body.begin(), body.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Inserts `html` unescaped, so callers must pass finished HTML.
std::string messageBlock(const char* kind, const std::string& html) {
    return std::string("\t<div class=\"") + kind + "\">" + html + "\t</div>\n";
}

bool looksLikeHtml(const std::string& warning) {
    const std::size_t first = warning.find_first_not_of(" \t\n\r");
    return first != std::string::npos && warning[first] == '<';
}

}  // namespace

TiXmlElement* handleBackendAnswer(PageCall& call, TiXmlDocument& answer, const std::string& requestText,
                                  ExchangeOutcome& outcome, const PostBuilder& postBuilder) {
    // No page shows where in the answer a node stood: reading without positions spares the
    // parser's largest cost.
    answer.SetTabSize(0);
    if (postBuilder && call.isPost()) {
        // The builder sends the request itself, so `requestText` goes unused here. An "ok" ends in
        // the redirect before `answer` is filled; the other form statuses are parsed a second
        // time, into the caller's document.
        const std::string answerText = postBuilder(call);
        std::string errorText;
        if (!checkPostAnswer(answerText, errorText, outcome.status)) throw pageError(errorText);
        if (outcome.status == "ok") {
            redirectToCurrentPage(call);
            outcome.status = "redirect";
            return nullptr;
        }
        if (outcome.status == "bad_values") outcome.warnings.push_back(translate("web_bad_fields_values"));
        tinybind::parseText(answer, answerText);
    } else {
        tinybind::parseText(answer, call.backend.request(requestText));
    }
    // A POST's answer has already passed this test in checkPostAnswer; on the other path it is
    // what makes reading the root and its status below valid.
    if (const std::string fault = envelopeFault(answer); !fault.empty()) throw pageError(translate(fault));
    TiXmlElement& root = *answer.RootElement();
    outcome.status = root.Attribute("status");
    // Warnings are gathered before the status is sorted, so `outcome` holds them even when an
    // error is thrown below.
    for (TiXmlElement* warning = root.FirstChildElement("warning"); warning;
         warning = warning->NextSiblingElement("warning"))
        outcome.warnings.push_back(tinybind::getElementText(tinybind::Element(warning)));
    // The first child may itself be a warning element, so callers have to pick the elements they
    // want by name.
    if (outcome.status == "ok" || outcome.status == "warning" || outcome.status == "bad_values")
        return root.FirstChildElement();
    if (outcome.status == "error") throw pageError(errorMessageOf(root));
    if (outcome.status == "bad_page") redirectToCurrentPage(call);
    return nullptr;
}

bool checkPostAnswer(const std::string& answerText, std::string& errorText, std::string& status) {
    // `status` is also set when an unfit status makes the result false, but is left alone when the
    // envelope is at fault.
    TiXmlDocument answer;
    tinybind::parseText(answer, answerText);
    if (const std::string fault = envelopeFault(answer); !fault.empty()) {
        errorText = translate(fault);
        return false;
    }
    status = answer.RootElement()->Attribute("status");
    if (isFormStatus(status)) return true;
    errorText = errorMessageOf(*answer.RootElement());
    return false;
}

void addMessageBlocks(PageVariables& variables, const std::vector<std::string>& warnings, const std::string& errorText) {
    std::string& blocks = variables["error_message"];
    if (!errorText.empty()) {
        blocks += messageBlock("msg-error", escapeHtml(errorText));
        return;
    }
    for (const std::string& warning : warnings) {
        if (warning.empty()) continue;
        // Links are made after the text has become HTML; the other way round, textToHtml would
        // work on the link tags too.
        blocks += messageBlock("msg-warning",
                               looksLikeHtml(warning) ? safeWarningHtml(warning) : linkifyUrls(textToHtml(warning)));
    }
}

std::string ownWarningBlock(const std::string& html) { return messageBlock("msg-warning", html); }

std::string safeWarningHtml(const std::string& html) {
    std::string safe;
    for (std::size_t at = 0; at < html.size(); ++at) {
        const char c = html[at];
        // A "<" counts as a tag only before a letter, "/" or "!", so "1 < 2" becomes "1 &lt; 2".
        // The "!" sends comments and declarations to allowedTag, which drops them.
        const bool startsTag = at + 1 < html.size() && (std::isalpha(static_cast<unsigned char>(html[at + 1])) ||
                                                         html[at + 1] == '/' || html[at + 1] == '!');
        if (c == '<' && startsTag) {
            const std::size_t end = html.find('>', at);
            // Without a ">" only this "<" is escaped and the scan goes on with the next character,
            // so the remaining text is kept.
            if (end == std::string::npos) {
                safe += "&lt;";
                continue;
            }
            safe += allowedTag(html.substr(at + 1, end - at - 1));
            at = end;
        } else if (c == '<') {
            safe += "&lt;";
        } else if (c == '>') {
            safe += "&gt;";
        } else if (c == '&' && !startsEntity(html, at)) {
            // An "&" that begins an entity goes through unchanged, which keeps "&lt;" from turning
            // into "&amp;lt;".
            safe += "&amp;";
        } else {
            safe += c;
        }
    }
    return safe;
}

void sendSetLocale(PageBackend& backend, const std::string& name) {
    TiXmlDocument request;
    request.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement("request");
    auto* command = new TiXmlElement("command");
    command->SetAttribute("value", "set_locale");
    root->LinkEndChild(command);
    auto* locale = new TiXmlElement("locale");
    locale->SetAttribute("name", name);
    root->LinkEndChild(locale);
    request.LinkEndChild(root);
    TiXmlPrinter printer;
    request.Accept(&printer);
    std::string answerText;
    // The error is swallowed here, so the caller goes on with the catalogue unchanged.
    try {
        answerText = backend.request(printer.Str());
    } catch (const error& failure) {
        LogLine(1) << "The language stays: the command loop was not reached: " << failure.text();
        return;
    }
    TiXmlDocument answer;
    answer.Parse(answerText.c_str());
    const TiXmlElement* answerRoot = answer.RootElement();
    // A missing root, another root name and a missing status all give null, which counts as a
    // refusal below.
    const char* status =
        answerRoot && answerRoot->ValueStr() == "zolvane" ? answerRoot->Attribute("status") : nullptr;
    if (!status || std::string_view(status) != "ok") {
        LogLine(1) << "The language stays: the command loop refused " << name;
        return;
    }
    Messages::setLocale(name);
}

// Absent and empty attributes look alike to callers. The shared static gives the absent case a
// reference that stays valid after the return.
const std::string& attributeText(const TiXmlElement& element, std::string_view name) {
    // The page scripts of a large component tree read thousands of attributes: no copies.
    static const std::string absent;
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
        if (attribute->NameTStr() == name) return attribute->ValueStr();
    return absent;
}

bool attributeIsTrue(const TiXmlElement& element, std::string_view name) { return attributeText(element, name) == "true"; }
