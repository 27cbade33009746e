// The web-server thread of the web mode on a loopback port of the system's choice, with the test
// in the command loop's place: where it listens, the announcement, the one-time secret and the
// agreed session its settings carry, the logins it records, the end of the thread while a page
// request waits for an answer that never comes, and a port that cannot be opened.
#include "installer/web/web_interface.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "installer/run/system_exit.h"
#include "installer/web/gate/self_signed_certificate.h"
#include "installer/web/loop/web_command_loop.h"
#include "system/environment.h"
#include "system/log.h"
#include "tests/installer/installer_fixture.h"
#include "tests/installer/web/command_loop_thread.h"
#include "tests/support/http_client.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSecret = "abcdefghijklmnopqrst";

WebInterfaceSettings loopbackSettings() {
    WebInterfaceSettings settings;
    settings.port = 0;
    settings.listenAddress = "127.0.0.1";
    settings.openBrowser = false;
    settings.grace = 100ms;
    return settings;
}

class WebInterfaceTest : public InstallerRunFixture {};

TEST_F(WebInterfaceTest, WithoutCertificateItListensOnLoopbackUnlessAnAddressIsNamed) {
    const struct {
        std::vector<std::string> words;
        std::string certificate;
        std::string address;
    } cases[] = {
        {{}, "", "127.0.0.1"},
        {{"--listen-address", "192.0.2.7"}, "", "192.0.2.7"},
        {{}, "C:\\given.pem", ""},
        {{"--listen-address", "::1"}, "C:\\given.pem", "::1"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"vondrelis_installer.exe", "--web-interface", "--without-ssl"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Options options(words);
        options.sslCert = c.certificate;  // what the web mode's start puts there
        const WebInterfaceSettings settings = webInterfaceSettings(options);
        EXPECT_EQ(settings.certificate, c.certificate);
        EXPECT_EQ(settings.listenAddress, c.address) << c.certificate << " " << c.words.size();
    }
}

TEST_F(WebInterfaceTest, OverTlsTheAnnouncementCarriesTheCertificatesFingerprint) {
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    WebUiTransport loop(TransportTiming{1800, 20ms});
    WebInterfaceSettings settings = loopbackSettings();
    settings.certificate = SelfSignedCertificate().getPath();
    auto web = std::make_unique<WebInterface>(settings);
    const std::string announced = capture.readFromStart();
    EXPECT_NE(announced.find("https://localhost:" + std::to_string(web->port()) + "/"), std::string::npos) << announced;
    const std::regex fingerprint("Certificate fingerprint \\(SHA-256\\): ([0-9A-F]{2}:){31}[0-9A-F]{2}(?![0-9A-F:])");
    EXPECT_TRUE(std::regex_search(announced, fingerprint)) << announced;
}

TEST_F(WebInterfaceTest, ANamedAddressOtherThanLoopbacksIsAnnouncedAsItIs) {
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    WebUiTransport loop(TransportTiming{1800, 20ms});
    WebInterfaceSettings settings = loopbackSettings();
    settings.listenAddress = "127.0.0.2";
    auto web = std::make_unique<WebInterface>(settings);
    const std::string announced = capture.readFromStart();
    EXPECT_NE(announced.find("http://127.0.0.2:" + std::to_string(web->port()) + "/"), std::string::npos) << announced;
    EXPECT_EQ(announced.find("fingerprint"), std::string::npos) << announced;
}

TEST_F(WebInterfaceTest, EndsWithinSecondsWhileAPageRequestWaitsForTheCommandLoop) {
    setLogThreshold(LogOutput::capture, 0);
    LogCapture capture;
    WebUiTransport loop(TransportTiming{1800, 20ms});  // the command loop's side, which never answers
    WebInterfaceSettings settings = loopbackSettings();
    settings.secret = kSecret;
    auto web = std::make_unique<WebInterface>(settings);
    const std::string announced = capture.readFromStart();
    EXPECT_NE(announced.find("Web interface is now started."), std::string::npos) << announced;
    EXPECT_NE(announced.find("http://localhost:" + std::to_string(web->port()) + "/"), std::string::npos) << announced;

    // The secret admits the browser, whose redirect asks the command loop for the current page.
    const testsupport::HttpTarget target{"127.0.0.1", web->port(), false};
    std::future<testsupport::HttpReply> browser = std::async(std::launch::async, [target] {
        return testsupport::exchange(target, testsupport::requestText("GET", std::string("/?secret=") + kSecret));
    });
    loop.wait();
    EXPECT_NE(loop.get().find("get_current_page"), std::string::npos);
    const auto stopping = std::chrono::steady_clock::now();
    web.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    const testsupport::HttpReply reply = browser.get();
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 303 See Other") << reply.raw;
    EXPECT_EQ(reply.header("Location"), "/summary.html");
}

// A restarted installer's interface admits the browser by what its settings carry, whatever the
// environment holds; each way in is recorded as the login a next restart hands over.
TEST_F(WebInterfaceTest, SecretAndAgreedSessionComeFromTheSettingsAndEachLoginIsRecorded) {
    constexpr const char* kAgreed = "abcdefghijklmnopqrstuvwx";
    constexpr const char* kOwnSecret = "tsrqponmlkjihgfedcba";
    setEnv("WEB_SECRET", kSecret);
    setEnv("ZO_WEB_UI_SESSION_ID", "xwvutsrqponmlkjihgfedcba");
    auto loop = std::make_unique<CommandLoopThread>(
        std::make_unique<WebCommandLoop>(Options(), TransportTiming{1800, 20ms}));
    LoginRecord logins;
    WebInterfaceSettings settings = loopbackSettings();
    settings.secret = kOwnSecret;
    settings.presetSessionId = kAgreed;
    settings.logins = &logins;
    auto web = std::make_unique<WebInterface>(settings);
    const testsupport::HttpTarget target{"127.0.0.1", web->port(), false};
    const auto showsLogin = [](const testsupport::HttpReply& reply) {
        return reply.statusLine == "HTTP/1.1 200 OK" && reply.body.find("name=\"login\"") != std::string::npos;
    };

    testsupport::Browser byEnvironment(target);
    byEnvironment.setSessionId(getEnv("ZO_WEB_UI_SESSION_ID"));
    EXPECT_TRUE(showsLogin(byEnvironment.get("/"))) << "the environment's session is no agreed one";
    EXPECT_TRUE(showsLogin(testsupport::Browser(target).get(std::string("/?secret=") + kSecret)))
        << "the environment's secret is no secret";
    EXPECT_EQ(logins.sessionId(), "");

    testsupport::Browser restarted(target);
    restarted.setSessionId(kAgreed);
    EXPECT_EQ(restarted.get("/").statusLine, "HTTP/1.1 303 See Other");
    EXPECT_EQ(logins.sessionId(), restarted.sessionId());
    testsupport::Browser admitted(target);
    EXPECT_EQ(admitted.get(std::string("/?secret=") + kOwnSecret).statusLine, "HTTP/1.1 303 See Other");
    EXPECT_NE(admitted.sessionId(), restarted.sessionId());
    EXPECT_EQ(logins.sessionId(), admitted.sessionId());
    loop.reset();  // while the server still lets the exit through
    web.reset();
    setEnv("WEB_SECRET", "");
    setEnv("ZO_WEB_UI_SESSION_ID", "");
}

TEST_F(WebInterfaceTest, PortThatCannotBeOpenedEndsTheProcessWithItsReason) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    WebInterfaceSettings settings = loopbackSettings();
    settings.port = taken.local_endpoint().port();
    testing::internal::CaptureStderr();
    try {
        WebInterface web(settings);
        ADD_FAILURE() << "the server opened a port in use";
    } catch (const driver::SystemExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot open port " + std::to_string(settings.port) + "\n");
}

}  // namespace
