// One exchange of a page handler with the command loop: the request sent, the answer checked,
// its warnings and errors shown on the page, the browser redirected where the answer says.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/web/pages/page_replies.h"
#include "installer/web/pages/page_templates.h"

class TiXmlDocument;
class TiXmlElement;

// A page's own request for a POST: reads its form, sends its request and returns the answer text.
using PostBuilder = std::function<std::string(PageCall& call)>;

// What an exchange left besides the answer's payload.
struct ExchangeOutcome {
    std::string status;  // the answer's status; "redirect" when the browser was sent on
    std::vector<std::string> warnings;
};

// For a POST with `postBuilder`: the page's request; an "ok" answer sends the browser to the
// current page (status "redirect"). Otherwise `requestText` is sent. The answer is parsed into
// `answer`; "ok", "warning" and "bad_values" give the root's first child element (null when it
// has none), "bad_page" redirects to the current page, the self-upgrade states and any other
// status give null. Raises `error` (system) for an answer that is no `zolvane` document with a
// status, and with the answer's "error_message" for an "error".
TiXmlElement* handleBackendAnswer(PageCall& call, TiXmlDocument& answer, const std::string& requestText,
                                  ExchangeOutcome& outcome, const PostBuilder& postBuilder = PostBuilder());

// Whether the answer text is a `zolvane` document whose status a form may get ("ok", "warning",
// "bad_values", "bad_page"); else false with `errorText` saying why.
bool checkPostAnswer(const std::string& answerText, std::string& errorText, std::string& status);

// Appends to "error_message" a msg-error block of `errorText` or, without one, a msg-warning
// block per warning. A warning that starts (after white space) with "<" is HTML from the update
// source and keeps only harmless markup (safeWarningHtml); any other is text with its line
// breaks shown and its URLs made links.
void addMessageBlocks(PageVariables& variables, const std::vector<std::string>& warnings, const std::string& errorText);

// A msg-warning block of the system's own `html` (a catalogue text, its markup kept): only the
// update source's and the loop's texts are escaped.
std::string ownWarningBlock(const std::string& html);

// `html` with only the elements p, br, b, i, em, strong, ul, ol, li and a (with an http or https
// href, nothing else) kept, without attributes; other tags are dropped, their text kept, and
// stray "<", ">" and "&" escaped.
std::string safeWarningHtml(const std::string& html);

// Asks the command loop to switch to locale `name`; only when it accepts (status "ok") does the
// process's message catalogue switch: the catalogue is the job's too, and a refusal changes nothing.
void sendSetLocale(PageBackend& backend, const std::string& name);

// The attribute's text, "" when absent, valid while the element is; whether it is exactly "true".
const std::string& attributeText(const TiXmlElement& element, std::string_view name);
bool attributeIsTrue(const TiXmlElement& element, std::string_view name);
