// The login page: a Windows account of this server that may install (the installer's own, or a
// direct member of the local Administrators group) and its password authenticate the browser's
// session. The page also lets the language be chosen before logging in; that language is the
// session's own until the login succeeds.
#pragma once

#include <functional>
#include <string>

#include "installer/web/gate/login_brake.h"
#include "installer/web/pages/page_replies.h"
#include "installer/web/pages/page_templates.h"
#include "installer/web/gate/web_sessions.h"

// The Windows account checks behind the login; a test hands its own to watch them.
struct AccountCheck {
    std::function<bool(const std::string& login)> mayInstall;
    std::function<bool(const std::string& login, const std::string& password)> logon;

    // checkUserRights and logonUser.
    static AccountCheck windows();
};

// Whether `login` and `password` open the installer: both non-empty, neither holding a control
// character, the account may install and Windows accepts the password. Asks `check.logon` once
// whatever the outcome (for a refused text, with a name no account has), so that a refusal takes
// as long whichever check refused it.
bool verifyLogin(const std::string& login, const std::string& password, const AccountCheck& check);

class LoginPage {
public:
    // `clock`: the brake's clock (the sessions' one).
    LoginPage(SessionClock clock, AccountCheck check);

    // Answers the current session of `sessions` with the login form, or takes the posted form: a
    // good login authenticates the session (under a new id) and sends the browser to the summary;
    // a change of language shows the form again in that language with the login typed; anything
    // else counts as a failed login and shows the form with "web_bad_login", the login kept. The
    // password is never shown again. An attempt the brake holds back is not checked at all.
    void showLoginPage(PageCall& call, SessionStore& sessions);

private:
    // Takes the posted form; true when it logged the browser in (the reply is written), else
    // sets what the form shows again.
    bool takeForm(PageCall& call, SessionStore& sessions, PageVariables& variables);
    // Counts and logs a failed login, never with the password.
    void countFailure(const std::string& address, const std::string& login);

    LoginBrake brake_;
    AccountCheck check_;
};

// Whether the account `login` may use the installer: the account it runs as, or a direct member
// of the local Administrators group. A failure to tell is logged and refuses.
bool checkUserRights(const std::string& login);
