// The page templates of the web interface and the texts page handlers prepare for them.
// Template language: "{key}" a message text, "{@name}" a page variable (both inserted unchanged),
// "{#name}" ... "{/name}" a section shown when the variable is true, "{^name}" one shown when it
// is false, "{!" ... "!}" a comment. A "{" that starts no valid tag (a name of 1 to 128
// characters without white space, ended by "}") is text.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

class Messages;

namespace httpd {
class Request;
}

// The variables a page handler fills for its template, by name.
using PageVariables = std::map<std::string, std::string>;

// Appends `pieces` to `text` in their order, making room for all of them at once: a page's
// blocks are built from dozens of pieces, and joining them with "+" makes a text per piece.
inline void appendPieces(std::string& text, std::initializer_list<std::string_view> pieces) {
    std::size_t size = text.size();
    for (std::string_view piece : pieces) size += piece.size();
    text.reserve(size);
    for (std::string_view piece : pieces) text.append(piece);
}

// Renders `templateText` into the reply of `request` after what it holds (the headers), cut at
// the end of the reply buffer, and returns the bytes written. A variable the template names but
// `variables` lacks is added empty (a debug notice); malformed tags, unmatched section ends and
// unclosed sections are logged at debug level and never stop the rendering.
std::size_t send_html_chunk(httpd::Request& request, std::string_view templateText, PageVariables& variables);
// The same with the message texts of `catalogue` instead of the process's language.
std::size_t send_html_chunk(httpd::Request& request, std::string_view templateText, PageVariables& variables,
                            const Messages& catalogue);

// A value counts as true unless it is empty or exactly "0", "false" or "no".
bool isTrueTemplateValue(const std::string& value);

// `text` as XML text ("&", "<", ">", quote and apostrophe as entities, an existing "&#x...;"
// kept, characters below 32 as "&#xHH;"), with line feeds and carriage returns as "<br/>\n".
std::string escapeHtml(const std::string& text);

// `text` with every "http://" or "https://" URL made a link that opens in a new window.
std::string linkifyUrls(const std::string& text);

// The select element "login_locale" of the 13 languages, the current one selected; it submits
// its form on a change when `submitOnChange`.
std::string makeLanguageSelector(bool submitOnChange);
// The same with the language of `locale` selected.
std::string makeLanguageSelector(bool submitOnChange, const std::string& locale);

// Sets "zo_version" to the program's version.
void setVersionVariable(PageVariables& variables);

// The text of a built-in template (its name under webui/templates); raises the internal error
// for a name the program does not carry.
std::string_view pageTemplate(std::string_view name);
