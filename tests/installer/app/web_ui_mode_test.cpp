// The web interface as an administrator starts it: the installer program run on an emulated
// machine in the web mode or the service mode, on its port 8447 (these tests hold the port's
// resource lock), reached by a real HTTP(S) client on loopback. Each test stops what it started.
#include <gtest/gtest.h>

#include <signal.h>
#include <tinyxml.h>
#include <boost/asio.hpp>
#include <boost/process.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/http_client.h"
#include "tests/support/kill_points.h"
#include "tests/support/killed_sequences.h"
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

// The sockets that listen on `port`, as the descriptors that hold them name them. Read from the
// kernel's tables: no connection is made to find them.
std::vector<std::string> listeningSockets(unsigned short port) {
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
    return inodes;
}

// The ids of the processes that listen on `port`.
std::vector<int> listenersOn(unsigned short port) {
    const std::vector<std::string> inodes = listeningSockets(port);
    std::vector<int> listeners;
    if (inodes.empty()) return listeners;
    std::error_code ignored;
    for (const auto& process : fs::directory_iterator("/proc", ignored)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        bool listens = false;
        for (const auto& descriptor : fs::directory_iterator(process.path() / "fd", ignored)) {
            const std::string target = fs::read_symlink(descriptor.path(), ignored).string();
            for (const std::string& inode : inodes) listens = listens || target == inode;
        }
        if (listens) listeners.push_back(std::stoi(pid));
    }
    return listeners;
}

// The id of the process that listens on `port` and runs on the machine `root` (its environment
// names it), so that nothing else is ever touched; nothing when there is none.
std::optional<int> listenerOn(unsigned short port, const fs::path& root) {
    const std::string machine = "ZOLVANE_MACHINE_ROOT=" + root.string();
    for (int pid : listenersOn(port))
        if (readFile("/proc/" + std::to_string(pid) + "/environ").find(machine + '\0') != std::string::npos) return pid;
    return std::nullopt;
}

// The processes that listen on `port`, each by its id and command line, for a failure message.
std::string listenersShown(unsigned short port) {
    std::string shown;
    for (int pid : listenersOn(port)) {
        std::string commandLine = readFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        shown += "\n  process " + std::to_string(pid) + ": " + commandLine;
    }
    return shown;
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
        // The port's lock keeps the other tests off it; a program of an earlier test may still be
        // on its way out.
        ASSERT_TRUE(testsupport::eventually([] { return listeningSockets(kPort).empty(); }))
            << "port " << kPort << " is in use: another program holds it" << listenersShown(kPort);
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

// ---- The web mode killed inside its packages' sequences: kill -9 at a few moments of an
// installation, an upgrade and a removal made through the pages; after each the next removal
// leaves nothing of Quorl, and afterwards Quorl installs again -------------------------------------

// The moments of each run killed: each face's campaign stays a handful of runs.
constexpr std::size_t kMomentsPerRun = 4;

// The form's request token on `page`.
std::string requestTokenOf(const std::string& page) {
    std::smatch token;
    return std::regex_search(page, token, std::regex("name=\"csrf_token\" value=\"([^\"]*)\"")) ? token[1].str() : "";
}

// One change as the pages make it: the page it starts at and the form each page is answered
// with (the request token added).
struct PagesChange {
    std::string start;
    std::string productSelection;    // the product selection page's form
    std::string componentSelection;  // a components page's form
};

// Takes `browser` from `change.start` through the pages that follow (a caution shown again,
// the settings, the components) to the progress page and polls the job's progress until it
// ends. Raises std::runtime_error as soon as the program is gone; false when a page leads
// elsewhere.
bool makeChange(Browser& browser, const PagesChange& change) {
    std::string path = change.start;
    HttpReply reply = browser.get(path);
    for (int step = 0; step < 12 && path != "/install_progress.html"; ++step) {
        if (const std::optional<std::string> location = reply.header("Location")) {
            path = *location;
            reply = browser.get(path);
            continue;
        }
        const std::string token = "csrf_token=" + requestTokenOf(reply.body) + "&";
        if (path == "/iup.html")
            reply = browser.post(path, token + change.productSelection);
        else if (path == "/cp.html")
            reply = browser.post(path, token +
                                           "product_list=panel&panel_parameters=admin_password&"
                                           "panel_admin_password=pass-Word-1");
        else if (path.find("_components.html") != std::string::npos)
            reply = browser.post(path, token + change.componentSelection);
        else
            return false;
    }
    if (path != "/install_progress.html") return false;
    for (;;) {
        const std::string progress = browser.get("/percentage.html").body;
        if (progress.find("\"status\": \"completed\"") != std::string::npos ||
            progress.find("\"status\": \"failed\"") != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms);
    }
}

// The moments of `calls` (as KilledWebUiModeTest counts them) to kill the web mode at: where a
// package's directory is made or removed (inside it) and where the list of packages under way
// drops its last entry (a package done, the next one not begun), or every one when there are
// none of those (an upgrade), at most kMomentsPerRun spread over the run.
std::vector<std::size_t> momentsToKill(const std::vector<std::string>& calls) {
    std::vector<std::size_t> chosen;
    for (std::size_t moment = 1; moment <= calls.size(); ++moment)
        if (calls[moment - 1].find("packages-under-way") != std::string::npos ||
            calls[moment - 1].find("dir(") != std::string::npos)
            chosen.push_back(moment);
    if (chosen.empty())
        for (std::size_t moment = 1; moment <= calls.size(); ++moment) chosen.push_back(moment);
    if (chosen.size() <= kMomentsPerRun) return chosen;
    std::vector<std::size_t> spread;
    for (std::size_t at = 0; at < kMomentsPerRun; ++at)
        spread.push_back(chosen[at * (chosen.size() - 1) / (kMomentsPerRun - 1)]);
    return spread;
}

class KilledWebUiModeTest : public WebUiModeTest {
protected:
    void SetUp() override {
        WebUiModeTest::SetUp();
        if (!killpoints::available(work_ / "strace")) GTEST_SKIP() << "strace cannot trace a child here";
        ASSERT_EQ(0, runInstaller({"--disable-feedback"}));
    }

    // The installer run to its end without a terminal, its exit code.
    int runInstaller(std::vector<std::string> words) {
        words.insert(words.end(), {"--source", kSampleSource.string() + "/"});
        bp::child child(ZOLVANE_BIN_DIR "/vondrelis_installer", bp::args(words), bp::std_out > bp::null,
                        bp::std_err > bp::null, bp::std_in < bp::null, bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
        child.wait();
        return child.exit_code();
    }
    void installEverything() {
        ASSERT_EQ(0, runInstaller({"--select-release-id", "quorl-17.5", "--install-everything", "--set-option",
                                   "admin_password=pass-Word-1"}));
    }

    std::string machineTool(const std::vector<std::string>& words) {
        bp::ipstream out;
        bp::child tool(ZOLVANE_BIN_DIR "/zolvane-machine", bp::args(words), bp::std_out > out, bp::std_err > bp::null,
                       bp::std_in < bp::null);
        const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        tool.wait();
        return text;
    }

    std::string leftOfQuorl() {
        return testsupport::leftOfQuorl([&](const std::vector<std::string>& words) { return machineTool(words); },
                                        host("C:\\Program Files\\Quorl"));
    }

    // The web mode as killpoints runs it: started by its command line, `change` made through
    // its pages by a browser logged in as the administrator, then stopped as a service manager
    // stops it (SIGTERM), unless it was killed first. The calls counted are those of every
    // thread that name the list of packages under way (its last entry dropped), the directories
    // of the panel and of web hosting (made or removed inside their packages) and the panel's
    // package as the Windows Installer takes it in (inside an upgrade's transaction): only the
    // job makes them, on a thread of its own (strace counts the calls of each thread apart; it
    // matches the first name of a rename only).
    killpoints::Run webMode(const PagesChange& change) {
        const std::string home = host("C:\\VondrelisInstaller").string();
        return killpoints::Run{
            ZOLVANE_BIN_DIR "/vondrelis_installer",
            {"--web-interface", "--without-ssl", "--disable-browser", "--source", kSampleSource.string() + "/"},
            {},
            work_ / "killed",
            {"-f", "-P", home + "/packages-under-way.txt", "-P", host("C:\\Program Files\\Quorl").string(), "-P",
             host("C:\\Program Files\\Quorl").string() + " Web", "-P",
             (root_ / "msi" / "packages" / "{5A1E0C2D-7B1F-4C43-9E61-17050000C0DE}.msi.new").string()},
            [this, change](const std::vector<std::string>& commandLine) {
                bp::child traced(commandLine.front(),
                                 bp::args(std::vector<std::string>(commandLine.begin() + 1, commandLine.end())),
                                 bp::std_out > (work_ / "web-out").string(), bp::std_err > (work_ / "web-err").string(),
                                 bp::std_in < bp::null, bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
                try {
                    if (testsupport::eventually([&] { return listening(kPort) || !traced.running(); }, 60s) &&
                        traced.running()) {
                        Browser browser(HttpTarget{"127.0.0.1", kPort, false});
                        browser.get("/");
                        browser.post("/",
                                     "login_locale=en_US&login=Administrator&password=" + std::string(kAdminPassword));
                        EXPECT_TRUE(makeChange(browser, change)) << readFile(work_ / "web-out");
                    }
                } catch (const std::runtime_error&) {
                    // The program is gone: killed, as the run wanted.
                }
                if (traced.running())
                    if (const std::optional<int> program = listenerOn(kPort, root_)) ::kill(*program, SIGTERM);
                traced.wait();
                return traced.native_exit_code();
            }};
    }

    // Kills the web mode at a few moments inside the packages' sequences of `change`, each
    // from the machine as it is now; after each, the next removal leaves nothing of Quorl. Then
    // Quorl installs again.
    void killAtSequenceMoments(const PagesChange& change) {
        const testsupport::KeptMachine base(root_, work_ / "base");
        const killpoints::Run killed = webMode(change);
        const std::vector<std::string> calls = killpoints::momentsOf(killed);
        const std::vector<std::size_t> moments = momentsToKill(calls);
        ASSERT_FALSE(moments.empty()) << "the run recorded no package under way";
        for (const std::size_t moment : moments) {
            SCOPED_TRACE("killed at " + calls[moment - 1]);
            ASSERT_TRUE(killpoints::runKilledAt(killed, calls, moment, [&] { base.restore(); }));
            ASSERT_TRUE(testsupport::eventually([] { return !listening(kPort); }));
            const int removed = runInstaller({"--remove-everything"});
            EXPECT_EQ("", leftOfQuorl()) << "removal ended with " << removed << "\n" << readFile(logFile());
        }
        installEverything();
        EXPECT_EQ("17.5-1\n",
                  machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", "quorl-web"}));
    }
};

TEST_F(KilledWebUiModeTest, AnInstallationKilledInsideItsPackagesIsTakenAwayByTheNextRemoval) {
    killAtSequenceMoments({"/iup.html", "selected_products=panel&rel_panel=quorl-17.5&itypes_panel=Typical", ""});
}

// From the panel and web hosting of 17.5, which 17.6 has too.
TEST_F(KilledWebUiModeTest, AnUpgradeKilledInsideItsPackagesIsTakenAwayByTheNextRemoval) {
    ASSERT_EQ(0, runInstaller({"--select-release-id", "quorl-17.5", "--install-component", "core",
                               "--install-component", "web", "--set-option", "admin_password=pass-Word-1"}));
    killAtSequenceMoments({"/iup.html", "selected_products=panel&rel_panel=quorl-17.6", ""});
}

TEST_F(KilledWebUiModeTest, ARemovalKilledInsideItsPackagesIsFinishedByTheNextOne) {
    installEverything();
    killAtSequenceMoments({"/update_components.html", "",
                           "product_list=panel&panel_components=web+mail&panel_web=remove&panel_mail=remove"});
}

}  // namespace
