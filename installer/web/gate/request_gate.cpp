#include "installer/web/gate/request_gate.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>

#include "installer/web/pages/backend_answers.h"
#include "installer/web/gate/login_page.h"
#include "system/environment.h"
#include "system/log.h"
#include "system/random.h"

namespace {

constexpr const char* kTooManySessions = "Too many sessions.";
// What "WEB_SECRET" holds once the secret is taken: not 20 lower-case letters, so never a secret.
constexpr const char* kTakenSecretMark = "taken";

bool isWebSecret(const std::string& text) {
    return text.size() == 20 && std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

std::string takeWebSecret() {
    const std::string value = getEnv("WEB_SECRET");
    if (value.empty()) return std::string();
    setEnv("WEB_SECRET", kTakenSecretMark);
    return isWebSecret(value) ? value : std::string();
}

bool isCrossSiteRequest(const httpd::Request& request) {
    const std::optional<std::string> site = request.getHeader("Sec-Fetch-Site");
    const std::optional<std::string> origin = request.getHeader("Origin");
    const std::optional<std::string> host = request.getHeader("Host");
    const std::string ownOrigin = std::string(request.getEnv("HTTPS") ? "https://" : "http://") + host.value_or("");
    const bool foreign =
        (site && boost::iequals(*site, "cross-site")) || (origin && !boost::iequals(*origin, ownOrigin));
    if (!foreign) return false;
    const bool topLevelGet = request.getEnv("REQUEST_METHOD") == "GET" &&
                             boost::iequals(request.getHeader("Sec-Fetch-Mode").value_or(""), "navigate") &&
                             boost::iequals(request.getHeader("Sec-Fetch-Dest").value_or(""), "document");
    return !topLevelGet;
}

RequestGate::RequestGate(SessionClock clock, std::string secret, const std::string& presetSessionId,
                         LoginRecord* logins)
    : sessions_(clock, presetSessionId, logins),
      login_(clock, AccountCheck::windows()),
      secret_(isWebSecret(secret) ? std::move(secret) : std::string()) {}

bool RequestGate::requestGate(PageCall& call) {
    if (isCrossSiteRequest(call.request)) {
        LogLine(2) << "A request sent from another site is refused";
        sendForbiddenPage(call.request, "You do not have permission to access this document");
        return false;
    }
    switch (sessions_.checkSession(call.request.getHeader("Cookie"))) {
        case SessionLookup::alive:
            applyQueryLocale(call);
            if (!call.isPost() || checkRequestToken(call.request)) return true;
            sendForbiddenPage(call.request, "You do not have permission to access this document");
            return false;
        case SessionLookup::unknown:
        case SessionLookup::malformed:
            if (!sessions_.createSession()) break;
            welcomeStranger(call);
            return false;
        case SessionLookup::fresh: welcomeStranger(call); return false;
        case SessionLookup::adopted: redirectWithSessionCookie(call, sessions_.current()->id); return false;
        case SessionLookup::full: break;
    }
    sendInternalErrorPage(call.request, kTooManySessions);
    return false;
}

void RequestGate::welcomeStranger(PageCall& call) {
    if (checkWebSecret(call))
        applyQueryLocale(call);
    else
        login_.showLoginPage(call, sessions_);
}

std::string RequestGate::getRequestToken() {
    LogLine(3) << "Get csrf_token for the current session";
    const Session* session = sessions_.current();
    return session ? session->requestToken : std::string();
}

std::string RequestGate::currentSessionId() {
    const Session* session = sessions_.current();
    return session ? session->id : std::string();
}

bool RequestGate::checkQueryToken(const httpd::Request& request) {
    const std::optional<std::string> query = request.getEnv("QUERY_STRING");
    const std::optional<std::string> given = query ? httpd::getVar(*query, "csrf_token", 41) : std::nullopt;
    return given && sessions_.tokenMatches(*given);
}

bool RequestGate::checkRequestToken(const httpd::Request& request) {
    const std::optional<std::string> posted = httpd::getVar(request.postData(), "csrf_token", 41);
    if (!posted) {
        LogLine(3) << "The form carries no csrf_token";
        return false;
    }
    if (sessions_.tokenMatches(*posted)) return true;
    LogLine(3) << "Invalid csrf_token: not the token of the current session";
    return false;
}

bool RequestGate::checkWebSecret(PageCall& call) {
    const std::optional<std::string> query = call.request.getEnv("QUERY_STRING");
    if (secret_.empty() || !query) return false;
    const std::optional<std::string> given = httpd::getVar(*query, "secret", 256);
    if (!given || given->empty() || !secretsEqual(*given, secret_)) return false;
    secret_.clear();  // once
    sessions_.activateCurrent();
    redirectWithSessionCookie(call, sessions_.current()->id);
    return true;
}

void RequestGate::applyQueryLocale(PageCall& call) {
    const std::optional<std::string> query = call.request.getEnv("QUERY_STRING");
    if (!query) return;
    const std::optional<std::string> locale = httpd::getVar(*query, "locale", 20);
    if (locale && !locale->empty()) sendSetLocale(call.backend, *locale);
}
