/*
 * Writes HTTP replies by hand, status line and headers included, and asks the command loop which
 * page the browser belongs on. An empty line ends each header block, after which a function either
 * adds the body or leaves it to its caller. Status line and headers must therefore be the first
 * thing written for a request. sendRefreshToSummary is the exception: it writes a body alone.
 */
#include "installer/web/pages/page_replies.h"

#include <tinyxml.h>

#include "system/error.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

// Pages carry session state: neither the browser nor a proxy keeps them.
constexpr const char* kHtmlHeaders = "Content-Type: text/html\r\nCache-Control: no-store\r\n";

// The id only selects one of these fixed paths, so no text of the answer gets into a Location
// header. An unknown or empty id leads to the summary page.
const char* pathOfPage(const std::string& id) {
    if (id == "components") return "/select_components.html";
    if (id == "examine") return "/examine.html";
    if (id == "params") return "/cp.html";
    if (id == "installation") return "/install_progress.html";
    if (id == "update_components") return "/update_components.html";
    return "/summary.html";
}

}  // namespace

std::string formValue(PageCall& call, const std::string& name, std::size_t bufferSize) {
    return httpd::getVar(call.request.postData(), name, bufferSize).value_or("");
}

void sendHtmlHeader(httpd::Request& request) {
    // kHtmlHeaders ends its own last line, so the extra line break here is the empty line that
    // closes the headers.
    request.write(std::string("HTTP/1.1 200 OK\r\n") + kHtmlHeaders + "\r\n");
}

std::string sessionCookieLine(const httpd::Request& request, const std::string& id) {
    // Without Expires or Max-Age the browser drops the cookie when its own session ends. The line
    // brings its own line break, which redirectWithSessionCookie counts on.
    return "Set-Cookie: sessionID=" + id + (request.getEnv("HTTPS") ? "; secure" : "") +
           "; HttpOnly; SameSite=Lax\r\n";
}

std::string getCurrentPagePath(PageBackend& backend) {
    std::string answer;
    try {
        // A failing command loop must not keep the browser from getting a page, so an `error` here
        // becomes the summary page.
        answer = backend.request(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<request><command value=\"get_current_page\"/></request>");
    } catch (const error&) {
        return "/summary.html";
    }
    TiXmlDocument document;
    tinybind::parseText(document, answer);
    const TiXmlElement* root = document.RootElement();
    // The tests run in this order because each needs the one before: no root, no name to compare,
    // and no attribute, nothing to build a string from.
    if (!root || root->ValueStr() != "zolvane" || !root->Attribute("status") ||
        std::string(root->Attribute("status")) != "ok")
        return "/summary.html";
    const TiXmlElement* page = root->FirstChildElement("page");
    // A missing "page" element or id becomes "", which pathOfPage maps to the summary page.
    return pathOfPage(page && page->Attribute("id") ? page->Attribute("id") : "");
}

void redirectToCurrentPage(PageCall& call) {
    // After a 303 the browser fetches the target with GET, so reloading the new page does not post
    // the form again.
    call.request.write("HTTP/1.1 303 See Other\r\nLocation: " + getCurrentPagePath(call.backend) + "\r\n\r\n");
}

void redirectWithSessionCookie(PageCall& call, const std::string& id) {
    call.request.write("HTTP/1.1 303 See Other\r\nLocation: " + getCurrentPagePath(call.backend) + "\r\n" +
                       sessionCookieLine(call.request, id) + "\r\n");
}

void sendRefreshToSummary(httpd::Request& request) {
    // The headers are already out, so the status can no longer become a redirect; the refresh tag
    // in the page does the same work.
    request.write(
        "<html>\r\n<head>\r\n<meta http-equiv=\"refresh\" content=\"0;URL=/summary.html\">\r\n</head><body>\r\n"
        "</body></html>\r\n");
}

void sendStaticFile(httpd::Request& request, const std::string& contentType, std::string_view bytes) {
    // Unlike the pages, these replies carry no "no-store", so the browser may keep them.
    request.write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-length: " +
                  std::to_string(bytes.size()) + "\r\n\r\n");
    request.writeWhole(bytes);
}

// The status is 200 although the page reports a failure. Variable text has to be escaped by the
// caller, as registerPage does with an error's text.
void sendInternalErrorPage(httpd::Request& request, const std::string& message) {
    // The failure sits in the pages' error block, with a way back to the home page: the text
    // alone would leave the administrator nowhere to go.
    request.write(std::string("HTTP/1.1 200 OK\r\n") + kHtmlHeaders + "\r\n<html>\r\n<head><title>" +
                  translate("web_caption") +
                  "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"/css/style.css\"></head>\r\n<body>\r\n"
                  "<div class=\"msg-error\">Internal error occured:<br>\r\n" +
                  message + "</div>\r\n<p><a href=\"/summary.html\" id=\"back_home\">&lt; " + translate("web_summary_page") +
                  "</a></p>\r\n<hr>\r\n</body></html>\r\n");
}

void sendForbiddenPage(httpd::Request& request, const std::string& message) {
    request.write(std::string("HTTP/1.1 403 Forbidden\r\n") + kHtmlHeaders +
                  "\r\n<html>\r\n<head><title>403 Forbidden</title></head>\r\n<body>\r\n<H1>Forbidden</H1>" + message +
                  "<br>\r\n<hr>\r\n</body></html>\r\n");
}

void sendAttachmentHeader(httpd::Request& request, const std::string& fileName, const std::string& contentType) {
    // `fileName` is written without quotes, so it has to be a single word without spaces,
    // semicolons or line breaks.
    request.write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Disposition: attachment; filename=" +
                  fileName + "\r\n\r\n");
}

void sendPlainText(httpd::Request& request, const std::string& text) {
    // The type makes the browser show `text` as characters, so it goes out unescaped.
    request.write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
    request.writeWhole(text);
}
