/*
 * Renders page templates in one pass straight into the reply and prepares values for them. A tag
 * is a message name in braces; "@" marks a variable, "#" and "^" open a section shown when the
 * variable is true or not true, "/" closes it, and "{!" starts a comment. Variables go out as they
 * are, so callers escape them first. Hidden sections are still read, which keeps the nesting
 * right, while emit drops their text. Mistakes in a template are logged and rendering goes on.
 */
#include "installer/web/pages/page_templates.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "httpd/http_request.h"
#include "installer/web/pages/webui_files.h"
#include "messages/messages.h"
#include "system/build_constants.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

// Bounds the search for a closing brace, so a stray "{" in script or style text costs little.
constexpr std::size_t kLongestName = 128;

// An open section: the name its closing tag must repeat, and whether its text is shown, with the
// enclosing sections already counted in.
struct Condition {
    std::string name;
    bool visible;
};

// One rendering: the output, the stack of sections, the variables.
class Renderer {
public:
    // `catalogue`: the language of the message texts; null: the process's.
    Renderer(httpd::Request& request, PageVariables& variables, const Messages* catalogue)
        : request_(request), variables_(variables), catalogue_(catalogue) {}

    void render(std::string_view text) {
        // Text between tags goes out as one piece: a page is written in a few hundred pieces,
        // not one per byte.
        std::size_t at = 0;
        while (at < text.size()) {
            // With no "{" left, find gives npos and min turns it into the end of the text, so the
            // rest goes out and the loop stops.
            const std::size_t open = std::min(text.find('{', at), text.size());
            emit(text.substr(at, open - at));
            at = open < text.size() ? tag(text, open) : open;
        }
        // The bottom entry belongs to the page itself; more than one left means a section was
        // never closed.
        if (stack_.size() != 1)
            LogLine(3) << "Warning: send_html_chunk() has conditions stack in invalid state upon completion";
    }

    std::size_t written() const { return written_; }

private:
    // Reads the tag at `open` ("{"); returns where reading goes on.
    std::size_t tag(std::string_view text, std::size_t open) {
        if (open + 1 < text.size() && text[open + 1] == '!') {
            const std::size_t end = text.find("!}", open + 2);
            // A comment that is never closed swallows the rest of the template.
            return end == std::string_view::npos ? text.size() : end + 2;
        }
        // Zero stands for a tag without a sign, that is, a message name.
        const char kind = open + 1 < text.size() && std::string_view("@#^/").find(text[open + 1]) != std::string_view::npos
                              ? text[open + 1]
                              : 0;
        const std::size_t nameStart = open + 1 + (kind ? 1 : 0);
        std::size_t end = nameStart;
        // The loop may take one character more than allowed, so that a name of 129 or more is told
        // from one of exactly 128.
        while (end < text.size() && text[end] != '}' && !std::isspace(static_cast<unsigned char>(text[end])) &&
               end - nameStart <= kLongestName)
            ++end;
        const std::size_t length = end - nameStart;
        // Style and script text lands here: "{color: red}" stops at the space after "color:", is
        // logged and stays text. A brace followed by a space or "}" has length 0 and passes
        // without a log line.
        if (end >= text.size() || text[end] != '}' || length == 0 || length > kLongestName) {
            if (length > 0)
                LogLine(3) << "Warning: send_html_chunk() skipped what looks like a tag, but does not conform to "
                              "constraints: '"
                           << std::string(text.substr(nameStart, length)) << "'";
            emit("{");
            // Reading goes on right behind the brace, so a real tag inside the refused text is
            // still found.
            return open + 1;
        }
        act(kind, std::string(text.substr(nameStart, length)));
        return end + 1;
    }

    void act(char kind, const std::string& name) {
        switch (kind) {
            case 0: emit(catalogue_ ? catalogue_->text(name) : translate(name)); break;
            case '@': emit(variable(kind, name)); break;
            case '#': push(name, isTrueTemplateValue(variable(kind, name))); break;
            case '^': push(name, !isTrueTemplateValue(variable(kind, name))); break;
            case '/':
                // The size test keeps the bottom entry, on which every back() relies. A closing
                // tag with the wrong name pops nothing, so the open section goes on until its own
                // tag comes.
                if (stack_.back().name == name && stack_.size() > 1) {
                    stack_.pop_back();
                } else {
                    LogLine(3) << "Warning: send_html_chunk() encountered invalid bracket sequence: expecting '"
                               << stack_.back().name << "', got '" << name << "'";
                }
                break;
        }
    }

    // The value itself, not a copy: the component page's script data alone is tens of kilobytes.
    const std::string& variable(char kind, const std::string& name) {
        auto found = variables_.find(name);
        if (found != variables_.end()) return found->second;
        LogLine(3) << "Notice: send_html_chunk() encountered unresolved tag reference: '" << kind << name << "'";
        // Adds an empty value to the caller's variables, which gives the reference something to
        // point at; the next use of the name finds it and logs nothing.
        return variables_[name];
    }

    // A section inside a hidden one stays hidden whatever its own variable says, because the
    // parent's state is part of the new entry.
    void push(const std::string& name, bool value) { stack_.push_back({name, stack_.back().visible && value}); }

    void emit(std::string_view text) {
        // Counts what write returns, so hidden text adds nothing to the total.
        if (stack_.back().visible) written_ += request_.write(text);
    }

    httpd::Request& request_;
    PageVariables& variables_;
    const Messages* catalogue_;
    // Starts with a nameless visible entry, so text outside of sections is shown.
    std::vector<Condition> stack_{{"", true}};
    std::size_t written_ = 0;
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` cannot loop
    // forever.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::size_t send_html_chunk(httpd::Request& request, std::string_view templateText, PageVariables& variables) {
    Renderer renderer(request, variables, nullptr);
    renderer.render(templateText);
    return renderer.written();
}

std::size_t send_html_chunk(httpd::Request& request, std::string_view templateText, PageVariables& variables,
                            const Messages& catalogue) {
    Renderer renderer(request, variables, &catalogue);
    renderer.render(templateText);
    return renderer.written();
}

// The comparison is exact: "No", "FALSE" and "00" count as true.
bool isTrueTemplateValue(const std::string& value) {
    return !value.empty() && value != "0" && value != "false" && value != "no";
}

std::string escapeHtml(const std::string& text) {
    // Most texts of a page (names, versions, ids) hold nothing to escape.
    if (std::none_of(text.begin(), text.end(), [](unsigned char c) {
            // This list must name every character the loop below treats; one added only there
            // would pass unescaped in texts without any of the others.
            return c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c < 32;
        }))
        return text;
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '&') {
            const std::size_t end = text.find(';', i);
            // A hexadecimal reference already in the text is kept: "&#x41;" stays, while "&#xZZ;"
            // becomes "&amp;#xZZ;" and "&amp;" becomes "&amp;amp;". At least one digit is
            // required, and only digits may stand before the semicolon.
            const bool reference = text.compare(i, 3, "&#x") == 0 && end != std::string::npos && end > i + 3 &&
                                   text.find_first_not_of("0123456789abcdefABCDEF", i + 3) == end;
            escaped += reference ? text.substr(i, end - i + 1) : "&amp;";
            // The loop's own step then passes the semicolon.
            if (reference) i = end;
        } else if (c == '<') {
            escaped += "&lt;";
        } else if (c == '>') {
            escaped += "&gt;";
        } else if (c == '"') {
            escaped += "&quot;";
        } else if (c == '\'') {
            escaped += "&apos;";
        } else if (c < 32) {
            char reference[8];
            // A tab gives "&#x09;", six characters and the terminator, which fit the eight bytes.
            std::snprintf(reference, sizeof reference, "&#x%02X;", c);
            escaped += reference;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    if (escaped.find("&#x0") == std::string::npos) return escaped;
    // The pair goes first, since its halves replaced one by one would give two breaks. References
    // that came with the text become breaks here too.
    escaped = replaceAll(escaped, "&#x0A;&#x0D;", "<br/>\n");
    escaped = replaceAll(escaped, "&#x0A;", "<br/>\n");
    return replaceAll(escaped, "&#x0D;", "<br/>\n");
}

std::string linkifyUrls(const std::string& text) {
    // Static, so the expression is compiled once and not for each text.
    static const boost::regex url(R"((https?://[\w0-9:#@%/$~_?\+\-=\.&\\]*))");
    return boost::regex_replace(text, url, "<a href=\"$1\" target=\"_blank\">$1</a>");
}

std::string makeLanguageSelector(bool submitOnChange) {
    return makeLanguageSelector(submitOnChange, Messages::getLocale());
}

std::string makeLanguageSelector(bool submitOnChange, const std::string& locale) {
    std::string selector = std::string("<select name=\"login_locale\"") + (submitOnChange ? " onChange=\"submit()\"" : "") +
                           ">\n";
    // "de_DE.UTF-8" becomes "de_DE" to match the language codes; a locale without a dot is taken
    // whole, as substr stops at the end. If no code matches, no option is marked.
    const std::string language = locale.substr(0, locale.find('.'));
    for (const auto& [code, name] : Messages::getLanguages())
        selector += "        <option value=\"" + code + "\"" + (code == language ? " selected" : "") + ">" + name +
                    "</option>\n";
    return selector + "    </select>";
}

void setVersionVariable(PageVariables& variables) { variables["zo_version"] = build::kVersion; }

std::string_view pageTemplate(std::string_view name) {
    const std::optional<std::string_view> text = webUiFile("templates/" + std::string(name));
    // An unknown name raises an error, so callers never render an empty page by mistake.
    if (!text) throw ZO_INTERNAL_ERROR() << "no page template " << std::string(name);
    return *text;
}
