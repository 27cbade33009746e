// The console wizard as an administrator meets it: the installer program on a pseudo-terminal
// (80x24) of a fresh machine with the sample update source, each page read up to a deadline and
// answered; and on input that is no terminal (/dev/null, a pipe that ends).
#include "installer/console/console_wizard.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <signal.h>
#include <wchar.h>
#include <tinyxml.h>

#include <boost/format.hpp>
#include <boost/process.hpp>

#include <algorithm>
#include <cwchar>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "system/registry.h"
#include "tests/installer/console/console_wizard_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/feedback_receiver.h"
#include "tests/support/files.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_servers.h"

namespace fs = std::filesystem;
namespace bp = boost::process;

namespace {

using namespace consolewizard;

const std::string kWelcome = "Welcome to the Quorl Installation and Update Wizard";
const std::string kSourceTitle = "Source of Updates";
const std::string kProxyTitle = "Proxy Server Settings";
const std::string kProxyPrompt = "Select the required action [N]: ";
const std::string kInvalid = "Invalid input, please try again. ";
const std::string kInputClosed =
    "ERROR: The input stream was closed: the installation cannot continue without the user's answers.";

const std::string kNotAllInstalled = "Not all packages were installed";

class ConsoleWizardTest : public ConsoleWizardFixture {
protected:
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

// A port no connection can use is asked again; an empty user removes the authentication in
// force, as the question says.
TEST_F(ConsoleWizardTest, TheProxyPageRefusesAPortOutOfRangeAndDropsAnEmptyUser) {
    decideFeedback();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    auto session = start({"--source", http.url()});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"},
                                 {kSourcePrompt, "N\r"},
                                 {kProxyPrompt, "S\r"},
                                 {"(leave it empty to use no proxy): ", "127.0.0.1\r"},
                                 {"the port of the proxy server [3128]: ", "-5\r"},
                                 {kInvalid + "\n", ""},
                                 {"the port of the proxy server [3128]: ", "99999\r"},
                                 {kInvalid + "\n", ""},
                                 {"the port of the proxy server [3128]: ", "0\r"},
                                 {kInvalid + "\n", ""},
                                 {"the port of the proxy server [3128]: ", "65535\r"},
                                 {" Proxy server: 127.0.0.1:65535\n", ""},
                                 {kProxyPrompt, "A\r"},
                                 {"(leave it empty to use no authentication): ", "proxyuser\r"},
                                 {"the password for the proxy server: ", "Secret-pw\r"},
                                 {"Retype the password: ", "Secret-pw\r"},
                                 {" Authentication as user: proxyuser\n", ""},
                                 {kProxyPrompt, "A\r"},
                                 {"(leave it empty to use no authentication): ", "\r"},
                                 {" No authentication is used.\n", ""},
                                 {kProxyPrompt, "Q\r"}}))
        << session->screen();
    EXPECT_EQ(0, session->exitCode());
}

// ---- The release page ----

TEST_F(ConsoleWizardTest, TheReleasePageChoosesOneReleaseAndChecksTheChoice) {
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor("Select an action [N]: "));
    const std::string page = session->shown();
    EXPECT_NE(page.find("1. [ ] Quorl\n\n2. [ ] Lumenforge\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("18.0"), std::string::npos) << page;
    EXPECT_EQ(page.find("Migration"), std::string::npos) << "hidden for a fresh installation\n" << page;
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
    ASSERT_TRUE(session->answer(kTypesTitle, "Q\r"));
    EXPECT_EQ(0, session->exitCode());
    EXPECT_NE(logText().find("Product page: selected releases: 'quorl-17.5'"), std::string::npos);

    auto again = start({"--source", sample_});
    ASSERT_TRUE(drive(*again, {{kWelcomePrompt, "N\r"},
                               {kSourcePrompt, "N\r"},
                               {"Select an action [N]: ", "1\r"},
                               {"(*) Quorl 17.5", ""},
                               {"Select an action [N]: ", "N\r"},
                               {kPressEnter, "\r"},
                               {kTypesTitle, "Q\r"}}));
    EXPECT_EQ(0, again->exitCode());
    EXPECT_EQ(again->screen().find("[Yes]"), std::string::npos) << again->screen();
    std::wstring stored;
    EXPECT_EQ(registry::getValueAsText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback",
                                       stored),
              ERROR_SUCCESS);
    EXPECT_EQ(stored, L"true");
}

TEST_F(ConsoleWizardTest, AnUpgradeOfTheInstalledReleaseIsConfirmedFirst) {
    decideFeedback();
    installEverything(sample_, "quorl-17.5");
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

// The migration assistant is hidden for a fresh installation, but once a script named it and
// installed it, the release page offers it as installed and its components can be changed.
TEST_F(ConsoleWizardTest, AnInstalledHiddenProductIsOfferedAndItsComponentsChanged) {
    decideFeedback();
    ASSERT_EQ(0, runQuietly({"--source", sample_, "--select-product-id", "migrator", "--select-release-latest",
                             "--install-everything"}));
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor(kActionPrompt));
    EXPECT_NE(session->shown().find("3. [*] Quorl Migration Assistant\n"
                                    "  4. (*) Quorl Migration Assistant 1.0 (currently installed)"),
              std::string::npos)
        << session->shown();
    ASSERT_TRUE(drive(*session, {{kActionPrompt, "N\r"},
                                 {"2. [=] Import of mailboxes", ""},
                                 {kComponentsPrompt, "2\r"},
                                 {"2. [X] Import of mailboxes", ""},
                                 {kComponentsPrompt, "N\r"},
                                 {"Packages to remove: 2 package(s) to be removed", ""},
                                 {kActionPrompt, "N\r"},
                                 {kApplied, ""}}));
    EXPECT_EQ(0, session->exitCode());
    const std::string key = "HKLM\\SOFTWARE\\Vondrelis\\Migrator\\Packages";
    EXPECT_EQ(machineTool({"reg", "get", "--64", key, "quorl-migrator"}), "1.0-1\n");
    EXPECT_EQ(machineTool({"reg", "get", "--64", key, "quorl-migrator-mail"}), "\n");
}

// The assistant's mail import whose rules are gone is offered to be completed; chosen, it
// installs the rules and its importer, a port at the version installed, runs "update".
TEST_F(ConsoleWizardTest, AMailImportMissingItsRulesIsCompletedAndItsImporterUpdated) {
    decideFeedback();
    ASSERT_EQ(0, runQuietly({"--source", sample_, "--select-product-id", "migrator", "--select-release-latest",
                             "--install-everything"}));
    const std::string notes = "HKLM\\SOFTWARE\\Vondrelis\\Migrator\\MailImport";
    machineTool({"reg", "set", "--64", notes, "Rules", "REG_SZ", ""});
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"},
                                 {kSourcePrompt, "N\r"},
                                 {kActionPrompt, "N\r"},
                                 {" 2. [*] Import of mailboxes", ""},
                                 {kComponentsPrompt, "N\r"},
                                 {kActionPrompt, "N\r"},
                                 {kApplied, ""}}));
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ(machineTool({"reg", "get", "--64", notes, "Sequence"}), "update\n");
    EXPECT_EQ(machineTool({"reg", "get", "--64", notes, "Rules"}), "1.0-1\n");
}

// ---- Installing, upgrading and removing ----

TEST_F(ConsoleWizardTest, QuorlIsInstalledUpgradedAndRemovedFromTheConsole) {
    decideFeedback();
    // Installed: the typical type, its settings, the packages.
    {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, toInstallationTypes()));
        ASSERT_TRUE(session->waitFor(kTypesTitle));
        ASSERT_TRUE(session->waitFor(kActionPrompt));
        const std::string types = session->shown();
        EXPECT_NE(types.find(" 1. (*) Typical\n"), std::string::npos) << types;
        EXPECT_NE(types.find(" 2. ( ) Minimal\n"), std::string::npos) << types;
        EXPECT_NE(types.find(" 4. ( ) Custom\n"), std::string::npos) << types;
        session->mark();
        session->type("N\r");
        ASSERT_TRUE(session->waitFor(kSettingsTitle));
        ASSERT_TRUE(drive(*session, {{"No settings have been specified yet.", ""},
                                     {kActionPrompt, "N\r"},
                                     {"1) Component: Quorl control panel", ""}}));
        ASSERT_TRUE(drive(*session, panelSettings("demo-Pa55word")));
        ASSERT_TRUE(session->waitFor("Packages to install: "));
        EXPECT_EQ(session->shown().find("Select Components"), std::string::npos) << session->shown();
        ASSERT_TRUE(session->answer(kActionPrompt, "N\r"));
        ASSERT_TRUE(session->waitFor(kApplied));
        EXPECT_EQ(0, session->exitCode());
        EXPECT_EQ(session->screen().find("demo-Pa55word"), std::string::npos);
    }
    const std::string products = machineTool({"msi", "list"});
    EXPECT_NE(products.find(kPanel), std::string::npos) << products;
    EXPECT_NE(products.find(kWeb), std::string::npos) << products;
    EXPECT_NE(machineTool({"svc", "status", "QuorlPanel"}).find("state=RUNNING\n"), std::string::npos);
    EXPECT_EQ("8881\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl", "HttpPort"}));
    EXPECT_FALSE(fs::exists(host("C:\\VondrelisInstaller\\quorl-settings.txt")));
    EXPECT_EQ(logText().find("demo-Pa55word"), std::string::npos);

    // Upgraded: 17.6 chosen and confirmed leads to the packages at once.
    {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
        ASSERT_TRUE(session->waitFor(kActionPrompt));
        EXPECT_NE(session->shown().find("(*) Quorl 17.5 (currently installed)"), std::string::npos)
            << session->shown();
        ASSERT_TRUE(drive(*session, {{kActionPrompt, "3\r"},
                                     {"(*) Quorl 17.6", ""},
                                     {kActionPrompt, "N\r"},
                                     {"Type Y for yes, or N for No: ", "Y\r"}}));
        ASSERT_TRUE(session->waitFor("Packages to upgrade: "));
        EXPECT_EQ(session->shown().find(kTypesTitle), std::string::npos) << session->shown();
        EXPECT_EQ(session->shown().find("Select Components"), std::string::npos) << session->shown();
        EXPECT_EQ(session->shown().find(kSettingsTitle), std::string::npos) << session->shown();
        ASSERT_TRUE(session->answer(kActionPrompt, "N\r"));
        ASSERT_TRUE(session->waitFor(kApplied));
        EXPECT_EQ(0, session->exitCode());
    }
    const std::string versions =
        machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages"});
    EXPECT_NE(versions.find("17.6-1"), std::string::npos) << versions;
    EXPECT_EQ(versions.find("17.5-1"), std::string::npos) << versions;

    // Removed: core and what needs it, and the name server.
    {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}}));
        ASSERT_TRUE(session->answer(kActionPrompt, "N\r"));
        ASSERT_TRUE(session->waitFor(kComponentsPrompt));
        const std::string page = session->shown();
        EXPECT_NE(page.find(" 1. [=] Quorl control panel\n"), std::string::npos) << page;
        ASSERT_TRUE(drive(*session, {{kComponentsPrompt, "1\r"},
                                     {"Your choice also changes the selection of other components:", ""},
                                     {"Type Y for yes, or N for No: ", "Y\r"}}));
        ASSERT_TRUE(session->waitFor(kComponentsPrompt));
        const std::string marked = session->shown();
        EXPECT_NE(marked.find(" 1. [X] Quorl control panel\n"), std::string::npos) << marked;
        EXPECT_NE(marked.find("[X] Web hosting\n"), std::string::npos) << marked;
        EXPECT_NE(marked.find("[X] Mail server\n"), std::string::npos) << marked;
        // The name server is the line after the mail server.
        const std::size_t dns = marked.find("BIND name server");
        ASSERT_NE(dns, std::string::npos) << marked;
        const std::size_t lineStart = marked.rfind('\n', dns) + 1;
        const std::string dnsNumber = marked.substr(lineStart, 2);
        ASSERT_TRUE(drive(*session, {{kComponentsPrompt, dnsNumber + "\r"}, {"[X] BIND name server", ""}}));
        ASSERT_TRUE(drive(*session, {{kComponentsPrompt, "N\r"}, {"Packages to remove: ", ""}}));
        ASSERT_TRUE(session->waitFor(kActionPrompt));
        const std::string counts = session->shown();
        session->mark();
        session->type("S\r");
        ASSERT_TRUE(session->waitFor(kPressEnter));
        const std::string list = session->shown();
        int removals = 0;
        for (std::size_t at = list.find(". [R] "); at != std::string::npos; at = list.find(". [R] ", at + 1)) ++removals;
        EXPECT_EQ(removals, 4) << list;
        EXPECT_NE(counts.find(std::to_string(removals) + " package(s) to be removed\n"), std::string::npos)
            << counts << list;
        ASSERT_TRUE(drive(*session, {{kPressEnter, "\r"}, {kPackagesTitle, ""}, {kActionPrompt, "N\r"}}));
        ASSERT_TRUE(session->waitFor(kApplied));
        EXPECT_EQ(0, session->exitCode());
    }
    EXPECT_EQ("", machineTool({"msi", "list"}));
    EXPECT_EQ(machineTool({"svc", "list"}).find("QuorlPanel"), std::string::npos);
}

// The installation type chose one name server; choosing the other on the components page is
// what gets installed, without a refusal of the two.
TEST_F(ConsoleWizardTest, TheOtherMemberOfARadioGroupChosenAfterTheTypeIsInstalled) {
    decideFeedback();
    auto session = start({"--console-interface", "--source", sample_});
    ASSERT_TRUE(drive(*session, toInstallationTypes()));
    ASSERT_TRUE(drive(*session, {{kTypesTitle, ""},
                                 {kActionPrompt, "L\r"},
                                 {" 3. (*) BIND name server\n 4. ( ) Windows DNS server\n", ""},
                                 {kComponentsPrompt, "4\r"},
                                 {" 3. ( ) BIND name server\n 4. (*) Windows DNS server\n", ""},
                                 {kComponentsPrompt, "N\r"},
                                 {kSettingsTitle, ""},
                                 {kActionPrompt, "N\r"}}))
        << session->screen();
    ASSERT_TRUE(drive(*session, panelSettings()));
    ASSERT_TRUE(session->answer("Packages to install: ", ""));
    ASSERT_TRUE(session->answer(kActionPrompt, "N\r"));
    ASSERT_TRUE(session->waitFor(kApplied)) << session->screen();
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ("windows\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Dns", "Server"}));
}

// Lumenforge on the terminal: its own "Full" type brings the blog, the first editor that is not
// legacy and the built-in comments, after the blog's check, which only warns; choosing everything
// on the components page keeps the page until one of the two comments in conflict is left out.
TEST_F(ConsoleWizardTest, LumenforgesWarningConflictsAndLegacyEditorAreShownForWhatTheyAre) {
    decideFeedback();
    const std::vector<Exchange> toTypes = {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"},
                                           {kActionPrompt, "2\r"},  {"(*) Lumenforge 2.1", ""},
                                           {kActionPrompt, "N\r"},  {"Select the installation type for Lumenforge", ""},
                                           {" 3. ( ) Full\n", ""}};
    const std::string warned = "Warning: Checking components before updating:\nmail for the blog\n  No mail server";
    {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, toTypes)) << session->screen();
        ASSERT_TRUE(
            drive(*session, {{kActionPrompt, "4\r"},
                             {" 4. (*) Custom", ""},
                             {kActionPrompt, "N\r"},
                             {" 6. ( ) Classic page editor\n", ""},
                             {kComponentsPrompt, "A\r"},
                             {" 5. [*] Comments by an outside service\n", ""},
                             {kComponentsPrompt, "N\r"},
                             {"The components 'comments' and 'comments-hosted' cannot be installed together.", ""},
                             {kPressEnter, "\r"},
                             {kComponentsPrompt, "5\r"},
                             {" 5. [ ] Comments by an outside service\n", ""},
                             {kComponentsPrompt, "Q\r"}}))
            << session->screen();
        EXPECT_EQ(0, session->exitCode());
    }
    auto session = start({"--console-interface", "--source", sample_});
    ASSERT_TRUE(drive(*session, toTypes)) << session->screen();
    ASSERT_TRUE(drive(*session, {{kActionPrompt, "3\r"}, {" 3. (*) Full\n", ""}, {kActionPrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor("Type either Yes or No: ")) << session->screen();
    EXPECT_NE(session->shown().find(warned), std::string::npos) << session->shown();
    EXPECT_EQ(session->shown().find("critical"), std::string::npos) << session->shown();
    ASSERT_TRUE(drive(
        *session,
        {{"Type either Yes or No: ", "Yes\r"}, {"Packages to install: 5 new package(s)", ""}, {kActionPrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor(kApplied)) << session->screen();
    EXPECT_EQ(0, session->exitCode());
    const std::string recorded =
        machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Lumenforge\\Packages"});
    for (const char* package : {"lumenforge-blog\tREG_SZ\t2.1-1", "lumenforge-editor-visual\tREG_SZ\t2.1-1",
                                "lumenforge-comments\tREG_SZ\t2.1-1", "lumenforge-editor-classic\tREG_SZ\t\n"})
        EXPECT_NE(recorded.find(package), std::string::npos) << package << "\n" << recorded;
    EXPECT_EQ(recorded.find("lumenforge-comments-hosted"), std::string::npos) << recorded;
}

// The number of the line of the page `shown` that names `text` ("" when none does).
std::string lineNumberOf(const std::string& shown, const std::string& text) {
    const std::size_t at = shown.rfind(text);
    if (at == std::string::npos) return "";
    const std::size_t lineStart = shown.rfind('\n', at) + 1;
    return std::to_string(std::atoi(shown.c_str() + lineStart));
}

// The richest build on the terminal: the full statistics chosen in place of the group's other
// members, their settings of every kind answered (a fixed text shown, the HTTPS box ticked and
// its nested port asked), then the upgrade to 17.6 and the removal of every component.
TEST_F(ConsoleWizardTest, TheFullStatisticsAreInstalledUpgradedAndRemovedWithTheirSettings) {
    decideFeedback();
    // An address besides the loopback one, for the settings that choose among the machine's.
    machine::init(root_, {{"ip_addresses", "127.0.0.1,10.0.0.5"}});
    {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, toInstallationTypes()));
        ASSERT_TRUE(drive(*session, {{kTypesTitle, ""},
                                     {kActionPrompt, "4\r"},
                                     {" 4. (*) Custom", ""},
                                     {kActionPrompt, "N\r"},
                                     {"<+> Hosting services", ""},
                                     {kComponentsPrompt, "5\r"},
                                     {kGroupPrompt, "4\r"},
                                     {" 4. (*) Full site statistics\n", ""},
                                     {kGroupPrompt, "L\r"},
                                     {kComponentsPrompt, "N\r"},
                                     {kSettingsTitle, ""},
                                     {kActionPrompt, "N\r"}}))
            << session->screen();
        ASSERT_TRUE(drive(*session, panelSettings()));
        ASSERT_TRUE(drive(*session, {{"The statistics are computed every night from the web server's logs.", ""},
                                     {"Days the statistics are kept [30]: ", "60\r"},
                                     {"Directory of the statistics archive [C:\\QuorlStatistics]: ", "\r"},
                                     {"  1) 10.0.0.5\n  2) Use all IP addresses\n", ""},
                                     {"Enter a number to select an item [2]: ", "\r"},
                                     {"Serve the statistics over HTTPS [no]: ", "yes\r"},
                                     {"HTTPS port of the statistics [8443]: ", "9443\r"},
                                     {" --- Certificate of the statistics pages ---", ""},
                                     {"Directory holding the certificate [C:\\ProgramData]: ", "C:\\Certificates\r"},
                                     {"Directory holding the certificate [C:\\ProgramData]: ", "\r"},
                                     {"Format of the reports\n", ""},
                                     {"Enter a number to select an item [1]: ", "2\r"},
                                     {"Field separator of the CSV files [;]: ", ",\r"},
                                     {" --- Layout of the CSV files ---", ""},
                                     {"Begin each file with a line of column names [yes]: ", "no\r"},
                                     {"The Windows account the statistics service runs as.\n", ""},
                                     {"Account of the statistics service [quorlstats]: ", "Stats\r"},
                                     {"beginning with a letter.\n", ""},
                                     {"Account of the statistics service [quorlstats]: ", "webstats\r"},
                                     // A new random password stands in unless one is given; the
                                     // server's password policy refuses one too simple.
                                     {"Password of the statistics service's account [****************]: ",
                                      "statsonly\r"},
                                     {"Retype the password: ", "statsonly\r"},
                                     {" - The specified password does not meet the password policy requirements "
                                      "because it is not complex enough.\n",
                                      ""},
                                     {"Password of the statistics service's account [****************]: ",
                                      "Stats-Pa55word\r"},
                                     {"Retype the password: ", "Stats-Pa55word\r"},
                                     {"Port of the panel the statistics link to [8881]: ", "\r"},
                                     {"Token for uploading the reports: ", "t0ken\r"},
                                     {" --- Where the reports go ---", ""},
                                     {"Address the reports are published at [https://stats.example.com/reports/]: ",
                                      "https://reports.example.net/quorl/\r"},
                                     {"E-mail address the reports are sent to [webmaster@example.com]: ", "\r"},
                                     {"Domain of the statistics pages [stats.example.com]: ", "\r"},
                                     {"Mail server that sends the reports [mail.example.com]: ", "\r"},
                                     {"Share of the requests counted [1.0]: ", "2\r"},
                                     {"Share of the requests counted [1.0]: ", "0.5\r"},
                                     {"Publish the reports behind a password [no]: ", "yes\r"},
                                     {"Password of the published reports: ", "short\r"},
                                     {"Retype the password: ", "short\r"},
                                     {"Use 8 to 32 characters without blanks.", ""},
                                     {"Password of the published reports: ", "Publish-Pa55\r"},
                                     {"Retype the password: ", "Publish-Pa55\r"},
                                     {"Address the published reports are served from\n  1) 10.0.0.5\n", ""},
                                     {"Enter a number to select an item [1]: ", "\r"},
                                     {" --- Delivery of the reports by e-mail ---", ""},
                                     {"Port of the mail server [25]: ", "\r"},
                                     {"all required parameters were defined.", ""},
                                     {kActionPrompt, "N\r"},
                                     {"Packages to install: ", ""},
                                     {kActionPrompt, "N\r"}}))
            << session->screen();
        ASSERT_TRUE(session->waitFor(kApplied)) << session->screen();
        EXPECT_EQ(0, session->exitCode());
        EXPECT_EQ(session->screen().find("Stats-Pa55word"), std::string::npos);
    }
    const auto recorded = [&](const char* package) {
        return machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", package});
    };
    EXPECT_EQ("2.0-1\n", recorded("quorl-stats-full"));
    EXPECT_EQ("\n", recorded("quorl-stats-light"));
    for (const char* password : {"Publish-Pa55", "Stats-Pa55word", "statsonly"})
        EXPECT_EQ(logText().find(password), std::string::npos) << password;
    EXPECT_EQ("60\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", "RetentionDays"}));
    EXPECT_EQ("true\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", "Https"}));
    // The port's default is the panel's port as this run set it.
    EXPECT_EQ("8881\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", "PanelPort"}));
    // What the statistics read of the panel and the web server before the run: both came in it.
    for (const char* found : {"PanelVersion", "PanelProgramVersion", "WebServer", "WebVersion", "WebProgram",
                              "WebProgramVersion", "WebProduct", "AccessLog", "LogFormat"})
        EXPECT_EQ("\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", found})) << found;
    // Settings nested under a choice or in a group reach the product through the settings file.
    EXPECT_EQ(homeFile("stats-settings.txt"),
              "https_port=\"9443\"\r\ncsv_header=\"false\"\r\nstats_account=\"webstats\"\r\n"
              "report_url=\"https://reports.example.net/quorl/\"\r\npublish_address=\"item1\"\r\n");

    {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {kActionPrompt, "3\r"},
                                     {"(*) Quorl 17.6", ""}, {kActionPrompt, "N\r"},
                                     {"Type Y for yes, or N for No: ", "Y\r"}, {"Packages to upgrade: ", ""},
                                     {kActionPrompt, "N\r"}}))
            << session->screen();
        ASSERT_TRUE(session->waitFor(kApplied)) << session->screen();
        EXPECT_EQ(0, session->exitCode());
    }
    EXPECT_EQ("17.6-1\n", recorded("quorl-core"));
    EXPECT_EQ("2.0-1\n", recorded("quorl-stats-full"));

    {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {kActionPrompt, "N\r"}}));
        ASSERT_TRUE(session->waitFor(kComponentsPrompt)) << session->screen();
        // The statistics go by name: they are not taken along with what they need.
        const std::string statistics = lineNumberOf(session->shown(), "Full site statistics");
        ASSERT_FALSE(statistics.empty()) << session->shown();
        ASSERT_TRUE(drive(*session, {{kComponentsPrompt, statistics + "\r"},
                                     {kComponentsPrompt, "1\r"},
                                     {"Type Y for yes, or N for No: ", "Y\r"},
                                     {kComponentsPrompt, "N\r"},
                                     {"Packages to remove: ", ""},
                                     {kActionPrompt, "N\r"}}))
            << session->screen();
        ASSERT_TRUE(session->waitFor(kApplied)) << session->screen();
        EXPECT_EQ(0, session->exitCode());
    }
    for (const char* package : {"quorl-core", "quorl-web", "quorl-stats-full"}) EXPECT_EQ("\n", recorded(package)) << package;
    EXPECT_EQ("", machineTool({"msi", "list"}));
}

// The full statistics added on the terminal to a panel installed before, their settings left at
// their defaults: the rules behind the defaults read what the panel and the web server installed.
TEST_F(ConsoleWizardTest, TheFullStatisticsAddedToAnInstalledPanelReadWhatItInstalled) {
    decideFeedback();
    machine::init(root_, {{"ip_addresses", "127.0.0.1,10.0.0.5"}});
    installEverything(sample_, "quorl-17.5");
    auto session = start({"--console-interface", "--source", sample_});
    ASSERT_TRUE(
        drive(*session,
              {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {kActionPrompt, "N\r"}, {kComponentsPrompt, "3\r"}}));
    ASSERT_TRUE(session->waitFor(kGroupPrompt)) << session->screen();
    const std::string full = lineNumberOf(session->shown(), "Full site statistics");
    ASSERT_FALSE(full.empty()) << session->shown();
    ASSERT_TRUE(drive(*session, {{kGroupPrompt, full + "\r"}, {kGroupPrompt, "L\r"}, {kComponentsPrompt, "N\r"}}));
    ASSERT_TRUE(drive(*session, {{kSettingsTitle, ""},
                                 {kActionPrompt, "N\r"},
                                 {"Days the statistics are kept [30]: ", "\r"},
                                 {"Directory of the statistics archive [C:\\QuorlStatistics]: ", "\r"},
                                 {"Enter a number to select an item [2]: ", "\r"},
                                 {"Serve the statistics over HTTPS [no]: ", "\r"},
                                 {"Enter a number to select an item [1]: ", "\r"},
                                 {"Account of the statistics service [quorlstats]: ", "\r"},
                                 {"Password of the statistics service's account [****************]: ", "\r"},
                                 {"Token for uploading the reports: ", "\r"},
                                 {"Address the reports are published at [https://stats.example.com/reports/]: ", "\r"},
                                 {"E-mail address the reports are sent to [webmaster@example.com]: ", "\r"},
                                 {"Domain of the statistics pages [stats.example.com]: ", "\r"},
                                 {"Mail server that sends the reports [mail.example.com]: ", "\r"},
                                 {"Share of the requests counted [1.0]: ", "\r"},
                                 {"Publish the reports behind a password [no]: ", "\r"},
                                 {"Port of the mail server [25]: ", "\r"},
                                 {"all required parameters were defined.", ""},
                                 {kActionPrompt, "N\r"},
                                 {"Packages to install: 1 new package(s)", ""},
                                 {kActionPrompt, "N\r"}}))
        << session->screen();
    ASSERT_TRUE(session->waitFor(kApplied)) << session->screen();
    EXPECT_EQ(0, session->exitCode());
    for (const auto& [name, value] : testsupport::kStatisticsFactsOfInstalledQuorl)
        EXPECT_EQ(std::string(value) + "\n",
                  machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", name}))
            << name;
}

// Back from the packages, a further removal alone is a change of the selection: the packages
// are resolved again.
TEST_F(ConsoleWizardTest, ARemovalChosenOnReturnIsResolvedAgain) {
    decideFeedback();
    installEverything(sample_, "quorl-17.5");
    auto session = start({"--console-interface", "--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"},
                                 {kSourcePrompt, "N\r"},
                                 {kActionPrompt, "N\r"},
                                 {kComponentsPrompt, "3\r"},
                                 {kGroupPrompt, "1\r"},
                                 {" 1. [X] Web hosting\n", ""},
                                 {kGroupPrompt, "L\r"},
                                 {kComponentsPrompt, "N\r"},
                                 {"Packages to remove: 1 package(s) to be removed\n", ""},
                                 {kActionPrompt, "L\r"},
                                 {kComponentsPrompt, "3\r"},
                                 {kGroupPrompt, "2\r"},
                                 {" 2. [X] Mail server\n", ""},
                                 {kGroupPrompt, "L\r"},
                                 {kComponentsPrompt, "N\r"},
                                 {"Packages to remove: 2 package(s) to be removed\n", ""},
                                 {kActionPrompt, "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
}

// ---- Failures and stops during the change ----

// The installer carrying the sender that reports to a loopback stand-in for the service, with
// feedback on.
class ConsoleWizardReportTest : public ConsoleWizardTest {
protected:
    void SetUp() override {
        ConsoleWizardTest::SetUp();
        tls_ = std::make_unique<testservers::TlsFiles>(testservers::makeCertificates(work_ / "tls"));
        receiver_ = std::make_unique<testsupport::FeedbackReceiver>(work_ / "receiver", *tls_);
        ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback", L"true"),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        receiver_.reset();
        ConsoleWizardTest::TearDown();
    }

    std::unique_ptr<PtySession> startReporting(const std::string& source) {
        return std::make_unique<PtySession>(
            ZOLVANE_BIN_DIR "/vondrelis_installer_for_tests",
            std::vector<std::string>{"--console-interface", "--source", source},
            PtySession::Variables{{"ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR},
                                  {"ZOLVANE_FEEDBACK_URL_FOR_TESTS", receiver_->url()},
                                  {"ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS", tls_->caCertificate.string()}});
    }

    // How long a report the ended run started may still take to arrive: senders run on their own.
    static constexpr std::chrono::seconds kLateReport{5};

    std::unique_ptr<testservers::TlsFiles> tls_;
    std::unique_ptr<testsupport::FeedbackReceiver> receiver_;
};

TEST_F(ConsoleWizardReportTest, AFailedInstallationIsRolledBackRecordedAndReported) {
    fs::create_directories(host("C:\\VondrelisInstaller"));
    testsupport::writeFile(host("C:\\VondrelisInstaller\\fail-web"), "");
    auto session = startReporting(sample_);
    ASSERT_TRUE(drive(*session, toInstallationTypes()));
    ASSERT_TRUE(drive(*session, typicalToPackages()));
    ASSERT_TRUE(session->answer(kActionPrompt, "N\r"));
    ASSERT_TRUE(session->waitFor("ERROR: "));
    EXPECT_EQ(1, session->exitCode());
    EXPECT_NE(homeFile("pkgs-rollback.log").find("packages rolled back"), std::string::npos);
    TiXmlDocument statistics;
    ASSERT_TRUE(statistics.LoadFile(host("C:\\VondrelisInstaller\\zo_action_time.xml").string()));
    const TiXmlElement* action = statistics.RootElement()->FirstChildElement("action");
    ASSERT_NE(nullptr, action);
    EXPECT_STREQ("failed", action->Attribute("status"));
    EXPECT_EQ(nullptr, action->NextSiblingElement("action"));
    // The failed package sends its own report (its action's failure), the run then its error's;
    // each once, their senders racing to the receiver.
    std::vector<std::string> headlines;
    for (const int number : {1, 2}) {
        const std::optional<std::string> body = receiver_->waitForBody(number);
        ASSERT_TRUE(body) << "report " << number << " did not arrive\n" << session->screen();
        const std::string content = testsupport::formField(*body, "content");
        EXPECT_NE(content.find("Web hosting"), std::string::npos) << content;
        EXPECT_EQ(content.find("demo-Pa55word"), std::string::npos);
        headlines.push_back(content.substr(0, content.find('\n')));
    }
    std::sort(headlines.begin(), headlines.end());
    EXPECT_EQ(headlines, (std::vector<std::string>{"Installation of package: quorl-web, Version 17.5-1",
                                                   "The installation of the package 'quorl-web' failed with code 1. "
                                                   "(install: )"}));
    EXPECT_FALSE(receiver_->waitForBody(3, kLateReport));
    EXPECT_FALSE(fs::exists(host("C:\\VondrelisInstaller\\quorl-settings.txt")));
}

// Ctrl-C, the terminal's hang-up (an SSH session dropped) and a termination request are the
// administrator's stop: the run rolls back, records the stop in its statistics, removes the
// settings export and sends no report, and a program the Ctrl-C ended with it is no package
// failure. Each moment is found on the machine, not waited for.
enum class StopBy { ctrlC, hangUp, terminate };
struct StopCase {
    const char* name;
    StopBy stop;
    bool inProgram;  // while the web package's program runs, else in its pause
    int signal;      // as the log names the stop
};

// Whether a process of this host runs with the command line `words` (NUL after each word but the
// last, as /proc shows it).
bool programRuns(const std::string& words) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string line = readFile(entry.path() / "cmdline");
        if (line == words || line == words + std::string(1, '\0')) return true;
    }
    return false;
}

class ConsoleWizardStopTest : public ConsoleWizardReportTest, public testing::WithParamInterface<StopCase> {};

TEST_P(ConsoleWizardStopTest, AStopDuringTheInstallationRollsItBackRecordedAndUnreported) {
    const StopCase& c = GetParam();
    const std::string source =
        c.inProgram ? sampleWith("running", {{"/c test ! -e fail-web", "/c sleep 31.25"}})
                    : sampleWith("pausing", {{"<sleep duration=\"500\"/>", "<sleep duration=\"8000\"/>"}});
    const fs::path settings = host("C:\\VondrelisInstaller\\quorl-settings.txt");
    auto session = startReporting(source);
    ASSERT_TRUE(drive(*session, toInstallationTypes()));
    ASSERT_TRUE(drive(*session, typicalToPackages()));
    ASSERT_TRUE(session->answer(kActionPrompt, "N\r"));
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            return c.inProgram ? programRuns(std::string("sleep\0" "31.25", 11))
                               : machineTool({"msi", "list"}).find(kWeb) != std::string::npos;
        },
        std::chrono::seconds(60)));
    EXPECT_TRUE(fs::exists(settings));
    switch (c.stop) {
        case StopBy::ctrlC: session->type("\x03"); break;
        case StopBy::hangUp: session->hangUp(); break;
        case StopBy::terminate: ::kill(session->pid(), SIGTERM); break;
    }
    if (c.stop != StopBy::hangUp) {
        ASSERT_TRUE(session->waitFor("ERROR: Interrupted by user"));
        EXPECT_TRUE(session->echoes());
    }
    EXPECT_EQ(1, session->exitCode());
    const std::string log = logText();
    EXPECT_NE(log.find("stopped working (signal number " + std::to_string(c.signal) + ")"), std::string::npos) << log;
    EXPECT_EQ(log.find("failed with code"), std::string::npos) << log;
    EXPECT_NE(homeFile("pkgs-rollback.log").find("packages rolled back"), std::string::npos);
    EXPECT_FALSE(fs::exists(settings));
    TiXmlDocument statistics;
    ASSERT_TRUE(statistics.LoadFile(host("C:\\VondrelisInstaller\\zo_action_time.xml").string()));
    const TiXmlElement* action = statistics.RootElement()->FirstChildElement("action");
    ASSERT_NE(nullptr, action);
    EXPECT_STREQ("failed", action->Attribute("status"));
    EXPECT_FALSE(receiver_->waitForBody(1, kLateReport));
    const PipedRun status = runPiped({"--query-status"}, nullptr);
    EXPECT_NE(status.printed.find("is not running"), std::string::npos) << status.printed;
}

INSTANTIATE_TEST_SUITE_P(Stops, ConsoleWizardStopTest,
                         testing::Values(StopCase{"CtrlCInAPause", StopBy::ctrlC, false, 2},
                                         StopCase{"CtrlCWhileAProgramRuns", StopBy::ctrlC, true, 2},
                                         StopCase{"HangUpInAPause", StopBy::hangUp, false, 1},
                                         StopCase{"TerminationRequestInAPause", StopBy::terminate, false, 15}),
                         [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleWizardTest, AFailedCheckIsTheAdministratorsToOverrule) {
    decideFeedback();
    const std::string source = sampleWith("failing-check", {});
    testsupport::writeFile(fs::path(source) / "quorl/17.5/checks/system.cmd", "exit 2\n");
    const struct {
        const char* answer;
        std::string next;
        int code;
    } answers[] = {
        {"", "The installation was stopped by a user's request.", 1},
        {"Yes", kSettingsTitle, 0},
    };
    for (const auto& a : answers) {
        auto session = start({"--console-interface", "--source", source});
        ASSERT_TRUE(drive(*session, toInstallationTypes()));
        ASSERT_TRUE(drive(*session, {{kTypesTitle, ""}, {kActionPrompt, "N\r"}}));
        ASSERT_TRUE(session->waitFor("Type either Yes or No: ")) << a.answer;
        EXPECT_NE(session->shown().find("The check of the system before installation found critical issues:"),
                  std::string::npos)
            << session->shown();
        session->type(std::string(a.answer) + "\r");
        ASSERT_TRUE(session->waitFor(a.next)) << a.answer;
        if (a.code == 0) session->type("Q\r");
        EXPECT_EQ(a.code, session->exitCode()) << a.answer;
    }
    EXPECT_EQ("", machineTool({"msi", "list"}));
}

TEST_F(ConsoleWizardTest, NothingToInstallEndsTheRunOrInstallsThePatchAlone) {
    decideFeedback();
    // 17.6 installed whole from a copy whose builds cannot remove components (without the addon,
    // which nothing installs, and without what 17.6 keeps of 17.5 only to remove it: the other
    // members of its radio groups, of which one alone can be installed).
    const std::string fixed =
        sampleWith("no-removal", {{"uninstall_support=\"yes\"", "uninstall_support=\"no\""},
                                  {"<addon id=\"backup\" name=\"Backup\" reference=\"addons/backup.inf3\"/>", ""},
                                  {"show_installed_hidden=\"true\"", "environment=\"marlyx\""}});
    installEverything(fixed, "quorl-17.5");
    ASSERT_EQ(0, runQuietly({"--source", fixed, "--select-product-id", "panel", "--select-release-id", "quorl-17.6",
                             "--upgrade-installed-components"}));
    {
        auto session = start({"--console-interface", "--source", fixed});
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {"(*) Quorl 17.6", ""},
                                     {kActionPrompt, "N\r"}}));
        ASSERT_TRUE(session->waitFor("You already have the latest version of product(s) and all selected components"));
        EXPECT_EQ(0, session->exitCode());
    }
    // 17.5 installed without its published patch: the patch alone is installed.
    MachineRootFixture::TearDown();
    MachineRootFixture::SetUp();
    decideFeedback();
    ASSERT_EQ(0, runQuietly({"--source", sample_, "--select-product-id", "panel", "--select-release-id", "quorl-17.5",
                             "--install-everything", "--skip-patch", "--set-option", "admin_password=demo-Pa55word"}));
    auto session = start({"--console-interface", "--source", sample_});
    ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {"(*) Quorl 17.5", ""},
                                 {kActionPrompt, "N\r"}, {kComponentsPrompt, "N\r"}}));
    ASSERT_TRUE(session->waitFor(kApplied));
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ(session->screen().find(kPackagesTitle), std::string::npos) << session->screen();
    EXPECT_NE(homeFile("patches.log").size(), 0u);
}

// With nothing to choose on the components page (an upgrade), a refusal of the checks leads back
// to the page before it, never round again.
TEST_F(ConsoleWizardTest, ARefusalWithNoComponentsOfferedGoesBack) {
    decideFeedback();
    const std::string removing = "<keypackages><keypackage name=\"quorl-core\"/></keypackages>\n"
                                 "    <rmpackages><rmpackage name=\"quorl-mail\"/></rmpackages>";
    const struct {
        const char* name;
        std::vector<testsupport::TextEdit> edits;
        std::vector<Exchange> refusal;
    } cases[] = {
        {"no to the removal question",
         {{"<keypackages><keypackage name=\"quorl-core\"/></keypackages>", removing}},
         {{"The following components will be removed as well:\nMail server (mail)", ""},
          {"Type Y for yes, or N for No: ", "N\r"}}},
        {"a removal the component denies",
         {{"<keypackages><keypackage name=\"quorl-core\"/></keypackages>", removing},
          {"<component name=\"mail\" description=\"Mail server\">",
           "<component name=\"mail\" description=\"Mail server\" deny_implicit_removal=\"true\">"}},
         {{"cannot be removed implicitly: \nMail server (mail)", ""}, {kPressEnter, "\r"}}},
    };
    for (const auto& c : cases) {
        MachineRootFixture::TearDown();
        MachineRootFixture::SetUp();
        decideFeedback();
        const std::string source = sampleWith(std::string("refusal-") + std::to_string(&c - cases), c.edits);
        installEverything(source, "quorl-17.5");
        auto session = start({"--console-interface", "--source", source});
        ASSERT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"},
                                     {kSourcePrompt, "N\r"},
                                     {kActionPrompt, "3\r"},
                                     {"(*) Quorl 17.6", ""},
                                     {kActionPrompt, "N\r"},
                                     {"Type Y for yes, or N for No: ", "Y\r"}}))
            << c.name;
        ASSERT_TRUE(drive(*session, c.refusal)) << c.name;
        session->mark();
        ASSERT_TRUE(session->waitFor(kReleasesTitle)) << c.name;
        ASSERT_TRUE(session->waitFor(kActionPrompt)) << c.name;
        session->type("Q\r");
        EXPECT_EQ(0, session->exitCode()) << c.name;
        EXPECT_NE(machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages"}).find("17.5-1"),
                  std::string::npos)
            << c.name;
    }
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
        {"a setting's password",
         {{kWelcomePrompt, "N\r"},
          {kSourcePrompt, "N\r"},
          {kActionPrompt, "1\r"},
          {"(*) Quorl 17.5", ""},
          {kActionPrompt, "N\r"},
          {"restarts the web server during installation.\n" + kPressEnter, "\r"},
          {kTypesTitle, ""},
          {kActionPrompt, "N\r"},
          {kSettingsTitle, ""},
          {kActionPrompt, "N\r"},
          {"Administrator login [admin]: ", "\r"},
          {"Administrator password: ", "qzx"}}},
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
        // Nothing was attempted: there are no packages to speak of.
        EXPECT_EQ(session->screen().find(kNotAllInstalled), std::string::npos) << stop.where;
    }
    // Input that is no terminal: /dev/null, and a pipe that ends amid the pages.
    const std::string someReplies = "N\nS\n";
    for (const std::string* input : {static_cast<const std::string*>(nullptr), &someReplies}) {
        const PipedRun run = runPiped({"--source", sample_}, input);
        EXPECT_EQ(1, run.code) << run.printed;
        EXPECT_NE(run.printed.find(kInputClosed), std::string::npos) << run.printed;
        EXPECT_EQ(run.printed.find(kNotAllInstalled), std::string::npos) << run.printed;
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
        // Feedback is off here; that a stop sends no report is shown with the receiver listening,
        // by the stop during the installation.
        EXPECT_NE(log.find("(signal number 2)"), std::string::npos) << stop.where << log;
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

// A run started with its releases chosen (as a restart is) shows them chosen when the
// administrator goes back to them.
TEST_F(ConsoleWizardTest, ReleasesChosenByTheOptionsShowChosenOnTheReleasePage) {
    decideFeedback();
    auto session = start({"--set-user-interaction-mode", "textUI", "--select-release-id", "quorl-17.5", "--source",
                          sample_});
    ASSERT_TRUE(drive(*session, {{"restarts the web server during installation.\n" + kPressEnter, "\r"},
                                 {kTypesTitle, ""},
                                 {kActionPrompt, "P\r"},
                                 {kReleasesTitle, ""}}));
    ASSERT_TRUE(session->waitFor(kActionPrompt));
    const std::string page = session->shown();
    EXPECT_NE(page.find("1. [*] Quorl\n"), std::string::npos) << page;
    EXPECT_NE(page.find(". (*) Quorl 17.5"), std::string::npos) << page;
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
}

// A stop (Ctrl-Z) at the password prompt gives the terminal back to the shell, which turns the
// echo on again; when the wizard goes on (fg), the rest of the password stays hidden.
TEST_F(ConsoleWizardTest, TheEchoStaysOffAtThePasswordPromptAfterAStopAndContinue) {
    decideFeedback();
    auto session = start({"--source", sample_});
    ASSERT_TRUE(drive(*session, stopPlaces(sample_).back().before));
    ASSERT_FALSE(session->echoes());
    // The program runs alone in its session, where the terminal's Ctrl-Z stops nothing: stopped
    // the way that always stops, then the echo turned on as the shell does.
    ASSERT_EQ(::kill(session->pid(), SIGSTOP), 0);
    const std::string state = "/proc/" + std::to_string(session->pid()) + "/stat";
    ASSERT_TRUE(testsupport::eventually([&] { return readFile(state).find(") T ") != std::string::npos; }));
    session->setEcho(true);
    ASSERT_EQ(::kill(session->pid(), SIGCONT), 0);
    EXPECT_TRUE(testsupport::eventually([&] { return !session->echoes(); }));
    session->type("zyw\r");
    ASSERT_TRUE(session->answer("Retype the password: ", "qzxzyw\r"));
    ASSERT_TRUE(session->answer(kProxyPrompt, "P\r"));
    ASSERT_TRUE(session->answer(kSourcePrompt, "Q\r"));
    EXPECT_EQ(0, session->exitCode());
    for (const char* typed : {"qzx", "zyw"}) EXPECT_EQ(session->screen().find(typed), std::string::npos) << typed;
}

// ---- The restart into a newer installer ----

TEST_F(ConsoleWizardTest, ARestartInANewerInstallerComesBackAtTheReleasesWithItsPasswordsHidden) {
    decideFeedback();
    const fs::path source = testsupport::copySampleRequiringNewerInstaller(work_ / "newer-source");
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

// Calls `visit` with the byte offset, byte length and terminal columns of each character of
// `line`, the columns as the C library's tables count them: East Asian wide characters two,
// combining marks none; a byte that is no UTF-8 one.
void forEachCharacter(const std::string& line, const std::function<void(std::size_t, std::size_t, std::size_t)>& visit) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    const locale_t previous = uselocale(utf8);
    std::mbstate_t state{};
    for (std::size_t at = 0; at < line.size();) {
        wchar_t character = 0;
        std::size_t length = std::mbrtowc(&character, line.data() + at, line.size() - at, &state);
        std::size_t columns = 1;
        if (length == 0 || length > line.size() - at) {
            length = 1;
            state = {};
        } else {
            columns = static_cast<std::size_t>(std::max(wcwidth(character), 0));
        }
        visit(at, length, columns);
        at += length;
    }
    uselocale(previous);
    freelocale(utf8);
}

std::size_t screenColumns(const std::string& line) {
    std::size_t columns = 0;
    forEachCharacter(line, [&](std::size_t, std::size_t, std::size_t width) { columns += width; });
    return columns;
}

// The rows of the 80-column terminal that shows `lines`: a line wider than the screen goes on in
// the next row, and so does a wide character that would not fit in the last column.
std::vector<std::string> terminalRows(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (const std::string& line : lines) {
        std::size_t rowStart = 0;
        std::size_t columns = 0;
        forEachCharacter(line, [&](std::size_t at, std::size_t, std::size_t width) {
            if (columns + width > 80) {
                rows.push_back(line.substr(rowStart, at - rowStart));
                rowStart = at;
                columns = 0;
            }
            columns += width;
        });
        rows.push_back(line.substr(rowStart));
    }
    return rows;
}

// The lines of what the screen shows, its escape sequences left out.
std::vector<std::string> screenLines(const std::string& screen) {
    static const std::regex escape("\x1b\\[[0-9;?]*[A-Za-z]");
    const std::string text = std::regex_replace(screen, escape, "");
    std::vector<std::string> lines;
    for (std::size_t begin = 0;;) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos) return lines;
        begin = end + 1;
    }
}

// The page on the screen now: what was shown since the screen was last cleared.
std::string currentPage(const std::string& screen) {
    const std::size_t cleared = screen.rfind("\x1b[2J");
    return cleared == std::string::npos ? screen : screen.substr(cleared);
}

// The end of `text` as the screen shows it wherever its lines were broken: its last word without
// the blanks after it, or, in text written without blanks, from its last wide character on.
std::string shownEnd(const std::string& text) {
    std::string end = text.substr(0, text.find_last_not_of(" \n") + 1);
    end = end.substr(end.find_last_of(" \n") + 1);
    std::size_t wide = std::string::npos;
    for (std::size_t at = 0; at < end.size(); ++at)
        if (static_cast<unsigned char>(end[at]) >= 0xE0) wide = at;
    return wide == std::string::npos ? end : end.substr(wide);
}

// The rows of a page's paragraphs that end well before the screen's edge although their
// paragraph goes on: the stumps a text leaves when its own line breaks come after the
// terminal's.
std::vector<std::string> orphanedLineEnds(const std::vector<std::string>& rows) {
    std::vector<std::string> orphaned;
    for (std::size_t at = 0; at + 1 < rows.size(); ++at)
        if (!rows[at].empty() && !rows[at + 1].empty() && screenColumns(rows[at]) < 60) orphaned.push_back(rows[at]);
    return orphaned;
}

// One walk per language, each compiling its locale and starting the program once (seconds
// apiece): every page on the sample source, its questions and the package list, in that
// language; no line wider than the 80 columns of the terminal, the installation-type page
// within its 24 rows, and Japanese lines that break where Japanese breaks.
class ConsoleWizardLanguageTest : public ConsoleWizardTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConsoleWizardLanguageTest, EveryPageSpeaksTheLanguageWithinTheScreen) {
    decideFeedback();
    const std::string language = GetParam();
    const auto text = [&](const char* key) {
        const std::string found = consoleText(language, key);
        EXPECT_FALSE(found.empty()) << key;
        return found;
    };
    const auto end = [&](const char* key, const std::string& after = "") { return shownEnd(text(key) + after); };
    const auto title = [](const std::string& header) { return header + "\n" + std::string(79, '=') + "\n\n"; };
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    auto session = start({"--console-interface", "--source", http.url()}, languageVariables(language));

    ASSERT_TRUE(session->waitFor(title(text("hello_page_hdr"))));
    ASSERT_TRUE(session->waitFor(end("hello_page_bottom")));
    const std::vector<std::string> welcome = terminalRows(screenLines(currentPage(session->screen())));
    const std::string password = "demo-Pa55word";
    const std::vector<Exchange> walk = {
        {end("hello_page_bottom"), "N\r"},
        {title(text("source_page_hdr")), ""},
        {end("source_page_bottom"), "S\r"},
        {end("source_select_source"), "3\r"},
        {end("source_enter_url", ":"), http.url() + "\r"},
        {title(text("source_page_hdr")), ""},
        {end("source_page_bottom"), "N\r"},
        {title(text("proxy_page_hdr")), ""},
        {end("proxy_page_bottom"), "S\r"},
        {end("proxy_enter_host", ":"), "\r"},
        {end("proxy_page_bottom"), "A\r"},
        {end("proxy_enter_username", ":"), "\r"},
        // Back to the source page, for the sample's own directory: the checks it gives are then
        // no downloads whose warnings the log shows in their own lines.
        {end("proxy_page_bottom"), "P\r"},
        {title(text("source_page_hdr")), ""},
        {end("source_page_bottom"), "S\r"},
        {end("source_select_source"), "1\r"},
        {"]:", sample_ + "\r"},  // after the target directory offered
        {title(text("source_page_hdr")), ""},
        {end("source_page_bottom"), "N\r"},
        {title(text("releases_page_hdr")), ""},
        {end("releases_page_bottom"), "1\r"},
        {end("releases_page_bottom"), "N\r"},
        // The update source's caution, in its own words.
        {"Quorl 17.5 restarts the web server during installation.", ""},
        {end("message_press_enter"), "\r"},
        {title((boost::format(text("insttypes_page_hdr1")) % "Quorl").str()), ""},
        {end("insttypes_page_bottom"), ""},
    };
    ASSERT_TRUE(drive(*session, walk)) << language;
    const std::vector<std::string> types = terminalRows(screenLines(currentPage(session->screen())));
    EXPECT_LE(types.size(), 24u) << language << ": the installation-type page scrolls\n" << currentPage(session->screen());
    session->type("L\r");
    const std::vector<Exchange> rest = {
        {title(text("components_page_hdr1") + "Quorl"), ""},
        {end("components_page_bottom_bottom_main"), "5\r"},
        {end("components_page_bottom_bottom_group"), "L\r"},
        {end("components_page_bottom_bottom_main"), "N\r"},
        {title(text("options_page_hdr")), ""},
        {end("options_page_bottom"), "N\r"},
        {"Administrator login [admin]: ", "\r"},
        {"Administrator password: ", password + "\r"},
        {end("retype_password"), password + "\r"},
        {"Port of the panel [8880]: ", "\r"},
        {"Serve the panel over HTTPS [yes]: ", "\r"},
        {"Directory for hosted sites: ", "C:\\Sites\r"},
        {shownEnd((boost::format(text("options_page_body7")) % 1).str()), "\r"},
        {end("options_page_body5"), "N\r"},
        {title(text("packages_page_hdr")), ""},
        {end("packages_page_bottom"), "S\r"},
        {end("message_press_enter"), "\r"},
        {title(text("packages_page_hdr")), ""},
        {end("packages_page_bottom"), "Q\r"},
    };
    ASSERT_TRUE(drive(*session, rest)) << language;
    EXPECT_EQ(0, session->exitCode()) << language;

    // What the administrator typed is echoed after the questions' colon and blank: the program
    // does not place it.
    const std::vector<std::string> typed = {http.url(), sample_, "C:\\Sites", "N", "S", "A", "L", "P", "Q", "1", "3", "5"};
    const auto endsWith = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    for (std::string line : screenLines(session->screen())) {
        for (const std::string& answer : typed) {
            if (!endsWith(line, answer)) continue;
            const std::string question = line.substr(0, line.size() - answer.size());
            if (endsWith(question, " ") || endsWith(question, ":") || endsWith(question, "：")) line = question;
        }
        EXPECT_LE(screenColumns(line), 80u) << language << ": " << line;
    }
    if (language == "ja_JP") {
        // The welcome texts, between the title and the menu.
        const auto menu = std::find_if(welcome.begin(), welcome.end(),
                                       [](const std::string& line) { return line.rfind("N)", 0) == 0; });
        ASSERT_GT(menu - welcome.begin(), 3);
        const std::vector<std::string> body(welcome.begin() + 3, menu);
        EXPECT_EQ(orphanedLineEnds(body), std::vector<std::string>()) << currentPage(session->screen());
        for (const std::string& line : body) {
            for (const char* closing : {"、", "。", "）", "」"}) EXPECT_NE(line.rfind(closing, 0), 0u) << line;
            for (const char* opening : {"（", "「"})
                EXPECT_FALSE(line.size() >= 3 && line.compare(line.size() - 3, 3, opening) == 0) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ConsoleWizardLanguageTest,
                         ::testing::Values("en_US", "de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP", "nl_NL", "ru_RU",
                                           "zh_CN", "zh_TW", "pl_PL", "pt_BR", "ko_KR"));

}  // namespace
