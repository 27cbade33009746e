// The web interface as an administrator starts it: the installer program run on an emulated
// machine in the web mode or the service mode, on its port 8447 (these tests hold the port's
// resource lock), reached by a real HTTP(S) client on loopback. Each test stops what it started.
#include <gtest/gtest.h>

#include <signal.h>
#include <tinyxml.h>
#include <boost/asio.hpp>
#include <boost/process.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/http_client.h"
#include "tests/support/machine_accounts.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/sample_source.h"

namespace fs = std::filesystem;
namespace bp = boost::process;
using testsupport::Browser;
using testsupport::HttpReply;
using testsupport::HttpTarget;
using testsupport::readFile;
using testsupport::sessionCookieOf;

namespace {

using namespace std::chrono_literals;

constexpr unsigned short kPort = 8447;
constexpr const char* kAdminPassword = "Adm1n-Pass";

// Whether something listens on `port` of either loopback address.
bool listening(unsigned short port) {
    boost::asio::io_context io;
    boost::system::error_code failure;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, failure);
    return !failure;
}

// The id of the process that listens on `port` and runs on the machine `root` (its environment
// names it), so that nothing else is ever touched; nothing when there is none.
std::optional<int> listenerOn(unsigned short port, const fs::path& root) {
    std::vector<std::string> inodes;
    char portText[8];
    std::snprintf(portText, sizeof portText, ":%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream lines(table);
        std::string line;
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == portText)
                inodes.push_back("socket:[" + inode + "]");
        }
    }
    const std::string machine = "ZOLVANE_MACHINE_ROOT=" + root.string();
    std::error_code ignored;
    for (const auto& process : fs::directory_iterator("/proc", ignored)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environment = readFile(process.path() / "environ");
        if (environment.find(machine + '\0') == std::string::npos) continue;
        for (const auto& descriptor : fs::directory_iterator(process.path() / "fd", ignored)) {
            const std::string target = fs::read_symlink(descriptor.path(), ignored).string();
            for (const std::string& inode : inodes)
                if (target == inode) return std::stoi(pid);
        }
    }
    return std::nullopt;
}

// Whether something accepts connections on kPort at the loopback `address`.
bool reachable(const std::string& address) {
    boost::asio::io_context io;
    boost::system::error_code failure;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address(address), kPort}, failure);
    return !failure;
}

// The SHA-256 fingerprint of the certificate in the PEM file, as the openssl command prints it.
std::string sha256Fingerprint(const fs::path& pem) {
    bp::ipstream output;
    bp::child openssl(bp::search_path("openssl"), bp::args({"x509", "-in", pem.string(), "-noout", "-fingerprint",
                                                            "-sha256"}),
                      bp::std_out > output, bp::std_err > bp::null, bp::std_in < bp::null);
    std::string line;
    std::getline(output, line);
    openssl.wait();
    return line.substr(line.find('=') + 1);
}

bool showsLoginForm(const HttpReply& reply) {
    return reply.statusLine == "HTTP/1.1 200 OK" && reply.body.find("name=\"login\"") != std::string::npos;
}

class WebUiModeTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        ASSERT_FALSE(listening(kPort)) << "port " << kPort << " is in use: another program holds it";
        work_ = root_.string() + "-work";
        fs::create_directories(work_);
        testsupport::machineAccount({"passwd", "Administrator"}, std::string(kAdminPassword) + "\n");
    }

    void TearDown() override {
        stopProgram();
        // A web interface the service mode started is this test's too.
        if (std::optional<int> listener = listenerOn(kPort, root_)) {
            ::kill(*listener, SIGTERM);
            EXPECT_TRUE(testsupport::eventually([] { return !listening(kPort); }));
        }
        std::error_code ignored;
        fs::remove_all(work_, ignored);
        MachineRootFixture::TearDown();
    }

    fs::path logFile() const { return host("C:\\VondrelisInstaller\\zolvane3.log"); }

    // Starts the program with `words` on `source` (the sample update source by default): the web
    // mode reads the catalogue at once, and no test reaches beyond loopback.
    void startProgram(std::vector<std::string> words, const std::string& source = kSampleSource.string() + "/") {
        fs::remove(work_ / "out");
        fs::remove(work_ / "err");
        words.insert(words.end(), {"--source", source});
        program_.emplace(ZOLVANE_BIN_DIR "/vondrelis_installer", bp::args(words),
                         bp::std_out > (work_ / "out").string(), bp::std_err > (work_ / "err").string(),
                         bp::std_in < bp::null);
    }
    std::string printed() const { return readFile(work_ / "out"); }
    std::string errors() const { return readFile(work_ / "err"); }

    // Waits until the program has ended; its exit code.
    int programEnd() {
        program_->wait();
        return program_->exit_code();
    }
    void stopProgram() {
        if (!program_) return;
        std::error_code ignored;
        if (program_->running(ignored)) program_->terminate(ignored);
        program_->wait(ignored);
        program_.reset();
    }

    // Waits for the address the started web interface announces (or for the program's end).
    bool announced(const std::string& text) {
        return testsupport::eventually([&] { return printed().find(text) != std::string::npos || !program_->running(); },
                                       60s) &&
               printed().find(text) != std::string::npos;
    }

    fs::path work_;
    std::optional<bp::child> program_;
};

TEST_F(WebUiModeTest, WebInterfaceAnnouncesItselfAndABrowserLogsInToTheCurrentPage) {
    startProgram({"--web-interface", "--without-ssl", "--disable-browser", "--debug"});
    ASSERT_TRUE(announced("http://localhost:8447/")) << printed() << errors();
    EXPECT_NE(printed().find("Web interface is now started."), std::string::npos);
    // In clear, the password stays on this machine.
    EXPECT_FALSE(reachable("::1")) << "plain HTTP listens on 127.0.0.1 alone";

    Browser stranger(HttpTarget{"127.0.0.1", kPort, false});
    EXPECT_TRUE(showsLoginForm(stranger.get("/")));
    stranger.post("/", "login_locale=en_US&login=Administrator&password=Wrong-Pass-7");
    Browser browser(HttpTarget{"127.0.0.1", kPort, false});
    const HttpReply form = browser.get("/");
    EXPECT_NE(form.body.find("name=\"login\" value=\"Administrator\""), std::string::npos) << form.raw;
    const std::string before = browser.sessionId();
    const HttpReply login =
        browser.post("/", "login_locale=en_US&login=Administrator&password=" + std::string(kAdminPassword));
    EXPECT_NE(login.body.find("URL=/summary.html"), std::string::npos) << login.raw;
    EXPECT_NE(browser.sessionId(), before);
    const HttpReply current = browser.get("/");
    EXPECT_EQ(current.statusLine, "HTTP/1.1 303 See Other") << current.raw;
    EXPECT_EQ(current.header("Location"), "/summary.html");

    stopProgram();
    const std::string log = readFile(logFile());
    EXPECT_NE(log.find("DEBUG: web_ui: command arrives:"), std::string::npos);
    for (const std::string& secret :
         {std::string(kAdminPassword), std::string("Wrong-Pass-7"), stranger.sessionId(), before, browser.sessionId()})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// How many times `text` holds `part`.
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// `browser`'s GET of `path`; nothing while no server answers (between two programs).
std::optional<HttpReply> tryGet(Browser& browser, const std::string& path) {
    try {
        return browser.get(path);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

TEST_F(WebUiModeTest, RestartIntoTheNewerInstallerTakesTheBrowsersSessionOnce) {
    const fs::path source = testsupport::copySampleRequiringNewerInstaller(work_ / "newer-source");
    startProgram({"--web-interface", "--without-ssl", "--disable-browser", "--debug"}, source.string() + "/");
    ASSERT_TRUE(announced("http://localhost:8447/")) << printed() << errors();
    const HttpTarget target{"127.0.0.1", kPort, false};
    Browser browser(target);
    browser.get("/");
    const HttpReply login =
        browser.post("/", "login_locale=en_US&login=Administrator&password=" + std::string(kAdminPassword));
    ASSERT_NE(login.body.find("URL=/summary.html"), std::string::npos) << login.raw;
    const std::string firstSession = browser.sessionId();

    // The summary page asks for the releases naming the session: the newer installer is
    // downloaded meanwhile, then the page tells of the update and the program restarts into it.
    // The browser waits until then, so that its next request is the successor's first.
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            const std::optional<HttpReply> summary = tryGet(browser, "/summary.html");
            return !summary || summary->body.find("Quorl Installer was updated.") != std::string::npos;
        },
        60s))
        << printed() << errors();
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            return (occurrences(printed(), "Web interface is now started.") == 2 && listening(kPort)) ||
                   !program_->running();
        },
        60s))
        << printed() << errors();
    EXPECT_NE(readFile(logFile()).find("Doing restart of Quorl Installer..."), std::string::npos);
    const std::optional<int> successor = listenerOn(kPort, root_);
    ASSERT_TRUE(successor);
    EXPECT_NE(*successor, program_->id()) << "the newer installer serves the pages";

    // The successor takes the browser's session once, with a new cookie.
    Browser stale(target);
    stale.setSessionId(firstSession);
    const HttpReply adopted = browser.get("/");
    EXPECT_EQ(adopted.statusLine, "HTTP/1.1 303 See Other") << adopted.raw;
    ASSERT_TRUE(sessionCookieOf(adopted)) << adopted.raw;
    EXPECT_NE(browser.sessionId(), firstSession);
    EXPECT_TRUE(showsLoginForm(stale.get("/"))) << "the handed-over session is taken once";
    const HttpReply summary = browser.get("/summary.html");
    EXPECT_EQ(summary.statusLine, "HTTP/1.1 200 OK") << summary.raw;
    EXPECT_NE(summary.body.find("Quorl"), std::string::npos) << summary.body;
    const std::string log = readFile(logFile());
    EXPECT_EQ(log.find(firstSession), std::string::npos) << "the session id never reaches the log";
}

TEST_F(WebUiModeTest, ByDefaultTheInterfaceIsServedOverHttpsWithItsOwnCertificateAndItsFingerprint) {
    startProgram({"--web-interface", "--disable-browser"});
    ASSERT_TRUE(announced("https://localhost:8447/")) << printed() << errors();
    const fs::path pem = host("C:\\VondrelisInstaller\\zolvane.pem");
    ASSERT_TRUE(fs::exists(pem));
    EXPECT_NE(printed().find("Certificate fingerprint (SHA-256): " + sha256Fingerprint(pem) + "\n"), std::string::npos)
        << printed();
    EXPECT_TRUE(reachable("::1")) << "over TLS every address is served";
    Browser browser(HttpTarget{"127.0.0.1", kPort, true});
    const HttpReply reply = browser.get("/");
    EXPECT_TRUE(showsLoginForm(reply)) << reply.raw;
    EXPECT_TRUE(std::regex_match(reply.header("Set-Cookie").value_or(""),
                                 std::regex("sessionID=[a-z]{24}; secure; HttpOnly; SameSite=Lax")))
        << reply.raw;
}

TEST_F(WebUiModeTest, WithXmlOutputOnlyTheStatusDocumentIsPrinted) {
    startProgram({"--web-interface", "--without-ssl", "--disable-browser", "--enable-xml-output"});
    ASSERT_TRUE(testsupport::eventually([&] { return printed().find("status=") != std::string::npos; }, 60s))
        << printed() << errors();
    Browser browser(HttpTarget{"127.0.0.1", kPort, false});
    EXPECT_TRUE(showsLoginForm(browser.get("/")));
    stopProgram();
    TiXmlDocument document;
    document.Parse(printed().c_str());
    ASSERT_FALSE(document.Error()) << printed();
    EXPECT_STREQ(document.RootElement()->Attribute("status"), "ok");
    EXPECT_EQ(printed().find("localhost"), std::string::npos) << printed();
}

TEST_F(WebUiModeTest, TakenPortEndsTheWebInterfaceWithItsReason) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, boost::asio::ip::tcp::v6());
    taken.set_option(boost::asio::ip::v6_only(false));
    taken.set_option(boost::asio::socket_base::reuse_address(true));  // past connections may linger
    taken.bind({boost::asio::ip::tcp::v6(), kPort});
    taken.listen();
    startProgram({"--web-interface", "--with-ssl", "--disable-browser"});
    EXPECT_EQ(programEnd(), 1);
    EXPECT_NE(errors().find("cannot open port 8447"), std::string::npos) << errors();
    EXPECT_EQ(printed().find("packages"), std::string::npos) << "no advice about packages\n" << printed();
}

TEST_F(WebUiModeTest, ServiceModeWithItsPortTakenSaysOnlyThat) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, boost::asio::ip::tcp::v6());
    taken.set_option(boost::asio::ip::v6_only(false));
    taken.set_option(boost::asio::socket_base::reuse_address(true));
    taken.bind({boost::asio::ip::tcp::v6(), kPort});
    taken.listen();
    startProgram({"--service-mode"});
    EXPECT_EQ(programEnd(), 1);
    const std::string text = printed();
    EXPECT_NE(text.find("The web interface did not start: cannot open port 8447\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("packages"), std::string::npos) << text;
}

TEST_F(WebUiModeTest, ServiceModeStartsTheInterfaceWithAOneTimeSecret) {
    startProgram({"--service-mode"});
    EXPECT_EQ(programEnd(), 0) << printed() << errors();
    std::smatch secret;
    const std::string text = printed();
    ASSERT_TRUE(std::regex_search(text, secret, std::regex("Quorl Installer daemon launched.\nSecret: ([a-z]{20})$")))
        << text;
    ASSERT_TRUE(testsupport::eventually([] { return listening(kPort); }, 60s));

    const HttpTarget target{"127.0.0.1", kPort, true};
    Browser wrong(target);
    EXPECT_TRUE(showsLoginForm(wrong.get("/?secret=" + std::string(20, 'a'))));
    Browser first(target);
    const HttpReply admitted = first.get("/?secret=" + secret[1].str());
    EXPECT_EQ(admitted.statusLine, "HTTP/1.1 303 See Other") << admitted.raw;
    EXPECT_NE(admitted.header("Set-Cookie").value_or("").find("; secure; HttpOnly"), std::string::npos);
    EXPECT_EQ(first.get("/").statusLine, "HTTP/1.1 303 See Other");
    Browser again(target);
    EXPECT_TRUE(showsLoginForm(again.get("/?secret=" + secret[1].str())));
}

}  // namespace
