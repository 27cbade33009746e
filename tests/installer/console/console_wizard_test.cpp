// The console wizard as an administrator meets it: the installer program on a pseudo-terminal
// (80x24) of a fresh machine with the sample update source, each page read up to a deadline and
// answered; and on input that is no terminal (/dev/null, a pipe that ends).
#include "installer/console/console_wizard.h"

#include <gtest/gtest.h>

#include <boost/process.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "system/registry.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_servers.h"

namespace fs = std::filesystem;
namespace bp = boost::process;

namespace {

using testsupport::PtySession;
using testsupport::readFile;

const std::string kWelcome = "Welcome to the Quorl Installation and Update Wizard";
const std::string kWelcomePrompt = "Select an action [N]: ";
const std::string kSourceTitle = "Source of Updates";
const std::string kSourcePrompt = "Select an action and press ENTER [N]: ";
const std::string kProxyTitle = "Proxy Server Settings";
const std::string kProxyPrompt = "Select the required action [N]: ";
const std::string kReleasesTitle = "Select a Product Version";
const std::string kPressEnter = "Press ENTER to continue...";
const std::string kListedOnly = "Please choose one of the listed options.";
const std::string kInvalid = "Invalid input, please try again. ";
const std::string kInputClosed =
    "ERROR: The input stream was closed: the installation cannot continue without the user's answers.";
const std::string kNotInThisBuild = "are not in this build of the installer";

// One exchange: wait for the screen to show `shown`, then type `typed`.
struct Exchange {
    std::string shown;
    std::string typed;
};

class ConsoleWizardTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        work_ = root_.string() + "-work";
        fs::create_directories(work_);
        sample_ = kSampleSource.string() + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
        MachineRootFixture::TearDown();
    }

    static std::string program() { return ZOLVANE_BIN_DIR "/vondrelis_installer"; }

    std::unique_ptr<PtySession> start(const std::vector<std::string>& words,
                                      const PtySession::Variables& variables = {}) {
        PtySession::Variables all = {{"ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR}};
        all.insert(all.end(), variables.begin(), variables.end());
        return std::make_unique<PtySession>(program(), words, all);
    }

    // Answers each exchange in order; false as soon as one is not shown.
    static bool drive(PtySession& session, const std::vector<Exchange>& exchanges) {
        for (const Exchange& exchange : exchanges)
            if (!session.answer(exchange.shown, exchange.typed)) return false;
        return true;
    }

    // The administrator's answer on error reports, given before the run.
    void decideFeedback() {
        ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback", L"false"),
                  ERROR_SUCCESS);
    }

    std::string logText() const { return readFile(host("C:\\VondrelisInstaller\\zolvane3.log")); }

    // The program with `input` on a pipe that then ends (or /dev/null), its output in a file.
    struct PipedRun {
        int code;
        std::string printed;
    };
    PipedRun runPiped(const std::vector<std::string>& words, const std::string* input) {
        const fs::path out = work_ / "piped.out";
        fs::remove(out);
        int code = -1;
        if (input) {
            bp::opstream in;
            bp::child child(program(), bp::args(words), bp::std_out > out.string(), bp::std_err > bp::null,
                            bp::std_in < in, bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
            in << *input;
            in.flush();
            in.pipe().close();
            child.wait();
            code = child.exit_code();
        } else {
            bp::child child(program(), bp::args(words), bp::std_out > out.string(), bp::std_err > bp::null,
                            bp::std_in < bp::null, bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
            child.wait();
            code = child.exit_code();
        }
        return {code, readFile(out)};
    }

    fs::path work_;
    std::string sample_;
};

// ---- The screen: title, rule, clearing ----

TEST_F(ConsoleWizardTest, TheWelcomePageIsClearedOnATerminalAndLinedOtherwise) {
    decideFeedback();
    const std::string rule = kWelcome + "\n" + std::string(79, '=') + "\n\n";
    const std::string lined = "\n\n\n\n\n" + rule;
    {
        auto session = start({"--source", sample_});
        ASSERT_TRUE(session->waitFor(kWelcomePrompt));
        EXPECT_NE(session->screen().find("\x1b[2J"), std::string::npos) << session->screen();
        EXPECT_NE(session->screen().find(rule), std::string::npos) << session->screen();
        EXPECT_EQ(session->screen().find(lined), std::string::npos) << session->screen();
        session->type("Q\r");
        EXPECT_EQ(0, session->exitCode());
    }
    // Where the screen is not cleared: five line feeds per title, no escape sequence.
    testsupport::writeFile(host("C:\\.zolvanerc"), "");
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string rc;
    } unclearedWays[] = {
        {"--no-clear", {"--no-clear"}, ""},
        {"CLEAR_SCREEN=no", {}, "CLEAR_SCREEN = no\n"},
    };
    for (const auto& way : unclearedWays) {
        testsupport::writeFile(host("C:\\.zolvanerc"), way.rc);
        std::vector<std::string> words = {"--source", sample_};
        words.insert(words.end(), way.words.begin(), way.words.end());
        auto session = start(words);
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "Q\r"}})) << way.name;
        EXPECT_EQ(0, session->exitCode()) << way.name;
        EXPECT_EQ(session->screen().find('\x1b'), std::string::npos) << way.name << session->screen();
        EXPECT_EQ(session->screen().find(lined), 0u) << way.name << session->screen();
        EXPECT_NE(session->screen().find("\n\n\n\n\n" + kSourceTitle), std::string::npos) << way.name;
    }
    testsupport::writeFile(host("C:\\.zolvanerc"), "");
    const std::string quit = "Q\n";
    const PipedRun piped = runPiped({"--source", sample_}, &quit);
    EXPECT_EQ(0, piped.code) << piped.printed;
    EXPECT_EQ(piped.printed.find(lined + "This wizard helps you"), 0u) << piped.printed;
    EXPECT_EQ(piped.printed.find('\x1b'), std::string::npos) << piped.printed;
}

// ---- Going back and forth ----

TEST_F(ConsoleWizardTest, PagesGoOnBackAndQuitAndKeepTheirValues) {
    decideFeedback();
    const struct {
        const char* name;
        std::vector<Exchange> exchanges;
        std::string last;       // shown at the end
        std::string neverShown;  // empty: nothing
    } cases[] = {
        {"Q on the welcome page", {{kWelcomePrompt, "Q\r"}}, "", ""},
        {"P on the welcome page",
         {{kWelcomePrompt, "P\r"}, {kListedOnly + "\n" + kPressEnter, "\r"}, {kWelcome, ""}, {kWelcomePrompt, "q\r"}},
         "",
         ""},
        {"N and P through the pages of a local source",
         {{kWelcomePrompt, "\r"},
          {kSourcePrompt, "N\r"},
          {kReleasesTitle, ""},
          {"Select an action [N]: ", "P\r"},
          {kSourcePrompt, "P\r"},
          {kWelcomePrompt, "N\r"},
          {kSourcePrompt, "Q\r"}},
         "",
         kProxyTitle},
        {"a source chosen survives P then N",
         {{kWelcomePrompt, "N\r"},
          {kSourcePrompt, "S\r"},
          {"(3) Another server: ", "3\r"},
          {"where .inf file resides: ", "http://127.0.0.1:9/\r"},
          {" Product packages source: Another server", ""},
          {kSourcePrompt, "P\r"},
          {kWelcomePrompt, "N\r"},
          {" Product packages source: Another server", ""},
          {kSourcePrompt, "Q\r"}},
         "",
         ""},
    };
    for (const auto& c : cases) {
        auto session = start({"--source", sample_});
        EXPECT_TRUE(drive(*session, c.exchanges)) << c.name;
        EXPECT_EQ(0, session->exitCode()) << c.name;
        // The quit's report is an empty line.
        EXPECT_EQ(session->screen().substr(session->screen().size() - 2), "\n\n") << c.name;
        if (!c.neverShown.empty()) {
            EXPECT_EQ(session->screen().find(c.neverShown), std::string::npos) << c.name << session->screen();
        }
    }
}

// ---- The source page ----

TEST_F(ConsoleWizardTest, TheSourcePageShowsWhatWasChosen) {
    decideFeedback();
    const std::string target = "Directory for downloaded files: ";
    const struct {
        const char* name;
        std::vector<Exchange> exchanges;
        std::string shown;
    } cases[] = {
        {"S 2", {{"(3) Another server: ", "2\r"}}, " Product packages source: Official Quorl update server\n"},
        {"S 3 and Enter",
         {{"(3) Another server: ", "3\r"}, {"where .inf file resides: ", "\r"}},
         " System packages source: Official Quorl update server\n"},
        {"S N", {{"(3) Another server: ", "N\r"}, {kListedOnly + "\n", "2\r"}}, "Official Quorl update server"},
        {"S 1 with a missing path",
         {{"(3) Another server: ", "1\r"},
          {"to the .inf3 file", "/nonexistent/source/\r"},
          {"The specified file or directory does not exist.", ""},
          {"to the .inf3 file", sample_ + "\r"}},
         " Product packages source: Local medium\n"},
    };
    for (const auto& c : cases) {
        auto session = start({"--source", sample_});
        ASSERT_TRUE(session->answer(kWelcomePrompt, "N\r"));
        ASSERT_TRUE(session->waitFor(kSourcePrompt));
        EXPECT_NE(session->shown().find(" Product packages source: Local medium\n"), std::string::npos);
        EXPECT_EQ(session->shown().find(target), std::string::npos) << session->shown();
        session->mark();
        session->type("S\r");
        EXPECT_TRUE(drive(*session, c.exchanges)) << c.name;
        session->mark();
        ASSERT_TRUE(session->waitFor(kSourcePrompt)) << c.name;
        EXPECT_NE(session->shown().find(c.shown), std::string::npos) << c.name << session->shown();
        // A local medium has no directory for downloads.
        const bool local = c.shown.find("Local medium") != std::string::npos;
        EXPECT_EQ(local, session->shown().find(target) == std::string::npos) << c.name << session->shown();
        session->type("Q\r");
        EXPECT_EQ(0, session->exitCode()) << c.name;
    }
}

// The source page's answer is taken again only when it changed; the releases page, left before
// its choice was made, reads the catalogue of the current source on every arrival.
TEST_F(ConsoleWizardTest, AChangedTargetReadsTheCatalogueAgain) {
    decideFeedback();
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    const auto sourcesTaken = [&] {
        const std::string log = logText();
        int lines = 0;
        for (std::size_t at = log.find("Sources page: source="); at != std::string::npos;
             at = log.find("Sources page: source=", at + 1))
            ++lines;
        return lines;
    };
    auto session = start({"--source", http.url()});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {kProxyPrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor("Select an action [N]: "));
    const int oneReading = http.requestCount("/products.inf3");
    ASSERT_GT(oneReading, 0);
    ASSERT_TRUE(drive(*session, {{"Select an action [N]: ", "P\r"},
                                 {kProxyPrompt, "P\r"},
                                 {kSourcePrompt, "N\r"},
                                 {kProxyPrompt, "N\r"},
                                 {"Select an action [N]: ", "P\r"}}));
    EXPECT_EQ(2 * oneReading, http.requestCount("/products.inf3"));
    // Unchanged, the source page's answer was taken once.
    EXPECT_EQ(1, sourcesTaken());
    ASSERT_TRUE(drive(*session, {{kProxyPrompt, "P\r"},
                                 {kSourcePrompt, "T\r"},
                                 {"the directory for downloaded files", "C:\\Other\r"},
                                 {"Directory for downloaded files: C:\\Other", ""},
                                 {kSourcePrompt, "N\r"},
                                 {kProxyPrompt, "N\r"},
                                 {"Select an action [N]: ", "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ(3 * oneReading, http.requestCount("/products.inf3"));
    EXPECT_EQ(2, sourcesTaken());
    EXPECT_NE(logText().find("Sources page: source=" + http.url() + ", target_dir=C:\\Other"), std::string::npos);
}

// A source typed with its user and password: the log names the source, never the password.
TEST_F(ConsoleWizardTest, TheSourcesPasswordNeverReachesTheLog) {
    decideFeedback();
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"},
                                 {kSourcePrompt, "S\r"},
                                 {"(3) Another server: ", "3\r"},
                                 {"where .inf file resides: ", "http://admin:Hidden-pw9@127.0.0.1:9/\r"},
                                 {kSourcePrompt, "N\r"},
                                 {kProxyPrompt, "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
    const std::string log = logText();
    EXPECT_NE(log.find("Sources page: source=http://"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1:9/, target_dir="), std::string::npos) << log;
    EXPECT_EQ(log.find("Hidden-pw9"), std::string::npos) << log;
}

// A source that answers 404: the error on a message page, then the source page; corrected, the
// releases come.
TEST_F(ConsoleWizardTest, ASourceThatCannotBeReadLeadsBackToTheSourcePage) {
    decideFeedback();
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    auto session = start({"--source", http.url() + "missing/"});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {kProxyPrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor(kPressEnter));
    EXPECT_NE(session->shown().find("404"), std::string::npos) << session->shown();
    ASSERT_TRUE(drive(*session, {{kPressEnter, "\r"},
                                 {kSourceTitle, ""},
                                 {kSourcePrompt, "S\r"},
                                 {"(3) Another server: ", "3\r"},
                                 {"where .inf file resides: ", http.url() + "\r"},
                                 {kSourcePrompt, "N\r"},
                                 {kProxyPrompt, "N\r"},
                                 {"2. [ ] Lumenforge", ""},
                                 {"Select an action [N]: ", "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
}

// ---- The proxy page ----

TEST_F(ConsoleWizardTest, TheProxyPageTakesAServerAndAPasswordNeverShown) {
    decideFeedback();
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    testservers::ProxyTestServer proxy(work_ / "proxy", "proxyuser", "Secret-pw", "wizard-proxy");
    auto session = start({"--source", http.url()});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor(kProxyPrompt));
    EXPECT_NE(session->shown().find(" No proxy server is used.\n"), std::string::npos) << session->shown();
    ASSERT_TRUE(drive(*session, {{kProxyPrompt, "S\r"},
                                 {"(leave it empty to use no proxy): ", "proxy\r"},
                                 {"Please specify either a domain name (like example.com) or an IP address\n", ""},
                                 {"(leave it empty to use no proxy): ", "127.0.0.1\r"},
                                 {"the port of the proxy server [3128]: ", "12a\r"},
                                 {kInvalid + "\n", ""},
                                 {"the port of the proxy server [3128]: ", "\r"},
                                 {" Proxy server: 127.0.0.1:3128\n", ""},
                                 {kProxyPrompt, "S\r"},
                                 {"(leave it empty to use no proxy): ", "127.0.0.1\r"},
                                 {"[3128]: ", std::to_string(proxy.port()) + "\r"},
                                 {kProxyPrompt, "A\r"},
                                 {"(leave it empty to use no authentication): ", "proxyuser\r"},
                                 {"the password for the proxy server: ", "Secret-pw\r"},
                                 {"Retype the password: ", "Secret-pv\r"},
                                 {"The passwords do not match. Please try again.\n", ""},
                                 // A typo mended: DEL takes the last character, é two bytes and all.
                                 {"the password for the proxy server: ", "Sé\x7f\x7f\x7f" "Secret-pwx\x7f\r"},
                                 {"Retype the password: ", "Secret-pw\r"},
                                 {" Authentication as user: proxyuser\n", ""},
                                 {kProxyPrompt, "N\r"},
                                 {"2. [ ] Lumenforge", ""},
                                 {"Select an action [N]: ", "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
    bool viaProxy = false;
    for (const testservers::Request& request : http.requests())
        viaProxy = viaProxy ||
                   (request.headers.count("via") && request.headers.at("via").find("wizard-proxy") != std::string::npos);
    EXPECT_TRUE(viaProxy);
    EXPECT_EQ(session->screen().find("cret-p"), std::string::npos) << session->screen();
    EXPECT_EQ(logText().find("cret-p"), std::string::npos);
    EXPECT_NE(logText().find("Proxy page: proxy host is '127.0.0.1', proxy port is " + std::to_string(proxy.port())),
              std::string::npos);
}

// ---- The release page ----

TEST_F(ConsoleWizardTest, TheReleasePageChoosesOneReleaseAndChecksTheChoice) {
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor("Select an action [N]: "));
    const std::string page = session->shown();
    EXPECT_NE(page.find("1. [ ] Quorl\n\n2. [ ] Lumenforge\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("18.0"), std::string::npos) << page;
    ASSERT_TRUE(drive(*session, {{"Select an action [N]: ", "9\r"},
                                 {"There is no item with this number.\n" + kPressEnter, "\r"},
                                 {"Select an action [N]: ", "\r"},
                                 {"You did not select any version.\n" + kPressEnter, "\r"},
                                 {"Select an action [N]: ", "1\r"},
                                 {"  2. (*) Quorl 17.5 (stable)\n  3. ( ) Quorl 17.6 (current)\n\n4. [ ] Lumenforge", ""},
                                 {"Select an action [N]: ", "4\r"},
                                 {"4. [*] Lumenforge\n  5. (*) Lumenforge", ""},
                                 {"Select an action [N]: ", "N\r"},
                                 {"cannot be installed on the same server", ""},
                                 {kPressEnter, "\r"},
                                 {"Select an action [N]: ", "4\r"},
                                 {"4. [ ] Lumenforge\n", ""},
                                 {"Select an action [N]: ", "N\r"},
                                 // Asked once, its answer stored.
                                 {"(Yes/No) [Yes]: ", "\r"},
                                 {"Quorl 17.5 restarts the web server during installation.\n" + kPressEnter, "\r"}}));
    ASSERT_TRUE(session->waitFor(kNotInThisBuild));
    EXPECT_EQ(1, session->exitCode());
    EXPECT_NE(logText().find("Product page: selected releases: 'quorl-17.5'"), std::string::npos);

    auto again = start({"--source", sample_});
    ASSERT_TRUE(drive(*again, {{kWelcomePrompt, "N\r"},
                               {kSourcePrompt, "N\r"},
                               {"Select an action [N]: ", "1\r"},
                               {"(*) Quorl 17.5", ""},
                               {"Select an action [N]: ", "N\r"},
                               {kPressEnter, "\r"}}));
    EXPECT_EQ(1, again->exitCode());
    EXPECT_EQ(again->screen().find("[Yes]"), std::string::npos) << again->screen();
    std::wstring stored;
    EXPECT_EQ(registry::getValueAsText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback",
                                       stored),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, L"true");
}

TEST_F(ConsoleWizardTest, AnUpgradeOfTheInstalledReleaseIsConfirmedFirst) {
    decideFeedback();
    {
        bp::child install(program(),
                          bp::args({"--source", sample_, "--select-release-id", "quorl-17.5", "--install-everything",
                                    "--set-option", "admin_password=demo-Pa55word"}),
                          bp::std_out > bp::null, bp::std_err > bp::null, bp::std_in < bp::null,
                          bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
        install.wait();
        ASSERT_EQ(0, install.exit_code());
    }
    const std::string question = "You are going to upgrade Quorl 17.5.0 to a new version. Do you want to continue?";
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor("Select an action [N]: "));
    EXPECT_NE(session->shown().find("1. [*] Quorl\n  2. (*) Quorl 17.5 (currently installed)\n  3. ( ) Quorl 17.6"),
              std::string::npos)
        << session->shown();
    ASSERT_TRUE(drive(*session, {{"Select an action [N]: ", "3\r"},
                                 {"(*) Quorl 17.6", ""},
                                 {"Select an action [N]: ", "N\r"},
                                 {question + "\n\nY) Yes;  N) No\n", ""},
                                 {"Type Y for yes, or N for No: ", "\r"},
                                 {kListedOnly + "\n" + kPressEnter, "\r"},
                                 {question, ""},
                                 {"Type Y for yes, or N for No: ", "n\r"},
                                 {kReleasesTitle, ""},
                                 {"Select an action [N]: ", "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
}

// ---- Replies ----

TEST_F(ConsoleWizardTest, RepliesAreReadAsLettersOrNumbers) {
    decideFeedback();
    const struct {
        const char* reply;
        std::string answer;  // shown after the reply
    } replies[] = {
        {"next", kInvalid + "\n"},
        {"12345678901", kInvalid + "\n"},
        {" 1", "(*) Quorl 17.5"},
        {"1x", "(*) Quorl 17.5"},
        {"-1", "There is no item with this number."},
        {"n", "restarts the web server during installation"},
    };
    for (const auto& r : replies) {
        auto session = start({"--source", sample_});
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {"Select an action [N]: ", ""}}));
        // "n" goes on only with a release chosen.
        if (std::string(r.reply) == "n") {
            ASSERT_TRUE(drive(*session, {{"", "1\r"}, {"(*) Quorl 17.5", ""}, {"Select an action [N]: ", ""}}));
        }
        session->mark();
        session->type(std::string(r.reply) + "\r");
        EXPECT_TRUE(session->waitFor(r.answer)) << r.reply;
        // An invalid reply is read again without the page drawn again.
        if (r.answer == kInvalid + "\n") {
            EXPECT_EQ(session->shown().find(kReleasesTitle), std::string::npos) << r.reply;
        }
    }
}

// "q" and Enter at a message: the whole line is taken, the page is drawn again and waits.
TEST_F(ConsoleWizardTest, ALineTypedAtAMessageIsTakenWhole) {
    decideFeedback();
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "X\r"}, {kPressEnter, "q\r"}, {kWelcome, ""}}));
    ASSERT_TRUE(session->waitFor(kWelcomePrompt));
    // Waits: nothing more comes without a reply.
    session->mark();
    EXPECT_FALSE(session->shown().find(kSourceTitle) != std::string::npos);
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ(session->screen().find(kSourceTitle), std::string::npos);
}

// ---- The end of the input and the user's stop ----

struct Stop {
    const char* where;
    std::vector<Exchange> before;  // up to the prompt
};

std::vector<Stop> stopPlaces(const std::string& source) {
    (void)source;
    return {
        {"a page", {{kWelcomePrompt, ""}}},
        {"a question", {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "S\r"}, {"(3) Another server: ", ""}}},
        {"the password prompt",
         {{kWelcomePrompt, "N\r"},
          {kSourcePrompt, "S\r"},
          {"(3) Another server: ", "3\r"},
          {"where .inf file resides: ", "http://127.0.0.1:9/\r"},
          {kSourcePrompt, "N\r"},
          {kProxyPrompt, "S\r"},
          {"no proxy): ", "127.0.0.1\r"},
          {"[3128]: ", "\r"},
          {kProxyPrompt, "A\r"},
          {"no authentication): ", "user\r"},
          {"the password for the proxy server: ", "qzx"}}},
    };
}

TEST_F(ConsoleWizardTest, TheEndOfTheInputEndsTheRunWithItsError) {
    decideFeedback();
    for (const Stop& stop : stopPlaces(sample_)) {
        auto session = start({"--source", sample_});
        ASSERT_TRUE(drive(*session, stop.before)) << stop.where;
        session->type("\x04");
        ASSERT_TRUE(session->waitFor(kInputClosed)) << stop.where;
        EXPECT_EQ(1, session->exitCode()) << stop.where;
        EXPECT_TRUE(session->echoes()) << stop.where;
        // Typed as soon as the password prompt showed, never echoed.
        EXPECT_EQ(session->screen().find("qzx"), std::string::npos) << stop.where;
    }
    // Input that is no terminal: /dev/null, and a pipe that ends amid the pages.
    const std::string someReplies = "N\nS\n";
    for (const std::string* input : {static_cast<const std::string*>(nullptr), &someReplies}) {
        const PipedRun run = runPiped({"--source", sample_}, input);
        EXPECT_EQ(1, run.code) << run.printed;
        EXPECT_NE(run.printed.find(kInputClosed), std::string::npos) << run.printed;
    }
    const std::string passwordCut = "N\nS\n3\nhttp://127.0.0.1:9/\nN\nS\n127.0.0.1\n\nA\nuser\npar";
    const PipedRun cut = runPiped({"--source", sample_}, &passwordCut);
    EXPECT_EQ(1, cut.code) << cut.printed;
    EXPECT_NE(cut.printed.find(kInputClosed), std::string::npos) << cut.printed;
}

TEST_F(ConsoleWizardTest, CtrlCIsTheUsersStopAndLeavesTheTerminalAndTheMachineFree) {
    decideFeedback();
    for (const Stop& stop : stopPlaces(sample_)) {
        const std::size_t logBefore = logText().size();
        auto session = start({"--source", sample_});
        ASSERT_TRUE(drive(*session, stop.before)) << stop.where;
        session->type("\x03");
        ASSERT_TRUE(session->waitFor("ERROR: Interrupted by user")) << stop.where;
        EXPECT_EQ(1, session->exitCode()) << stop.where;
        EXPECT_TRUE(session->echoes()) << stop.where;
        const std::string log = logText().substr(logBefore);
        EXPECT_NE(log.find("(signal number 2)"), std::string::npos) << stop.where << log;
        // A stop is no failure to report.
        EXPECT_EQ(log.find("send-error-report"), std::string::npos) << stop.where;
    }
    // The machine is free again.
    const PipedRun status = runPiped({"--query-status"}, nullptr);
    EXPECT_EQ(0, status.code) << status.printed;
    EXPECT_NE(status.printed.find("is not running"), std::string::npos) << status.printed;
}

// The hidden entry gives the echo back however it ends.
TEST_F(ConsoleWizardTest, TheEchoComesBackAfterThePassword) {
    decideFeedback();
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, stopPlaces(sample_).back().before));
    session->type("d\r");
    ASSERT_TRUE(session->answer("Retype the password: ", "qzxd\r"));
    ASSERT_TRUE(session->answer(kProxyPrompt, "P\r"));
    ASSERT_TRUE(session->answer(kSourcePrompt, "echoed\r"));
    // Typed in line mode again: the terminal echoes the reply.
    EXPECT_TRUE(session->waitFor("echoed"));
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ(session->screen().find("qzx"), std::string::npos);
}

// ---- The restart into a newer installer ----

TEST_F(ConsoleWizardTest, ARestartInANewerInstallerComesBackAtTheReleasesWithItsPasswordsHidden) {
    decideFeedback();
    const fs::path source = work_ / "newer-source";
    fs::copy(kSampleSource, source, fs::copy_options::recursive);
    const fs::path newer = fs::path(ZOLVANE_BIN_DIR) / "vondrelis_installer_3.17.30";
    std::string catalogue = readFile(source / "products.inf3");
    catalogue.replace(catalogue.find("<vendors>"), 9,
                      "<vendors><required_zolvane version=\"3.17.30\" binary_name=\"vondrelis_installer_3.17.30.exe\"/>");
    testsupport::writeFile(source / "products.inf3", catalogue);
    fs::create_directories(source / "Vondrelis_Installer");
    fs::copy_file(newer, source / "Vondrelis_Installer" / "vondrelis_installer_3.17.30.exe");
    {
        bp::ipstream sum;
        bp::child md5("/usr/bin/md5sum", (source / "Vondrelis_Installer" / "vondrelis_installer_3.17.30.exe").string(),
                      bp::std_out > sum);
        std::string digest;
        sum >> digest;
        md5.wait();
        testsupport::writeFile(source / "Vondrelis_Installer" / "vondrelis_installer_3.17.30.exe.md5sum", digest + "\n");
    }
    auto session = start({"--source", source.string() + "/", "--proxy-host", "127.0.0.1", "--proxy-port", "9",
                          "--proxy-user", "u", "--proxy-password", "s3cret-pw"});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor("Doing restart of Quorl Installer..."));
    session->mark();
    ASSERT_TRUE(session->waitFor("2. [ ] Lumenforge"));
    ASSERT_TRUE(session->waitFor("Select an action [N]: "));
    EXPECT_EQ(session->shown().find(kWelcome), std::string::npos) << session->shown();
    EXPECT_EQ(session->shown().find(kSourceTitle), std::string::npos) << session->shown();
    // The new run is the child of the first; its command line shows the password masked.
    std::string commandLine;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool child = false;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) child = std::stoi(line.substr(5)) == session->pid();
        if (!child) continue;
        commandLine = readFile(entry.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    }
    EXPECT_NE(commandLine.find("--proxy-password * "), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine.find("s3cret-pw"), std::string::npos) << commandLine;
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
    const std::string log = logText();
    EXPECT_NE(log.find("--proxy-password * --disable-browser --set-user-interaction-mode textUI"), std::string::npos);
    EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
}

// ---- The languages ----

// One case per language: each compiles its locale and starts the program, seconds apiece.
class ConsoleWizardLanguageTest : public ConsoleWizardTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConsoleWizardLanguageTest, TheWelcomePageSpeaksTheLanguage) {
    decideFeedback();
    const std::string language = GetParam();
    const fs::path locales = work_ / "locales";
    fs::create_directories(locales);
    bp::child define("/usr/bin/localedef",
                     bp::args({"-c", "-i", language, "-f", "UTF-8", (locales / (language + ".UTF-8")).string()}),
                     bp::std_out > bp::null, bp::std_err > bp::null);
    define.wait();
    ASSERT_TRUE(fs::exists(locales / (language + ".UTF-8")));
    const fs::path lsan = work_ / "lsan.supp";
    // glibc keeps the locale path list it builds from LOCPATH for the whole process.
    testsupport::writeFile(lsan, "leak:__argz_add_sep\n");
    // The language's header and bottom, as its text file has them, split by a NUL.
    bp::ipstream out;
    bp::child read("/usr/bin/python3",
                   bp::args({"-c",
                             "import sys; sys.path.insert(0, sys.argv[1]);"
                             "from generate_texts import read_message_file;"
                             "t = {k: v for k, v, _ in read_message_file(sys.argv[2])};"
                             "sys.stdout.buffer.write((t['hello_page_hdr'] + '\\0' + t['hello_page_bottom']).encode())",
                             ZOLVANE_SOURCE_DIR "/messages",
                             ZOLVANE_SOURCE_DIR "/messages/texts/" + language + "/console.txt"}),
                   bp::std_out > out);
    const std::string texts((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    read.wait();
    const std::string header = texts.substr(0, texts.find('\0'));
    const std::string bottom = texts.substr(std::min(texts.size(), header.size() + 1));
    ASSERT_FALSE(header.empty());
    ASSERT_FALSE(bottom.empty());
    auto session = start({"--source", sample_}, {{"LC_ALL", language + ".UTF-8"},
                                                 {"LOCPATH", locales.string()},
                                                 {"LSAN_OPTIONS", "suppressions=" + lsan.string()}});
    EXPECT_TRUE(session->waitFor(header + "\n" + std::string(79, '=') + "\n\n"));
    EXPECT_TRUE(session->waitFor(bottom));
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
}

INSTANTIATE_TEST_SUITE_P(Languages, ConsoleWizardLanguageTest,
                         ::testing::Values("en_US", "de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP", "nl_NL", "ru_RU",
                                           "zh_CN", "zh_TW", "pl_PL", "pt_BR", "ko_KR"));

}  // namespace
