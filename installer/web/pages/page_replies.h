// The replies page handlers write into the server's reply buffer, headers included, and the
// page the browser is sent to after an action.
#pragma once

#include <string>
#include <string_view>

#include "httpd/http_request.h"
#include "installer/web/loop/page_backend.h"

// One browser request being answered, and where its handler sends XML requests.
struct PageCall {
    httpd::Request& request;
    PageBackend& backend;

    bool overHttps() const { return request.getEnv("HTTPS").has_value(); }
    bool isPost() const { return request.getEnv("REQUEST_METHOD") == "POST"; }
};

// The posted form field `name`, cut to `bufferSize` bytes; empty when the form lacks it.
std::string formValue(PageCall& call, const std::string& name, std::size_t bufferSize = 1024);

// "HTTP/1.1 200 OK", text/html, not to be stored by the browser; the page follows.
void sendHtmlHeader(httpd::Request& request);
// The "Set-Cookie" line of session `id`: HttpOnly, SameSite=Lax, and secure over HTTPS.
std::string sessionCookieLine(const httpd::Request& request, const std::string& id);

// The URL path of the page the command loop calls current; "/summary.html" when it cannot tell.
std::string getCurrentPagePath(PageBackend& backend);
// A 303 to the current page.
void redirectToCurrentPage(PageCall& call);
// A 303 to the current page that sets the session cookie of `id`.
void redirectWithSessionCookie(PageCall& call, const std::string& id);
// After headers written before: a page that sends the browser to "/summary.html" at once.
void sendRefreshToSummary(httpd::Request& request);
// A 200 with `bytes` of `contentType` and their length; headers alone when they do not fit.
void sendStaticFile(httpd::Request& request, const std::string& contentType, std::string_view bytes);
// The internal-error page holding `message` (fixed texts: inserted as they are).
void sendInternalErrorPage(httpd::Request& request, const std::string& message);
// "HTTP/1.1 403 Forbidden" with `message` (a fixed text).
void sendForbiddenPage(httpd::Request& request, const std::string& message);
// "HTTP/1.1 200 OK" announcing a download of `contentType` named `fileName`; the bytes follow.
void sendAttachmentHeader(httpd::Request& request, const std::string& fileName, const std::string& contentType);
// A 200 with `text` as plain text.
void sendPlainText(httpd::Request& request, const std::string& text);
