// The gate every page passes first: it lets through an authenticated browser, and a form only
// with its session's request token; it authenticates a browser by the one-time secret, the
// pre-agreed session of a restarted installer or the login page, and answers every other
// browser itself. Page-server thread only.
#pragma once

#include <string>

#include "installer/web/gate/login_page.h"
#include "installer/web/pages/page_replies.h"
#include "installer/web/gate/web_sessions.h"

class RequestGate {
public:
    // `secret`: the one-time secret of the service mode (empty: none); `presetSessionId`: the
    // session a restarted installer agreed with the browser; `logins`: where each login is
    // recorded, or none (see SessionStore).
    RequestGate(SessionClock clock, std::string secret, const std::string& presetSessionId,
                LoginRecord* logins = nullptr);

    // True when the page may answer the request; false when the gate has answered it (the login
    // page, a redirect with a new session cookie, the forbidden or internal-error page). A request
    // another site made the browser send is forbidden, whatever its session, and sets no cookie.
    bool requestGate(PageCall& call);

    // The current session's request token, for the pages' "csrf_token" fields.
    std::string getRequestToken();
    // The current session's id ("" when there is none), which the summary page names to the
    // command loop.
    std::string currentSessionId();
    // Whether the query of a GET carries the current session's token as "csrf_token": the links
    // that change state carry it, so that another site cannot make the browser follow them.
    bool checkQueryToken(const httpd::Request& request);
    // Whether the POSTed "csrf_token" is the current session's token.
    bool checkRequestToken(const httpd::Request& request);

    SessionStore& sessions() { return sessions_; }

private:
    // True when the query holds the secret: it is used up, the session authenticated and the
    // browser sent on with the new cookie.
    bool checkWebSecret(PageCall& call);
    // Switches the language when the query names one ("locale").
    void applyQueryLocale(PageCall& call);
    // The browser without an authenticated session: the secret, else the login page.
    void welcomeStranger(PageCall& call);

    SessionStore sessions_;
    LoginPage login_;
    std::string secret_;
};

// Whether another site made the browser send `request`: its "Sec-Fetch-Site" says "cross-site",
// or its "Origin" is not this server's own. A top-level GET navigation (a link followed, an
// address typed) is let through: it carries the session cookie, so it cannot replace it, and a
// link from another site is how the one-time secret reaches the browser.
bool isCrossSiteRequest(const httpd::Request& request);

// The secret the service mode handed this process in "WEB_SECRET" when it is one (20 lower-case
// letters), else empty. Replaces the variable by a mark that is never a secret, so that no
// program this process starts learns it; the mark still says this process is the one the
// service mode started.
std::string takeWebSecret();
