// The login page: a Windows account of this server that may install (the installer's own, or a
// direct member of the local Administrators group) and its password authenticate the browser's
// session. The page also lets the language be chosen before logging in.
#pragma once

#include <string>

#include "installer/web/page_replies.h"
#include "installer/web/web_sessions.h"

// Answers the current session of `sessions` with the login form, or takes the posted form: a
// good login authenticates the session (under a new id) and sends the browser to the summary;
// a change of language shows the form again in that language with what was typed; anything
// else shows the form with "web_bad_login", the login kept and the password empty.
void showLoginPage(PageCall& call, SessionStore& sessions);

// Whether the account `login` may use the installer: the account it runs as, or a direct member
// of the local Administrators group. A failure to tell is logged and refuses.
bool checkUserRights(const std::string& login);
