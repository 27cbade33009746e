#include "installer/web/gate/login_page.h"

#include "installer/web/pages/backend_answers.h"
#include "installer/web/pages/page_templates.h"
#include "messages/messages.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/string_functions.h"
#include "system/vexception.h"
#include "system/windows_logon.h"

namespace {

// What a refused login is checked as, so that it costs what a real one costs: no Windows account
// name may hold a "*".
constexpr const char* kNoAccount = "*";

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

// The code of the selectable language `posted` names ("de_DE", "de-DE", "de_DE.UTF-8"); empty
// for anything else, which then reaches neither a catalogue nor the log.
std::string selectableLanguage(std::string posted) {
    posted = Messages::languageOf(posted);
    if (posted.size() > 3 && posted[2] == '-') posted[2] = '_';
    for (const auto& [code, name] : Messages::getLanguages())
        if (code == posted) return code;
    return std::string();
}

// The language the session's login page is shown in: its own once chosen, else the program's.
std::string pageLanguage(const Session& session) {
    return session.loginLanguage.empty() ? Messages::languageOf(Messages::getLocale()) : session.loginLanguage;
}

std::uint64_t wholeSeconds(std::uint64_t milliseconds) { return (milliseconds + 999) / 1000; }

}  // namespace

AccountCheck AccountCheck::windows() { return AccountCheck{&checkUserRights, &logonUser}; }

bool verifyLogin(const std::string& login, const std::string& password, const AccountCheck& check) {
    // A password of "\0" must not reach an account without a password as the empty one.
    const bool usable =
        !login.empty() && !password.empty() && !holdsControlCharacter(login) && !holdsControlCharacter(password);
    const bool mayInstall = usable && check.mayInstall(login);
    const bool loggedOn = check.logon(usable ? login : kNoAccount, usable ? password : kNoAccount);
    return mayInstall && loggedOn;
}

LoginPage::LoginPage(SessionClock clock, AccountCheck check) : brake_(std::move(clock)), check_(std::move(check)) {}

void LoginPage::showLoginPage(PageCall& call, SessionStore& sessions) {
    PageVariables variables;
    variables["current_login"] = escapeHtml(currentUserOrNothing());
    // Neither a typed password nor a stored one ever goes back into a page.
    variables["current_password"] = "";
    if (call.isPost() && takeForm(call, sessions, variables)) return;
    const Session& session = *sessions.current();
    setVersionVariable(variables);
    variables["language_selector"] = makeLanguageSelector(true, pageLanguage(session));
    writeHeaders(call, session.id);
    if (session.loginLanguage.empty()) {
        send_html_chunk(call.request, pageTemplate("login.html"), variables);
    } else {
        const Messages catalogue(session.loginLanguage + ".UTF-8");
        send_html_chunk(call.request, pageTemplate("login.html"), variables, catalogue);
    }
}

bool LoginPage::takeForm(PageCall& call, SessionStore& sessions, PageVariables& variables) {
    Session& session = *sessions.current();
    const std::string language = selectableLanguage(trim(formValue(call, "login_locale", 20)));
    const std::string login = trim(formValue(call, "login"));
    const std::string password = trim(formValue(call, "password"));
    const std::string address = escapeForLog(call.request.getEnv("REMOTE_ADDR").value_or("?"));
    const bool languageChange = !language.empty() && language != pageLanguage(session);
    if (const std::uint64_t wait = brake_.waitBefore(address, login)) {
        // Debug only: a flood of held-back attempts must not fill the log.
        LogLine(3) << "The login as \"" << escapeForLog(login) << "\" from " << address << " is held back for another "
                   << wholeSeconds(wait) << " s";
    } else if (verifyLogin(login, password, check_)) {
        brake_.succeeded(address, login);
        const std::string chosen = language.empty() ? session.loginLanguage : language;
        if (!chosen.empty()) sendSetLocale(call.backend, chosen);
        sessions.activateCurrent();
        writeHeaders(call, sessions.current()->id);
        sendRefreshToSummary(call.request);
        return true;
    } else if (!languageChange || !password.empty()) {
        // A change of language with a password typed is a try as well, else each change would
        // be a free guess.
        countFailure(address, login);
    }
    variables["current_login"] = escapeHtml(login);
    if (languageChange) {
        session.loginLanguage = language;
    } else {
        variables["bad_login"] = "yes";
        variables["csrf_token"] = "";
    }
    return false;
}

void LoginPage::countFailure(const std::string& address, const std::string& login) {
    const unsigned failures = brake_.failed(address, login);
    const std::uint64_t held = brake_.waitBefore(address, login);
    LogLine line(1);
    line << "Failed login as \"" << escapeForLog(login) << "\" from " << address;
    if (held) line << " (" << failures << " failures): the next attempt is held back " << wholeSeconds(held) << " s";
}

bool checkUserRights(const std::string& login) {
    try {
        if (login == getCurrentUserName()) return true;
        return isDirectAdministrator(login);
    } catch (const vexception& failure) {
        LogLine(1) << "Unable to checkUserRights(" << escapeForLog(login) << "): " << failure.narrowText();
    } catch (const error& failure) {
        LogLine(1) << "Unable to checkUserRights(" << escapeForLog(login) << "): " << failure.text();
    } catch (...) {
        LogLine(1) << "Unable to checkUserRights(" << escapeForLog(login) << "): Unexpected error";
    }
    return false;
}
