/*
 * Tries a posted account and password and either authenticates the browser's session or draws the
 * login form again. A post is taken as a login first; a change of language is looked at once that
 * login has been refused, so a good login with a new language does both in one step. The page
 * works on the store's current session, so checkSession or createSession must have chosen one
 * before showLoginPage is called.
 */
#include "installer/web/login_page.h"

#include "installer/web/backend_answers.h"
#include "installer/web/page_templates.h"
#include "messages/messages.h"
#include "system/error.h"
#include "system/log.h"
#include "system/string_functions.h"
#include "system/vexception.h"
#include "system/windows_logon.h"

namespace {

// An account that cannot be told leaves the login field blank instead of failing the whole page.
std::string currentUserOrNothing() {
    try {
        return getCurrentUserName();
    } catch (...) {
        LogLine(1) << "Unable to tell the account the installer runs as";
        return std::string();
    }
}

void writeHeaders(PageCall& call, const std::string& sessionId) {
    call.request.write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n" +
                       sessionCookieLine(call.request, sessionId) + "\r\n");
}

// Windows accepts a network logon with an empty password for an account that has none; such an
// account must not open the installer to the network.
bool loginAccepted(const std::string& login, const std::string& password) {
    // The tests run left to right, so the password is tried for an account that may install and
    // for no other.
    return !login.empty() && !password.empty() && checkUserRights(login) && logonUser(login, password);
}

}  // namespace

void showLoginPage(PageCall& call, SessionStore& sessions) {
    PageVariables variables;
    setVersionVariable(variables);
    variables["language_selector"] = makeLanguageSelector(true);
    variables["current_login"] = escapeHtml(currentUserOrNothing());
    if (call.isPost()) {
        const std::string locale = trim(formValue(call, "login_locale", 20));
        const std::string login = trim(formValue(call, "login"));
        const std::string password = trim(formValue(call, "password"));
        if (loginAccepted(login, password)) {
            if (!locale.empty()) sendSetLocale(call.backend, locale);
            // The session gets its new id here, so the headers, whose cookie carries that id, must
            // be written afterwards.
            sessions.activateCurrent();
            writeHeaders(call, sessions.current()->id);
            sendRefreshToSummary(call.request);
            return;
        }
        variables["current_login"] = escapeHtml(login);
        variables["current_password"] = "";
        // Locales are compared by language, so posting the language already shown counts as a
        // failed login, not as a switch.
        if (!locale.empty() && Messages::languageOf(locale) != Messages::languageOf(Messages::getLocale())) {
            Messages::setLocale(locale);
            variables["language_selector"] = makeLanguageSelector(true);
            variables["current_password"] = escapeHtml(password);
        } else {
            variables["bad_login"] = "yes";
            variables["csrf_token"] = "";
        }
    }
    writeHeaders(call, sessions.current()->id);
    send_html_chunk(call.request, pageTemplate("login.html"), variables);
}

bool checkUserRights(const std::string& login) {
    try {
        if (login == getCurrentUserName()) return true;
        return isDirectAdministrator(login);
    } catch (const vexception& failure) {
        LogLine(1) << "Unable to checkUserRights(" << login << "): " << failure.narrowText();
    } catch (const error& failure) {
        LogLine(1) << "Unable to checkUserRights(" << login << "): " << failure.text();
    } catch (...) {
        LogLine(1) << "Unable to checkUserRights(" << login << "): Unexpected error";
    }
    return false;
}
