// The door of the web interface, seen from a real HTTP(S) client on loopback: the page server on
// an ephemeral port, polled by the test thread, in front of the command loop running on a thread
// of its own. Who gets in (a Windows login, the one-time secret, the session of a restarted
// installer), what the browser keeps (the cookie), how long, and what the gate refuses.
#include "installer/web/pages/page_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "installer/web/gate/login_brake.h"
#include "installer/web/gate/self_signed_certificate.h"
#include "installer/web/loop/web_command_loop.h"
#include "messages/messages.h"
#include "system/log.h"
#include "tests/installer/installer_fixture.h"
#include "tests/installer/web/command_loop_thread.h"
#include "tests/support/http_client.h"
#include "tests/support/machine_accounts.h"

using testsupport::Browser;
using testsupport::HttpReply;
using testsupport::HttpTarget;

namespace {

using namespace std::chrono_literals;

// LoginTest gives the Administrator this password; on the machine of FreshMachineLoginTest the
// account has none.
constexpr const char* kAdminPassword = "Adm1n-Pass";
constexpr const char* kBadLogin =
    "Login failed. Check the user name and the password, and make sure that the account has administrator rights.";
constexpr const char* kForbidden = "You do not have permission to access this document";

// The values go in as they are, so callers must pass them already encoded for a form: "%5C" for a
// backslash, "+" for a blank.
std::string loginForm(const std::string& login, const std::string& password, const std::string& locale = "en_US") {
    return "login_locale=" + locale + "&login=" + login + "&password=" + password;
}

// The login page comes with status 200, like any page that is served, so the status alone cannot
// tell a visitor who was kept out from one who was let in; the form field decides.
bool showsLoginForm(const HttpReply& reply) {
    return reply.statusLine == "HTTP/1.1 200 OK" && reply.body.find("name=\"login\"") != std::string::npos;
}

// Three threads take part: the command loop on its own, the HTTP client on another, and the test
// thread, which polls the server. Since pages are handled while the test thread polls, a test can
// look at the log and the login record as soon as `serve` returns.
class PageServerTest : public InstallerRunFixture {
protected:
    void SetUp() override {
        InstallerRunFixture::SetUp();
        // Accounts and groups must be in place before the command loop's thread starts on the next
        // line, so derived fixtures add them in this hook and not after calling this SetUp.
        prepareMachine();
        loop_ = std::make_unique<CommandLoopThread>(
            std::make_unique<WebCommandLoop>(Options(), TransportTiming{1800, 20ms}));
    }

    void TearDown() override {
        // The loop goes first, and the server before the backend it holds a reference to. The base
        // fixture cleans up last, when nothing started here is still running.
        loop_.reset();
        server_.reset();
        backend_.reset();
        InstallerRunFixture::TearDown();
    }

    // Makes what the machine must hold before the installer's threads look at it.
    virtual void prepareMachine() {}

    // Opens the server on a loopback port of the system's choice.
    void startServer(const std::string& secret = "", const std::string& presetSessionId = "",
                     const std::string& certificate = "") {
        PageServerSettings settings;
        // Port 0 lets the system choose, so test runs side by side do not collide; the real number
        // is read from the server further down.
        settings.serverArguments = pageServerArguments(0, certificate, "127.0.0.1");
        settings.secret = secret;
        settings.presetSessionId = presetSessionId;
        settings.logins = &logins_;
        // The server takes its time from `now_`, so a test can let an hour pass without waiting
        // for it.
        settings.clock = [this] { return now_.load(); };
        backend_ = std::make_unique<TransportBackend>();
        server_ = std::make_unique<PageServer>(settings, *backend_);
        // A form page: it shows the session's token to the browser that passes the gate.
        server_->registerPage("/form", [](PageCall& call, RequestGate& gate) {
            // The token is written only if the gate lets the request through. Otherwise the gate
            // has already answered, with the login form or a 403, and the handler must add
            // nothing.
            if (gate.requestGate(call)) call.request.write("HTTP/1.1 200 OK\r\n\r\n" + gate.getRequestToken());
        });
        // The port is known only once the server exists, so a test has to call startServer before
        // it builds a Browser from `target_`.
        target_ = HttpTarget{"127.0.0.1", server_->port(), !certificate.empty()};
    }

    // Runs `client` on another thread while this one polls the server, until it has its reply.
    template <class Client>
    auto serve(Client client) -> decltype(client()) {
        // `launch::async` forces a thread of its own. A deferred call would not start until
        // `get()`, when nobody polls the server any more.
        auto result = std::async(std::launch::async, std::move(client));
        // This limit runs on real time, not on `now_`, so a client that gets no reply cannot keep
        // the polling going for ever.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (result.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline)
            server_->poll(10);
        // An exception thrown in the client's thread is raised again here, in the test's own
        // thread.
        return result.get();
    }

    HttpReply get(Browser& browser, const std::string& path) {
        return serve([&] { return browser.get(path); });
    }
    HttpReply post(Browser& browser, const std::string& path, const std::string& form) {
        return serve([&] { return browser.post(path, form); });
    }
    // Sends the request text as given and keeps no cookie, so a test that needs a session must put
    // the header in itself.
    HttpReply exchange(const std::string& request) {
        return serve([&] { return testsupport::exchange(target_, request); });
    }

    // A browser logged in as Administrator.
    Browser loggedIn() {
        Browser browser(target_);
        get(browser, "/");
        // The first visit fetched a session cookie, and the login is posted within that session.
        // Success shows as a page that forwards to the summary through its body, not as a 303.
        EXPECT_NE(post(browser, "/", loginForm("Administrator", kAdminPassword)).body.find("URL=/summary.html"),
                  std::string::npos);
        return browser;
    }

    // Moves the clock past any hold of the brake on guessing, so that the next login is checked.
    void waitOutTheBrake() { now_ += LoginBrake::kLockOutMilliseconds; }

    std::unique_ptr<CommandLoopThread> loop_;
    std::unique_ptr<TransportBackend> backend_;
    std::unique_ptr<PageServer> server_;
    HttpTarget target_;
    // Milliseconds, and they move only when a test moves them. Atomic, so that it can be read and
    // changed from different threads.
    std::atomic<std::uint64_t> now_{1000};
    // Declared after `server_`, it would be destroyed before it. The server was given its address,
    // so TearDown has to reset the server first.
    LoginRecord logins_;
};

TEST_F(PageServerTest, BrowserWithoutSessionGetsTheLoginFormAndANewCookie) {
    startServer();
    Browser browser(target_);
    const HttpReply reply = get(browser, "/");
    EXPECT_TRUE(showsLoginForm(reply)) << reply.raw;
    EXPECT_NE(reply.body.find("name=\"login\" value=\"Administrator\""), std::string::npos);
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    // ASSERT, because the next check dereferences the optional header.
    ASSERT_TRUE(reply.header("Set-Cookie")) << reply.raw;
    // Over plain HTTP the cookie must not be marked secure, since a browser would then not send it
    // back. The HTTPS test expects the same pattern with "secure" added.
    EXPECT_TRUE(std::regex_match(*reply.header("Set-Cookie"), std::regex("sessionID=[a-z]{24}; HttpOnly; SameSite=Lax")))
        << *reply.header("Set-Cookie");
    // The same browser keeps its session until it logs in.
    EXPECT_EQ(testsupport::sessionCookieOf(get(browser, "/")), browser.sessionId());
    // An unknown path is a 404 even without a session, not the login form.
    EXPECT_EQ(exchange(testsupport::requestText("GET", "/nothing-here")).statusLine, "HTTP/1.1 404 Not Found");
}

TEST_F(PageServerTest, CookieOverHttpsIsSecure) {
    // The certificate object is gone at the end of this statement, so the file behind the path has
    // to outlast it. A path that is not empty also makes `target_` speak HTTPS.
    const std::string certificate = SelfSignedCertificate().getPath();
    startServer("", "", certificate);
    Browser browser(target_);
    const HttpReply reply = get(browser, "/");
    EXPECT_TRUE(showsLoginForm(reply)) << reply.raw;
    EXPECT_TRUE(std::regex_match(reply.header("Set-Cookie").value_or(""),
                                 std::regex("sessionID=[a-z]{24}; secure; HttpOnly; SameSite=Lax")))
        << reply.raw;
}

class LoginTest : public PageServerTest {
protected:
    void SetUp() override {
        PageServerTest::SetUp();
        startServer();
    }
    // The last argument says whether the account is made an administrator directly. "nopass" is
    // one but has an empty password, and "carol" is not, so each of them lacks just one thing that
    // a login needs.
    void prepareMachine() override {
        testsupport::machineAccount({"passwd", "Administrator"}, std::string(kAdminPassword) + "\n");
        testsupport::addAccount("deputy", "Deputy-Pass", true);
        testsupport::addAccount("carol", "Carol-Pass", false);
        testsupport::addAccount("nopass", "", true);
        // carol is an administrator only through a group that is a member of Administrators.
        testsupport::machineAccount({"group", "NT AUTHORITY\\Authenticated Users", "Administrators"});
    }
};

TEST_F(LoginTest, OnlyAnAdministratorWithItsPasswordGetsIn) {
    // The refused cases differ in one point each. Carol's password is right, so only her rights
    // keep her out: membership through a nested group does not count. "nobody" comes with a
    // password that is valid for another account.
    const struct {
        std::string login;
        std::string password;
        bool admitted;
    } cases[] = {
        {"Administrator", kAdminPassword, true},
        {"ZOLVANE-SRV%5CAdministrator", kAdminPassword, true},  // "<computer>\user"
        {"+deputy+", "Deputy-Pass", true},                      // blanks around the login are trimmed
        {"carol", "Carol-Pass", false},
        {"Administrator", "wrong", false},
        {"nobody", "Adm1n-Pass", false},
        {"", kAdminPassword, false},
        {"nopass", "", false},  // a network logon never comes without a password
    };
    for (const auto& c : cases) {
        // Without this, failures of earlier cases could hold back a login that should succeed. The
        // brake's refusal shows the same page as a wrong password, so the cause would not be
        // visible.
        waitOutTheBrake();
        Browser browser(target_);
        get(browser, "/");
        const std::string before = browser.sessionId();
        const HttpReply reply = post(browser, "/", loginForm(c.login, c.password));
        if (c.admitted) {
            EXPECT_NE(reply.body.find("URL=/summary.html"), std::string::npos) << c.login << "\n" << reply.raw;
            // A login must change the session id, so that an id handed out before the login gives
            // no access after it.
            EXPECT_NE(browser.sessionId(), before) << c.login;
            const HttpReply root = get(browser, "/");
            EXPECT_EQ(root.statusLine, "HTTP/1.1 303 See Other") << c.login;
            EXPECT_EQ(root.header("Location"), "/summary.html") << c.login;
            continue;
        }
        // However often it fails, the same form: the login kept, the password empty.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The post above was the first failure; these are the second and third, still within
            // the number that brings no wait.
            const HttpReply failed = post(browser, "/", loginForm(c.login, c.password));
            EXPECT_TRUE(showsLoginForm(failed)) << c.login;
            EXPECT_NE(failed.body.find(kBadLogin), std::string::npos) << c.login;
            EXPECT_NE(failed.body.find("name=\"password\" value=\"\""), std::string::npos) << c.login;
        }
        EXPECT_TRUE(showsLoginForm(get(browser, "/"))) << c.login;
    }
}

TEST_F(LoginTest, SecondLoginOrAnIdleHourSendsTheBrowserBackToTheLoginPage) {
    Browser first = loggedIn();
    // One second short of the hour. Two such steps make 7198 seconds since the login, yet the
    // session lives on because the visit between them renewed it. A full 3600 seconds without a
    // visit ends it.
    now_ += 3599 * 1000;
    EXPECT_EQ(get(first, "/").statusLine, "HTTP/1.1 303 See Other");  // a visit renews the hour
    now_ += 3599 * 1000;
    EXPECT_EQ(get(first, "/").statusLine, "HTTP/1.1 303 See Other");
    now_ += 3600 * 1000;
    EXPECT_TRUE(showsLoginForm(get(first, "/")));

    // Only one login holds at a time: the second browser's login ends the first one's session.
    Browser again = loggedIn();
    Browser second = loggedIn();
    EXPECT_TRUE(showsLoginForm(get(again, "/")));
    EXPECT_EQ(get(second, "/").statusLine, "HTTP/1.1 303 See Other");
}

// A restart hands the browser of the last login over; a visit without a login changes nothing.
TEST_F(LoginTest, EachLoginIsRecordedForARestart) {
    // Before the first login the record is empty, so a restart would have no session to hand over.
    EXPECT_EQ(logins_.sessionId(), "");
    Browser first = loggedIn();
    EXPECT_EQ(logins_.sessionId(), first.sessionId());
    Browser second = loggedIn();
    EXPECT_EQ(logins_.sessionId(), second.sessionId());
    Browser stranger(target_);
    EXPECT_TRUE(showsLoginForm(get(stranger, "/")));
    waitOutTheBrake();
    // The stranger has a session id of its own by now, but neither the visit nor the failed login
    // may put it into the record.
    EXPECT_TRUE(showsLoginForm(post(stranger, "/", loginForm("Administrator", "wrong"))));
    EXPECT_EQ(logins_.sessionId(), second.sessionId());
}

TEST_F(LoginTest, LanguageChosenOnTheLoginPageStaysWithItsSessionUntilTheLogin) {
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    // Each locale differs from the one before it, starting from en_US, so each post counts as a
    // change of language. Two equal neighbours would make the second post a plain failed login,
    // and its message would appear.
    const struct {
        const char* locale;
        const char* loginLabel;
    } cases[] = {{"de_DE", "Anmeldung"}, {"ja_JP", "ログイン名"}, {"en_US", "Login"}, {"ru_RU", "Логин"}};
    Browser browser(target_);
    Browser other(target_);
    get(browser, "/");
    for (const auto& c : cases) {
        const HttpReply reply = post(browser, "/", loginForm("Administrator", "typed", c.locale));
        EXPECT_NE(reply.body.find(std::string("<span>") + c.loginLabel + "</span>"), std::string::npos) << c.locale;
        EXPECT_NE(reply.body.find(std::string("<option value=\"") + c.locale + "\" selected>"), std::string::npos)
            << c.locale;
        EXPECT_NE(reply.body.find("name=\"login\" value=\"Administrator\""), std::string::npos) << c.locale;
        // What was typed as a password never comes back in a page.
        EXPECT_NE(reply.body.find("name=\"password\" value=\"\""), std::string::npos) << c.locale;
        EXPECT_EQ(reply.body.find("typed"), std::string::npos) << c.locale;
        EXPECT_EQ(reply.body.find(kBadLogin), std::string::npos) << c.locale;
        // Nobody else's pages change language before a login.
        EXPECT_EQ(Messages::languageOf(Messages::getLocale()), "en_US") << c.locale;
        // The other browser has a session of its own, and its login page must stay English while
        // this one's changes.
        EXPECT_NE(get(other, "/").body.find("<span>Login</span>"), std::string::npos) << c.locale;
        EXPECT_NE(get(browser, "/").body.find(std::string("<span>") + c.loginLabel + "</span>"), std::string::npos)
            << c.locale;
    }
    // Up to here the language lived in the session alone. The locale of the process, and with it
    // this log line, changes only after the successful login below.
    EXPECT_EQ(capture.readFromStart().find("Try to set new locale"), std::string::npos);
    waitOutTheBrake();  // each change came with a password typed: each was a try
    EXPECT_NE(post(browser, "/", loginForm("Administrator", kAdminPassword, "de_DE")).body.find("URL=/summary.html"),
              std::string::npos);
    EXPECT_NE(capture.readFromStart().find("Try to set new locale: de_DE"), std::string::npos);
}

TEST_F(LoginTest, UnknownLanguageOrLineBreaksInTheFormNeitherSwitchNorSplitTheLog) {
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    Browser browser(target_);
    get(browser, "/");
    // Once the form is decoded, this is a line break followed by something that looks like the
    // start of a log line.
    const std::string forged = "%0D%0A[2026-01-01 00:00:00] forged";
    // The first 12 characters of `forged` are "%0D%0A[2026-", so the locale arrives as "ru", a
    // line break and "[2026-". It begins like a language the page offers but is not one: the page
    // stays English and the post counts as a failed login.
    const HttpReply reply = post(browser, "/", loginForm("x" + forged, "wrong", "ru" + forged.substr(0, 12)));
    EXPECT_NE(reply.body.find(kBadLogin), std::string::npos);
    EXPECT_NE(reply.body.find("<span>Login</span>"), std::string::npos);
    const std::string log = capture.readFromStart();
    // The log writes the line break as the visible characters \r\n, so the whole name stays on one
    // line. The two checks below make sure that no real break got through.
    EXPECT_NE(log.find("Failed login as \"x\\r\\n[2026-01-01 00:00:00] forged\" from 127.0.0.1"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n[2026-01-01"), std::string::npos) << log;
    EXPECT_EQ(log.find("\r"), std::string::npos) << log;
}

TEST_F(LoginTest, GuessingIsHeldBackLongerAfterEachFailureAndEachFailureIsLogged) {
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    Browser browser(target_);
    get(browser, "/");
    // Returns whether the login was let in. A wrong password and a right one that comes too early
    // must give the same page, so that the reply does not reveal which it was.
    auto tryLogin = [&](const std::string& password) {
        const HttpReply reply = post(browser, "/", loginForm("Administrator", password));
        if (reply.body.find("URL=/summary.html") != std::string::npos) return true;
        EXPECT_NE(reply.body.find(kBadLogin), std::string::npos) << reply.raw;
        return false;
    };
    // The wait after each failure: none for the first few, then twice as long each time, until
    // the lock-out.
    const std::uint64_t waits[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 32000, LoginBrake::kLockOutMilliseconds};
    // After the fourth failure the wait is 1000: at 999 even the right password is refused, and
    // one millisecond later the next wrong one is checked again. The try that came too early must
    // neither lengthen the wait nor count as a failure, or the later waits would not match the
    // table.
    for (const std::uint64_t wait : waits) {
        EXPECT_FALSE(tryLogin("Wrong-Pass-7"));
        if (wait == 0) continue;
        now_ += wait - 1;
        EXPECT_FALSE(tryLogin(kAdminPassword)) << "the right password, too early";
        now_ += 1;
    }
    // The last entry was the lock-out, and once it has run out the right password works again.
    EXPECT_TRUE(tryLogin(kAdminPassword));
    const std::string log = capture.readFromStart();
    std::size_t failures = 0;
    for (std::size_t at = log.find("Failed login as \"Administrator\" from 127.0.0.1"); at != std::string::npos;
         at = log.find("Failed login as \"Administrator\" from 127.0.0.1", at + 1))
        ++failures;
    // One log entry for each wrong password that was checked, ten in all. The nine tries made too
    // early with the right password add none.
    EXPECT_EQ(failures, std::size(waits)) << log;
    EXPECT_EQ(log.find("Wrong-Pass-7"), std::string::npos);
    EXPECT_EQ(log.find(kAdminPassword), std::string::npos);
}

TEST_F(LoginTest, FormWithoutTheSessionsTokenIsForbiddenAndTheSessionStays) {
    Browser earlier = loggedIn();
    // A valid token, but of another session; the login on the next line ends that session.
    const std::string otherToken = get(earlier, "/form").body;
    Browser browser = loggedIn();
    const HttpReply form = get(browser, "/form");
    ASSERT_EQ(form.statusLine, "HTTP/1.1 200 OK");
    const std::string token = form.body;
    EXPECT_EQ(token.size(), 36u);
    EXPECT_NE(token, otherToken);
    // No token, an empty one, one of another session, and the right one with a character too many.
    // The last shows that the whole value is compared and not just its beginning.
    for (const std::string& posted : {std::string("a=1"), std::string("csrf_token="), "csrf_token=" + otherToken,
                                      "csrf_token=" + token + "0"}) {
        const HttpReply refused = post(browser, "/form", posted);
        EXPECT_EQ(refused.statusLine, "HTTP/1.1 403 Forbidden") << posted;
        EXPECT_NE(refused.body.find(kForbidden), std::string::npos) << posted;
    }
    EXPECT_EQ(post(browser, "/form", "a=1&csrf_token=" + token).statusLine, "HTTP/1.1 200 OK");
    // The four refusals did not cost the browser its session.
    EXPECT_EQ(get(browser, "/form").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(LoginTest, RequestSentFromAnotherSiteIsForbiddenAndSetsNoCookie) {
    Browser browser = loggedIn();
    const std::string token = get(browser, "/form").body;
    const std::string own = "http://localhost";  // the "Host" the test client sends
    const std::string cookie = "Cookie: sessionID=" + browser.sessionId();
    // A GET from another site passes only as a navigation of the whole window, which is what
    // following a link looks like; loading it as an image or in a frame is refused. A POST from
    // another site is refused even as a navigation. Requests with none of these headers are left
    // to the session and the token.
    const struct {
        std::string method;
        std::vector<std::string> headers;
        std::string statusLine;
    } cases[] = {
        // A form of another site posted without the cookie (SameSite=Lax keeps it back).
        {"POST", {"Origin: http://localhost:1", "Sec-Fetch-Site: cross-site"}, "HTTP/1.1 403 Forbidden"},
        {"POST", {"Origin: http://localhost:1"}, "HTTP/1.1 403 Forbidden"},
        {"POST", {"Origin: null"}, "HTTP/1.1 403 Forbidden"},
        {"POST", {"Origin: https://127.0.0.1:" + std::to_string(target_.port)}, "HTTP/1.1 403 Forbidden"},
        {"POST", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
         "HTTP/1.1 403 Forbidden"},
        {"GET", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: no-cors", "Sec-Fetch-Dest: image"},
         "HTTP/1.1 403 Forbidden"},
        {"GET", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe"},
         "HTTP/1.1 403 Forbidden"},
        {"GET", {"Origin: http://localhost:1", "Sec-Fetch-Mode: cors"}, "HTTP/1.1 403 Forbidden"},
        // The browser's own: same origin, or a link followed from elsewhere.
        {"POST", {"Origin: " + own, "Sec-Fetch-Site: same-origin"}, "HTTP/1.1 200 OK"},
        {"POST", {}, "HTTP/1.1 200 OK"},
        {"GET", {"Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"},
         "HTTP/1.1 200 OK"},
        {"GET", {"Sec-Fetch-Site: none", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document"}, "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        // Each POST carries the valid token, so a refusal can only come from the headers under
        // test.
        const std::string body = c.method == "POST" ? "csrf_token=" + token : "";
        for (const bool withCookie : {false, true}) {
            std::vector<std::string> headers = c.headers;
            if (withCookie) headers.push_back(cookie);
            const HttpReply reply = exchange(testsupport::requestText(c.method, "/form", headers, body));
            const std::string label =
                c.method + " " + (c.headers.empty() ? "" : c.headers.front()) + (withCookie ? " with the cookie" : "");
            // A refusal must not depend on the cookie, so it is checked both ways. A permitted
            // request without the cookie has no login behind it, so its status is not compared.
            if (c.statusLine == "HTTP/1.1 403 Forbidden" || withCookie) {
                EXPECT_EQ(reply.statusLine, c.statusLine) << label << "\n" << reply.raw;
            }
            // A new cookie in a refused reply would replace the one the browser holds and so log
            // its user out.
            if (c.statusLine == "HTTP/1.1 403 Forbidden") {
                EXPECT_FALSE(reply.header("Set-Cookie")) << label;
            }
        }
    }
    EXPECT_EQ(get(browser, "/").statusLine, "HTTP/1.1 303 See Other");  // still logged in
}

TEST_F(LoginTest, CookieHeaderIsReadUpToItsLimits) {
    Browser browser = loggedIn();
    const std::string own = "sessionID=" + browser.sessionId();
    // The session's own pair stands last, so it is found only if everything before it can be read.
    // A padding of 5000 characters still allows that; one more, or a first pair without "=", ends
    // the reading early and the visitor counts as new.
    const struct {
        std::string cookie;
        bool admitted;
    } cases[] = {
        {own, true},
        {"pad=" + std::string(5000, 'v') + "; " + own, true},
        {"pad=" + std::string(5001, 'v') + "; " + own, false},
        {"junk; " + own, false},  // a first pair without "="
    };
    for (const auto& c : cases) {
        const HttpReply reply = exchange(testsupport::requestText("GET", "/", {"Cookie: " + c.cookie}));
        EXPECT_EQ(reply.statusLine == "HTTP/1.1 303 See Other", c.admitted) << c.cookie.substr(0, 30);
        if (!c.admitted) {
            EXPECT_TRUE(showsLoginForm(reply)) << c.cookie.substr(0, 30);
        }
    }
}

// The installer running as an account of its own, which is no administrator.
class OwnAccountLoginTest : public PageServerTest {
protected:
    // This setting makes "deployer" the account the installer runs as. It is created without
    // administrator rights, so being that account is the only thing that can let it in.
    std::map<std::string, std::string> machineSettings() const override { return {{"user_name", "deployer"}}; }
    void prepareMachine() override { testsupport::addAccount("deployer", "Deployer-Pass", false); }
    void SetUp() override {
        PageServerTest::SetUp();
        startServer();
    }
};

TEST_F(OwnAccountLoginTest, InstallersOwnAccountGetsInWithoutBeingAnAdministrator) {
    Browser browser(target_);
    // The name offered on the login page follows the installer's account and is not fixed to
    // Administrator.
    EXPECT_NE(get(browser, "/").body.find("name=\"login\" value=\"deployer\""), std::string::npos);
    EXPECT_NE(post(browser, "/", loginForm("deployer", "Deployer-Pass")).body.find("URL=/summary.html"),
              std::string::npos);
    EXPECT_EQ(get(browser, "/").statusLine, "HTTP/1.1 303 See Other");
    Browser impostor(target_);
    get(impostor, "/");
    // Being the installer's own account replaces the administrator rights, not the password.
    EXPECT_NE(post(impostor, "/", loginForm("deployer", "wrong")).body.find(kBadLogin), std::string::npos);
}

// A fresh machine: its Administrator, the name the login page offers, has no password.
class FreshMachineLoginTest : public PageServerTest {
protected:
    void SetUp() override {
        PageServerTest::SetUp();
        startServer();
    }
};

TEST_F(FreshMachineLoginTest, NoPasswordNorAControlCharacterOpensTheAdministrator) {
    setLogThreshold(LogOutput::capture, 1);
    LogCapture capture;
    // The escapes become real characters only when the form is decoded. A zero byte would end a C
    // string, so "%00" could pass for an empty password and "Administrator%00" for the plain name.
    // "%C2%85" is U+0085, a control character outside ASCII. An ordinary word must fail as well,
    // since the account has no password to match.
    const std::pair<std::string, std::string> cases[] = {
        {"Administrator", ""},       {"Administrator", "%00"},      {"Administrator", "%00x"},
        {"Administrator", "%20%00"}, {"Administrator", "x%00"},     {"Administrator", "%01"},
        {"Administrator", "%0A"},    {"Administrator", "%1B"},      {"Administrator", "%7F"},
        {"Administrator", "%C2%85"}, {"Administrator", "anything"}, {"Administrator%00", ""},
        {"Administrator%00", "x"},
    };
    for (const auto& [login, password] : cases) {
        // Lets each password be checked on its own merits; the brake's refusal would show the same
        // page and hide a password that gets through.
        waitOutTheBrake();
        Browser browser(target_);
        get(browser, "/");
        const HttpReply reply = post(browser, "/", loginForm(login, password));
        EXPECT_NE(reply.body.find(kBadLogin), std::string::npos) << login << " " << password << "\n" << reply.raw;
        EXPECT_TRUE(showsLoginForm(get(browser, "/"))) << login << " " << password;
    }
    // The zero byte is logged as the visible text \x00, so the entry is not cut off at it.
    EXPECT_NE(capture.readFromStart().find("Failed login as \"Administrator\\x00\" from 127.0.0.1"), std::string::npos);
}

TEST_F(PageServerTest, OneTimeSecretLetsTheFirstBrowserInOnce) {
    const std::string secret = "abcdefghijklmnopqrst";
    startServer(secret);
    Browser wrong(target_);
    // The wrong value differs in its last letter only. It must not use up the right one either,
    // which still works for the next browser.
    EXPECT_TRUE(showsLoginForm(get(wrong, "/?secret=abcdefghijklmnopqrss")));
    Browser first(target_);
    const HttpReply admitted = get(first, "/?secret=" + secret);
    EXPECT_EQ(admitted.statusLine, "HTTP/1.1 303 See Other") << admitted.raw;
    EXPECT_EQ(admitted.header("Location"), "/summary.html");
    // The reply that redirects also sets the cookie; without it the visit to "/" that follows
    // would have no session.
    ASSERT_TRUE(testsupport::sessionCookieOf(admitted));
    EXPECT_EQ(get(first, "/").statusLine, "HTTP/1.1 303 See Other");
    Browser second(target_);
    // The secret is spent after its first use, so the same address now leads to the login form.
    EXPECT_TRUE(showsLoginForm(get(second, "/?secret=" + secret)));
}

TEST_F(PageServerTest, SessionOfARestartedInstallerIsAdoptedOnceUnderANewId) {
    const std::string preset = "abcdefghijklmnopqrstuvwx";
    startServer("", preset);
    Browser browser(target_);
    // The browser still holds the cookie from before the restart, the same id the new server was
    // started with.
    browser.setSessionId(preset);
    const HttpReply adopted = get(browser, "/");
    EXPECT_EQ(adopted.statusLine, "HTTP/1.1 303 See Other") << adopted.raw;
    // The adopted session goes on under a new id, and the old one is worthless from here on, as
    // the late browser at the end shows.
    EXPECT_NE(browser.sessionId(), preset);
    EXPECT_EQ(get(browser, "/").statusLine, "HTTP/1.1 303 See Other");
    // An adopted session has a token of its own as well: an empty one in the form does not match
    // it.
    EXPECT_EQ(post(browser, "/form", "csrf_token=").statusLine, "HTTP/1.1 403 Forbidden");
    Browser late(target_);
    late.setSessionId(preset);
    EXPECT_TRUE(showsLoginForm(get(late, "/")));
}

TEST_F(LoginTest, DebugLogHoldsNoPasswordSessionIdTokenOrSecret) {
    setLogThreshold(LogOutput::capture, 3);
    LogCapture capture;
    std::vector<std::string> secrets{kAdminPassword, "Wrong-Pass-7"};
    Browser failed(target_);
    get(failed, "/");
    // The id of a session that never logs in must stay out of the log too, so it is collected
    // before the failed login is posted.
    secrets.push_back(failed.sessionId());
    post(failed, "/", loginForm("Administrator", "Wrong-Pass-7"));
    Browser browser = loggedIn();
    secrets.push_back(browser.sessionId());
    const std::string token = get(browser, "/form").body;
    secrets.push_back(token);
    post(browser, "/form", "csrf_token=" + token);
    // A refused form is posted as well, so that whatever the log says about the refusal is also
    // searched for the token.
    post(browser, "/form", "csrf_token=" + token + "0");
    const std::string log = capture.readFromStart();
    for (const std::string& secret : secrets) EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

}  // namespace
