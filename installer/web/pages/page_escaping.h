// How a value from the update source, the command loop or a form is written into a page: as
// the text of an element, the value of an attribute, a single-quoted script string or a part of a
// URL, each time with the escaper of that place.
#pragma once

#include <string>

// `text` for a double- or single-quoted attribute value: "&", "<", ">", the quotes as entities,
// line feeds and carriage returns as character references, so the browser hands it back whole.
std::string escapeHtmlAttribute(const std::string& text);

// A confirmation of the message catalogue for the attribute a page's confirm() reads: the
// catalogue writes its line break as the script escape backslash "n", which an attribute keeps
// as it is, so it becomes a line feed before `text` is escaped as escapeHtmlAttribute does.
std::string confirmationAttribute(const std::string& text);

// `text` for the inside of a quoted script string inside a script element, or of a JSON string:
// backslash, quotes, line terminators, "<", ">" and "&" escaped ("\u0027" and the like), so it
// can neither end the string nor the script element.
std::string escapeScriptString(const std::string& text);

// `text` for a URL's query value: everything but letters, digits and "-._~" percent-encoded.
std::string urlEncode(const std::string& text);

// Whether `url` may become a link: an http or https address without characters that would
// leave the attribute.
bool isLinkableUrl(const std::string& url);
