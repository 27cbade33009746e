// The steps every page handler shares around its one exchange with the command loop: the
// request, the answer with its failure kept as the page's error text, the payload elements, and
// the end of the page (message blocks, headers, template).
#pragma once

#include <tinyxml.h>

#include <memory>
#include <string>

#include "installer/web/pages/backend_answers.h"

// The fixed request of a page's GET: the declaration and a request holding only `command`.
std::string commandRequest(const std::string& command);

// One page's exchange and what it left.
struct PageAnswer {
    // Shared with the request, which lets the tree go once the page is sent: a large answer's
    // tree takes a while to take apart.
    std::shared_ptr<TiXmlDocument> document = std::make_shared<TiXmlDocument>();
    ExchangeOutcome outcome;
    TiXmlElement* payload = nullptr;  // the answer root's first child element
    std::string errorText;            // the failure's text; empty when the exchange succeeded
    bool failed = false;

    // The browser was sent elsewhere: the handler writes nothing more.
    bool redirected() const { return outcome.status == "redirect" || outcome.status == "bad_page"; }
    // The first payload element named `name` (the payload or one of its following siblings).
    TiXmlElement* find(const char* name) const;
};

// Runs handleBackendAnswer with `requestText` and `postBuilder` into `answer`; an `error` becomes
// the answer's error text. A refused POST is followed by `requestText` itself: the page then
// shows what is in force under the refusal's text (`failed` only when that fails too).
void exchangeForPage(PageCall& call, PageAnswer& answer, const std::string& requestText,
                     const PostBuilder& postBuilder = PostBuilder());

// Adds the message blocks of `answer` (its warnings or error text) and `variables`'s version,
// writes the page headers and renders the template `templateName`.
void sendPage(PageCall& call, const PageAnswer& answer, const char* templateName, PageVariables& variables);

// Prints `document` compactly as the XML request text, with a final newline.
std::string requestText(const TiXmlDocument& document);

// A new request document: declaration, "request" and its "command" of `command`; returns the
// request element.
TiXmlElement* startRequest(TiXmlDocument& document, const std::string& command);

// The text of the first text node of `element`; "" when it has none or `element` is null.
std::string firstText(const TiXmlElement* element);
