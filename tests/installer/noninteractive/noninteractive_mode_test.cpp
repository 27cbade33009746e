// The non-interactive mode as scripts drive it: the installer program run on an emulated machine
// against the sample update source, read from a local directory and over loopback HTTP. Each case
// states the command line, what the run prints (text or the XML status document, which must
// parse), the log line it leaves and its exit code.
#include "installer/noninteractive/noninteractive_run.h"

#include <gtest/gtest.h>

#include <tinyxml.h>
#include <boost/process.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "installer/home/installer_home.h"
#include "installer/run/system_exit.h"
#include "installer/sources/system_sources.h"
#include "system/build_constants.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/files.h"
#include "tests/support/kill_points.h"
#include "tests/support/killed_sequences.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_servers.h"

namespace fs = std::filesystem;
namespace bp = boost::process;

namespace {

using testsupport::readFile;

// A download's progress on the way depends on how its bytes arrive (a slow read shows "84%.."
// before "100% was finished."): the lines are compared without it.
std::string withoutPartialProgress(const std::string& printed) {
    static const std::regex partial("([0-9]+%\\.\\.)+");
    return std::regex_replace(printed, partial, "");
}

// What one run of the program left.
struct ProgramRun {
    int code = -1;
    std::string printed;  // standard output
    std::string errors;   // standard error
    std::string log;      // this run's part of the log file
};

// The files of the machine's drives (but the installer's own log), registry, Windows Installer
// products and services, by path, with their contents.
using Snapshot = std::map<std::string, std::string>;

class NonInteractiveModeTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        work_ = root_.string() + "-work";
        fs::create_directories(work_);
        // The sample's builds permit error reports: failed runs here must not start the sender.
        ASSERT_EQ(0, run({"--disable-feedback"}).code);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
        MachineRootFixture::TearDown();
    }

    fs::path logFile() const { return host("C:\\VondrelisInstaller\\zolvane3.log"); }

    // Runs the installer with `words` after the program name; `input` is its standard input.
    ProgramRun run(std::vector<std::string> words, const std::string& input = "") {
        const std::size_t logBefore = readFile(logFile()).size();
        const fs::path out = work_ / "out", err = work_ / "err", in = work_ / "in";
        testsupport::writeFile(in, input);
        fs::remove(out);  // the child writes over it without truncating
        fs::remove(err);
        bp::child child = start(words, out, err, in);
        child.wait();
        ProgramRun result{child.exit_code(), readFile(out), readFile(err), readFile(logFile())};
        result.log.erase(0, std::min(logBefore, result.log.size()));
        return result;
    }

    // Starts the installer; the sample's EXE installer finds the machine tool by ZOLVANE_BIN_DIR.
    static bp::child start(const std::vector<std::string>& words, const fs::path& out, const fs::path& err,
                           const fs::path& in) {
        return bp::child(ZOLVANE_BIN_DIR "/vondrelis_installer", bp::args(words), bp::std_out > out.string(),
                         bp::std_err > err.string(), bp::std_in < in.string(),
                         bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
    }

    // The words that choose the sample source and Quorl's release `release`.
    static std::vector<std::string> onSample(const std::string& source, std::vector<std::string> words,
                                             const std::string& release = "quorl-17.5") {
        std::vector<std::string> all = {"--source", source, "--select-release-id", release};
        all.insert(all.end(), words.begin(), words.end());
        return all;
    }

    // What `zolvane-machine` prints for `words` on this machine.
    std::string machineTool(const std::vector<std::string>& words) {
        const fs::path out = work_ / "tool";
        fs::remove(out);
        bp::child child(ZOLVANE_BIN_DIR "/zolvane-machine", bp::args(words), bp::std_out > out.string(),
                        bp::std_err > bp::null, bp::std_in < bp::null);
        child.wait();
        return readFile(out);
    }

    // Makes the machine trust the certificate authority `tls` signed its server certificate
    // with, as an administrator does: in the machine's Root store, through the machine tool.
    void trustAuthorityOf(const testservers::TlsFiles& tls) {
        const std::string thumbprint = machineTool({"certificates", "add-root", tls.caCertificate.string()});
        ASSERT_EQ(41u, thumbprint.size()) << thumbprint;
    }

    // The stores' lock files are left out: the emulation makes one when its store is first read,
    // and it never holds anything.
    Snapshot snapshot() const {
        Snapshot files;
        for (const char* store : {"drives", "registry", "msi", "services"}) {
            if (!fs::exists(root_ / store)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(root_ / store))
                if (entry.is_regular_file() && entry.path() != logFile() && entry.path().filename() != ".lock")
                    files[fs::relative(entry.path(), root_).string()] = readFile(entry.path());
        }
        return files;
    }

    fs::path work_;
};

// The root of the XML status document printed as the one line of `printed`; fails the test when
// it does not parse.
struct StatusDocument {
    explicit StatusDocument(const std::string& printed) {
        document.Parse(printed.c_str());
        EXPECT_FALSE(document.Error()) << document.ErrorDesc() << " in:\n" << printed;
        root = document.RootElement();
    }
    std::string status() const { return root && root->Attribute("status") ? root->Attribute("status") : ""; }
    std::string payload() const { return root && root->FirstChildElement() ? root->FirstChildElement()->Value() : ""; }
    TiXmlDocument document;
    TiXmlElement* root = nullptr;
};

struct ListingCase {
    const char* name;
    std::vector<std::string> words;  // after the source and the release selection
    int code;
    std::string printed;  // a text the listing prints
    std::string payload;  // the XML payload element; empty: the document has none
};

// The listings that read the catalogue and the components, but install nothing.
const ListingCase kListings[] = {
    {"releases", {"--show-releases"}, 0, "panel quorl-17.5 (Quorl 17.5)", "releases"},
    {"components", {"--show-components"}, 0, "  core              [install] - Quorl control panel", "releases"},
    {"installation types",
     {"--show-installation-types"},
     0,
     "    Typical - The panel with web hosting, mail and DNS",
     "products"},
};

TEST_F(NonInteractiveModeTest, ListingsPrintTheirTextAndAParsingDocumentFromALocalSource) {
    const std::string source = kSampleSource.string() + "/";
    for (const ListingCase& listing : kListings) {
        const ProgramRun text = run(onSample(source, listing.words));
        EXPECT_EQ(listing.code, text.code) << listing.name << "\n" << text.printed << text.errors;
        EXPECT_NE(std::string::npos, text.printed.find(listing.printed)) << listing.name << "\n" << text.printed;

        std::vector<std::string> xmlWords = listing.words;
        xmlWords.push_back("--enable-xml-output");
        const ProgramRun xml = run(onSample(source, xmlWords));
        EXPECT_EQ(0, xml.code) << listing.name;
        StatusDocument document(xml.printed);
        EXPECT_EQ("ok", document.status()) << listing.name << "\n" << xml.printed;
        EXPECT_EQ(listing.payload, document.payload()) << listing.name << "\n" << xml.printed;
    }
}

TEST_F(NonInteractiveModeTest, ListingsReadTheSameSourceOverHttpFtpAndAProxy) {
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    testservers::FtpTestServer ftp(kSampleSource, work_ / "ftp");
    testservers::ProxyTestServer proxy(work_ / "proxy", "proxyuser", "proxy-pw", "listing-proxy");
    const std::vector<std::string> throughProxy = {
        "--proxy-host", "127.0.0.1", "--proxy-port",     std::to_string(proxy.port()),
        "--proxy-user", "proxyuser", "--proxy-password", "proxy-pw"};
    const struct {
        const char* way;
        std::string source;
        std::vector<std::string> extra;
    } ways[] = {{"http", http.url(), {}}, {"ftp", ftp.url(), {}}, {"proxy", http.url(), throughProxy}};
    for (const auto& way : ways) {
        for (const ListingCase& listing : kListings) {
            std::vector<std::string> words = listing.words;
            words.insert(words.end(), way.extra.begin(), way.extra.end());
            const ProgramRun text = run(onSample(way.source, words));
            EXPECT_EQ(listing.code, text.code) << way.way << ", " << listing.name << "\n"
                                               << text.printed << text.errors;
            EXPECT_NE(std::string::npos, text.printed.find(listing.printed)) << way.way << ", " << listing.name << "\n"
                                                                             << text.printed;
            EXPECT_EQ(std::string::npos, text.log.find("proxy-pw")) << way.way;
        }
    }
    bool viaProxy = false;
    for (const testservers::Request& request : http.requests())
        viaProxy = viaProxy || (request.headers.count("via") &&
                                request.headers.at("via").find("listing-proxy") != std::string::npos);
    EXPECT_TRUE(viaProxy);
}

// Over HTTPS from a server whose authority the machine trusts, each listing prints what it
// prints over HTTP, in text and in XML. A test of its own: one more way in the table above would
// take it near the time limit of a test.
TEST_F(NonInteractiveModeTest, ListingsReadOverHttpsPrintWhatTheyPrintOverHttp) {
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    const testservers::TlsFiles tls = testservers::makeCertificates(work_ / "tls");
    testservers::HttpTestServer https(kSampleSource, work_ / "https", &tls);
    trustAuthorityOf(tls);
    for (const ListingCase& listing : kListings) {
        const ProgramRun overHttp = run(onSample(http.url(), listing.words));
        const ProgramRun text = run(onSample(https.url(), listing.words));
        EXPECT_EQ(listing.code, text.code) << listing.name << "\n" << text.printed << text.errors;
        EXPECT_NE(std::string::npos, text.printed.find(listing.printed)) << listing.name << "\n" << text.printed;
        EXPECT_EQ(withoutPartialProgress(overHttp.printed), withoutPartialProgress(text.printed)) << listing.name;

        std::vector<std::string> xmlWords = listing.words;
        xmlWords.push_back("--enable-xml-output");
        const ProgramRun xml = run(onSample(https.url(), xmlWords));
        const StatusDocument document(xml.printed);
        EXPECT_EQ("ok", document.status()) << listing.name << "\n" << xml.printed;
        EXPECT_EQ(listing.payload, document.payload()) << listing.name << "\n" << xml.printed;
    }
    EXPECT_LT(0, https.requestCount("/products.inf3"));
}

TEST_F(NonInteractiveModeTest, UpdatesAreAskedForTheInstalledReleaseOnly) {
    const ProgramRun text = run({"--source", kSampleSource.string() + "/", "--check-updates"});
    EXPECT_EQ(1, text.code) << text.printed;
    EXPECT_NE(std::string::npos,
              text.printed.find("ERROR: There is no installed product to process."))
        << text.printed;
}

TEST_F(NonInteractiveModeTest, AllReleasesAreListedWithoutASelection) {
    const ProgramRun text = run({"--source", kSampleSource.string() + "/", "--show-all-releases"});
    EXPECT_EQ(0, text.code) << text.printed;
    EXPECT_NE(std::string::npos, text.printed.find("panel quorl-18.0 (Quorl 18.0 Preview)")) << text.printed;
    EXPECT_NE(std::string::npos, text.printed.find("lumenforge")) << text.printed;
}

TEST_F(NonInteractiveModeTest, TheSystemsOfTheSelectedReleaseAreListedInTextOnly) {
    const std::string source = kSampleSource.string() + "/";
    const ProgramRun text = run(onSample(source, {"--show-os-list"}));
    EXPECT_EQ(0, text.code) << text.printed;
    EXPECT_NE(std::string::npos, text.printed.find("build-win2016-x64.inf3")) << text.printed;

    const ProgramRun xml = run(onSample(source, {"--show-os-list", "--enable-xml-output"}));
    EXPECT_EQ(0, xml.code);
    EXPECT_EQ("error", StatusDocument(xml.printed).status()) << xml.printed;
}

TEST_F(NonInteractiveModeTest, AListingThatNeedsAReleaseSaysNoneWasSelected) {
    for (const char* command : {"--show-os-list", "--show-components", "--show-packages"}) {
        const ProgramRun text = run({"--source", kSampleSource.string() + "/", command});
        EXPECT_EQ(1, text.code) << command;
        EXPECT_NE(std::string::npos, text.printed.find("ERROR: You did not select any version.")) << text.printed;
        EXPECT_NE(std::string::npos, text.log.find("Error: You did not select any version.")) << text.log;
    }
}

TEST_F(NonInteractiveModeTest, FeedbackCommandsRecordTheChoiceWithoutReadingTheSource) {
    const struct {
        std::vector<std::string> words;
        const char* value;
        const char* data;
    } cases[] = {
        {{"--enable-feedback"}, "SendFeedback", "true"},
        {{"--disable-feedback"}, "SendFeedback", "false"},
        {{"--set-feedback-product", "hyk"}, "SendFeedbackProduct", "hyk"},
        {{"--set-feedback-group-id", "fleet-7"}, "SendFeedbackGroupId", "fleet-7"},
    };
    for (const auto& feedback : cases) {
        std::vector<std::string> words = feedback.words;
        words.insert(words.end(), {"--source", "http://127.0.0.1:9/unreachable/"});
        const ProgramRun result = run(words);
        EXPECT_EQ(0, result.code) << feedback.value << "\n" << result.printed;
        EXPECT_EQ(std::string(feedback.data) + "\n",
                  machineTool({"reg", "get", "HKLM\\SOFTWARE\\Quorl\\KRV Config\\Config", feedback.value}))
            << feedback.value;
    }
}

TEST_F(NonInteractiveModeTest, ListingsChangeNothingOnTheMachine) {
    const std::string source = kSampleSource.string() + "/";
    run(onSample(source, {"--show-releases"}));  // the first run makes the installer's home
    const Snapshot before = snapshot();
    for (const ListingCase& listing : kListings) run(onSample(source, listing.words));
    EXPECT_EQ(before, snapshot());
}

TEST_F(NonInteractiveModeTest, RemovalIsConfirmedOnlyByAnAnswerOfYes) {
    const struct {
        const char* answer;
        bool confirmed;
    } cases[] = {{"", false},   {"\n", false}, {"n\n", false},    {"no\n", false}, {"maybe\n", false},
                 {"y\n", true}, {"Y\n", true}, {"  yes\n", true}, {"yes", true}};
    for (const auto& reply : cases) {
        std::istringstream in(reply.answer);
        std::ostringstream out;
        EXPECT_EQ(reply.confirmed, confirmRemoval(in, out, "Removal of quorl-17.5", "Remove quorl-17.5?"))
            << "'" << reply.answer << "'";
        EXPECT_EQ("Removal of quorl-17.5\nRemove quorl-17.5? [y/N] ", out.str());
    }
}

// A run that finds nothing to process and nothing installed fails; in XML mode a script sees the
// failure in the document, not in the exit code.
TEST_F(NonInteractiveModeTest, ANothingToProcessFailureIsStatedInTheXmlDocument) {
    const std::vector<std::string> words =
        onSample(kSampleSource.string() + "/", {"--upgrade-installed-components", "--enable-xml-output"});
    const ProgramRun xml = run(words);
    EXPECT_EQ(0, xml.code);
    const StatusDocument document(xml.printed);
    EXPECT_EQ("error", document.status()) << xml.printed;
    ASSERT_NE(nullptr, document.root) << xml.printed;
    EXPECT_STREQ("There is no installed product to process.", document.root->Attribute("error_message"));
    EXPECT_NE(std::string::npos, xml.log.find("There is no installed product to process.")) << xml.log;
}

// ---- Changes: install, upgrade, remove, and the outcomes that change nothing ------------------

// A change and what it must leave: printed text, the log line and the exit code, then the
// products the Windows Installer lists afterwards (empty: not looked at).
struct ChangeStep {
    const char* name;
    std::vector<std::string> words;  // after the source and the administrator password
    std::string input;               // standard input
    int code;
    std::string logged;  // a log line of the run
    std::vector<std::string> productsAfter;
    std::string coreAfter;  // the version quorl-core records afterwards; empty: not looked at
};

const char* const kCore = "Quorl control panel";
const char* const kWeb = "Quorl web hosting";

class NonInteractiveChangeTest : public NonInteractiveModeTest {
protected:
    // Runs `steps` in order on this test's machine, from `source`.
    template <std::size_t N>
    void runChangeSteps(const std::string& source, const ChangeStep (&steps)[N]);
};

TEST_F(NonInteractiveChangeTest, QuorlIsInstalledUpgradedAndRemovedFromALocalSource) {
    const ChangeStep steps[] = {
        {"upgrade with nothing installed",
         {"--select-release-id", "quorl-17.5", "--upgrade-installed-components"},
         "",
         1,
         "There is no installed product to process.",
         {"none"},
         ""},
        {"major updates disabled",
         {"--select-release-id", "quorl-17.5", "--install-everything", "--disable-major-updates"},
         "",
         0,
         "Available updates were not installed because they are major updates",
         {"none"},
         ""},
        // An installation type belongs to a product: these steps name the panel's.
        {"custom type",
         {"--select-product-id", "panel", "--select-release-id", "quorl-17.5", "--installation-type", "Custom"},
         "",
         1,
         "Error: --installation-type Custom isn't allowed in non interacrive mode.",
         {"none"},
         ""},
        {"typical type",
         {"--select-product-id", "panel", "--select-release-id", "quorl-17.5", "--installation-type", "Typical"},
         "",
         0,
         "The changes were applied successfully.",
         {kCore, kWeb},
         ""},
        {"a type for an installed product",
         {"--select-product-id", "panel", "--select-release-id", "quorl-17.5", "--installation-type", "Minimal"},
         "",
         1,
         "Error: Installation types can be used only for installing a product that is not installed yet.",
         {},
         ""},
        {"the rest by name",
         {"--select-release-id", "quorl-17.5", "--install-component", "backup", "--install-component", "stats-light"},
         "",
         0,
         "The changes were applied successfully.",
         {},
         ""},
        {"everything",
         {"--select-release-id", "quorl-17.5", "--install-everything"},
         "",
         0,
         "You already have the latest version of product(s) and all selected components",
         {kCore, kWeb},
         ""},
        {"upgrade to the next release",
         {"--select-release-id", "quorl-17.6", "--upgrade-installed-components"},
         "",
         0,
         "The changes were applied successfully.",
         {kCore, kWeb},
         "17.6-1\n"},
        // The panel's Windows Installer product is at 17.6 now: that release is the installed one.
        {"the upgraded release", {"--show-releases"}, "", 0, "Release quorl-17.6 is currently installed", {}, ""},
        {"removal declined",
         {"--remove-everything", "--interactive-uninstall"},
         "\n",
         0,
         "Removal was cancelled by the user.",
         {kCore, kWeb},
         ""},
        // What needs the panel goes with it, said first.
        {"removal of the panel",
         {"--select-release-id", "quorl-17.6", "--remove-component", "core"},
         "",
         0,
         "The following components are removed because of dependencies: ",
         {"none"},
         ""},
        {"removal with nothing installed",
         {"--remove-everything"},
         "",
         1,
         "Error: There is no installed product to process.",
         {"none"},
         ""},
    };
    runChangeSteps(kSampleSource.string() + "/", steps);
}

// Lumenforge and Quorl are not to be installed on one server: once Lumenforge is installed, its
// release counts as the installed one and Quorl's releases are no longer offered.
TEST_F(NonInteractiveChangeTest, QuorlIsNotOfferedBesideAnInstalledLumenforge) {
    const std::string source = kSampleSource.string() + "/";
    const ProgramRun lumenforge = run({"--source", source, "--select-product-id", "lumenforge", "--select-release-id",
                                       "lumenforge-2.1", "--installation-type", "Full"});
    ASSERT_EQ(0, lumenforge.code) << lumenforge.printed << lumenforge.errors;
    const ProgramRun releases = run({"--source", source, "--show-all-releases"});
    EXPECT_NE(std::string::npos,
              releases.printed.find("lumenforge lumenforge-2.1 (Lumenforge 2.1) (currently installed)"))
        << releases.printed;
    const ProgramRun quorl =
        run(onSample(source, {"--set-option", "admin_password=pass word 1", "--install-everything"}));
    EXPECT_EQ(1, quorl.code) << quorl.printed;
    EXPECT_NE(std::string::npos, quorl.printed.find("There is no release with ID 'quorl-17.5'")) << quorl.printed;
    const std::string products = machineTool({"msi", "list"});
    EXPECT_EQ(std::string::npos, products.find(kCore)) << products;
}

// The sample's migration assistant is hidden for a fresh installation on the faces' release pages
// only: a script's listing names it, and a script naming it installs it, after which the listing
// calls it installed. Its description requires an installer this one satisfies: the run says so
// in its log and goes on, fetching no installer and restarting into none.
TEST_F(NonInteractiveChangeTest, AHiddenProductIsListedAndInstalledWhenAScriptNamesIt) {
    const std::string source = kSampleSource.string() + "/";
    const ProgramRun listed = run({"--source", source, "--show-releases", "--debug"});
    EXPECT_EQ(0, listed.code) << listed.printed << listed.errors;
    EXPECT_NE(std::string::npos, listed.printed.find("migrator migrator-1.0 (Quorl Migration Assistant 1.0) (stable)"))
        << listed.printed;
    EXPECT_NE(std::string::npos,
              listed.log.find("Current zolvane version '" + std::string(build::kVersion) + "', required = '3.17.0'"))
        << listed.log;
    for (const char* upgrade : {"won't upgrade self", "Getting new version", "Doing restart"})
        EXPECT_EQ(std::string::npos, listed.log.find(upgrade)) << upgrade;

    const ProgramRun installed = run({"--source", source, "--select-product-id", "migrator", "--select-release-latest",
                                      "--install-component", "assistant"});
    ASSERT_EQ(0, installed.code) << installed.printed << installed.errors;
    EXPECT_NE(std::string::npos, machineTool({"msi", "list"}).find("Quorl Migration Assistant"));
    // The runtime, a package of the build's bootstrapper in no component, comes first because the
    // assistant requires it.
    const std::string runtime = "HKLM\\SOFTWARE\\Vondrelis\\Migrator\\Runtime";
    EXPECT_EQ("1.0-1\n", machineTool({"reg", "get", "--64", runtime, "Version"}));
    const std::size_t runtimeInstalled = installed.log.find(
        "Package action: WriteRegistryString, package: "
        "quorl-migrator-runtime");
    ASSERT_NE(std::string::npos, runtimeInstalled) << installed.log;
    EXPECT_LT(runtimeInstalled, installed.log.find("Package action: InstallMsiPackage, package: quorl-migrator,"));
    const ProgramRun xml =
        run({"--source", source, "--select-product-id", "migrator", "--show-releases", "--enable-xml-output"});
    EXPECT_NE(std::string::npos, xml.printed.find("<release id=\"migrator-1.0\" action=\"up2date\"")) << xml.printed;
    for (const auto& entry : fs::directory_iterator(host("C:\\VondrelisInstaller")))
        EXPECT_EQ(entry.path().filename().string().rfind("vondrelis_installer_", 0), std::string::npos) << entry.path();

    // No component owns the runtime: removing everything of the assistant leaves it.
    const ProgramRun removed =
        run({"--source", source, "--select-product-id", "migrator", "--select-release-latest", "--remove-everything"},
            "yes\n");
    ASSERT_EQ(0, removed.code) << removed.printed << removed.errors;
    EXPECT_EQ(std::string::npos, machineTool({"msi", "list"}).find("Quorl Migration Assistant"));
    EXPECT_EQ("1.0-1\n", machineTool({"reg", "get", "--64", runtime, "Version"}));
}

// The migration assistant's import of mailboxes: its importer, a port, is scheduled whenever
// the component is chosen, and notes the sequence it ran. Where the import's rules are gone the
// component is chosen again and the importer, at the version installed, runs "update" (repairing
// the MSI it installed by its path); an installed importer newer than the offered one stops the
// run before its "nothing" sequence or anything else could run; a removal takes the MSI away.
TEST_F(NonInteractiveChangeTest, TheMailImportRunsTheSequenceOfItsInstalledVersion) {
    const std::string source = kSampleSource.string() + "/";
    const std::vector<std::string> mailImport = {
        "--source",   source, "--select-product-id", "migrator", "--select-release-latest", "--install-component",
        "mail-import"};
    const std::string records = "HKLM\\SOFTWARE\\Vondrelis\\Migrator\\Packages";
    const std::string notes = "HKLM\\SOFTWARE\\Vondrelis\\Migrator\\MailImport";
    const auto note = [&](const char* name) { return machineTool({"reg", "get", "--64", notes, name}); };
    const auto loseTheRules = [&] { machineTool({"reg", "set", "--64", notes, "Rules", "REG_SZ", ""}); };

    const ProgramRun installed = run(mailImport);
    ASSERT_EQ(0, installed.code) << installed.printed << installed.errors;
    EXPECT_EQ("install\n", note("Sequence"));
    EXPECT_NE(std::string::npos, machineTool({"msi", "list"}).find("Quorl Migration Mail Import"));
    EXPECT_NE(std::string::npos,
              installed.log.find("Package action: InstallMsiFile, package: quorl-migrator-mail, exec time: "))
        << installed.log;
    const ProgramRun again = run(mailImport);
    EXPECT_NE(std::string::npos, again.printed.find("You already have the latest version")) << again.printed;

    loseTheRules();
    const ProgramRun updated = run(mailImport);
    ASSERT_EQ(0, updated.code) << updated.printed << updated.errors;
    EXPECT_EQ("update\n", note("Sequence"));
    EXPECT_EQ("1.0-1\n", note("Rules"));
    EXPECT_NE(std::string::npos, updated.log.find("command-line='REINSTALL=ALL REINSTALLMODE=vamus'")) << updated.log;
    EXPECT_NE(std::string::npos, machineTool({"msi", "list"}).find("Quorl Migration Mail Import"));

    loseTheRules();
    machineTool({"reg", "set", "--64", records, "quorl-migrator-mail", "REG_SZ", "1.1-1"});
    const ProgramRun newer = run(mailImport);
    EXPECT_EQ(1, newer.code);
    EXPECT_NE(
        std::string::npos,
        newer.printed.find("You have a newer version of the quorl-migrator-mail package installed on your system."))
        << newer.printed << newer.errors;
    EXPECT_EQ("update\n", note("Sequence"));
    EXPECT_EQ("\n", note("Rules"));

    machineTool({"reg", "set", "--64", records, "quorl-migrator-mail", "REG_SZ", "1.0-1"});
    const ProgramRun removed = run({"--source", source, "--select-product-id", "migrator", "--select-release-latest",
                                    "--remove-component", "mail-import"});
    ASSERT_EQ(0, removed.code) << removed.printed << removed.errors;
    EXPECT_EQ("\n", note("Sequence"));
    const std::string products = machineTool({"msi", "list"});
    EXPECT_EQ(std::string::npos, products.find("Quorl Migration Mail Import")) << products;
    EXPECT_NE(std::string::npos, products.find("Quorl Migration Assistant")) << products;
}

// Install, upgrade and removal from a remote source. The packages are downloaded into the
// installer's target directory; the sample's mail server comes as an EXE installer, which runs
// although the download gave it no execute bits.
const ChangeStep kRemoteChangeSteps[] = {
    {"panel, web hosting and mail",
     {"--select-release-id", "quorl-17.5", "--install-component", "core", "--install-component", "web",
      "--install-component", "mail"},
     "",
     0,
     "The changes were applied successfully.",
     {kCore, kWeb},
     "17.5-1\n"},
    {"upgrade to the next release",
     {"--select-release-id", "quorl-17.6", "--upgrade-installed-components"},
     "",
     0,
     "The changes were applied successfully.",
     {kCore, kWeb},
     "17.6-1\n"},
    {"removal", {"--remove-everything"}, "", 0, "The changes were applied successfully.", {"none"}, ""},
};

TEST_F(NonInteractiveChangeTest, QuorlIsInstalledUpgradedAndRemovedOverHttp) {
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    runChangeSteps(http.url(), kRemoteChangeSteps);
}

TEST_F(NonInteractiveChangeTest, QuorlIsInstalledUpgradedAndRemovedOverHttpsFromATrustedServer) {
    testservers::clearProxyEnvironment();
    const testservers::TlsFiles tls = testservers::makeCertificates(work_ / "tls");
    testservers::HttpTestServer https(kSampleSource, work_ / "https", &tls);
    trustAuthorityOf(tls);
    runChangeSteps(https.url(), kRemoteChangeSteps);
}

// A server that sends more than a package's declared size is not sending that package: the
// download stops as soon as it is longer, fails, and leaves no temporary file behind.
TEST_F(NonInteractiveModeTest, APackageLongerThanItsDeclaredSizeIsRefusedAndLeavesNoFile) {
    testservers::clearProxyEnvironment();
    const fs::path source = work_ / "grown";
    fs::copy(kSampleSource, source, fs::copy_options::recursive);
    const fs::path package = source / "quorl/17.5/dist/quorl-core.msi";
    testsupport::writeFile(package, readFile(package) + std::string(8 << 20, 'x'));
    testservers::HttpTestServer http(source, work_ / "http");

    const ProgramRun result =
        run(onSample(http.url(), {"--install-component", "core", "--set-option", "admin_password=pass word 1"}));
    EXPECT_EQ(1, result.code) << result.printed;
    EXPECT_NE(std::string::npos, result.printed.find("bytes its description declares.")) << result.printed;
    EXPECT_EQ(1, http.requestCount("/quorl/17.5/dist/quorl-core.msi"));
    for (const auto& entry : fs::recursive_directory_iterator(host("C:\\VondrelisInstaller")))
        EXPECT_NE(".tmp", entry.path().extension()) << entry.path();
}

// The program trusts what its machine trusts, and nothing more: without the server's authority
// in the machine's Root store the handshake fails before any request.
TEST_F(NonInteractiveModeTest, AnHttpsSourceWhoseAuthorityTheMachineDoesNotTrustIsNotRead) {
    testservers::clearProxyEnvironment();
    const testservers::TlsFiles tls = testservers::makeCertificates(work_ / "tls");
    testservers::HttpTestServer https(kSampleSource, work_ / "https", &tls);
    const ProgramRun text = run(onSample(https.url(), {"--show-releases", "--download-retry-count", "1"}));
    EXPECT_EQ(1, text.code) << text.printed << text.errors;
    EXPECT_NE(std::string::npos, text.printed.find("Failed to download the package " + https.url() + "products.inf3"))
        << text.printed;
    EXPECT_NE(std::string::npos, text.printed.find("SSL certificate problem")) << text.printed;
    EXPECT_TRUE(https.requests().empty());
}

// A mirror of one build, made over HTTP, serves as an update source of its own: installing
// everything from it leaves the machine as installing from the original does.
TEST_F(NonInteractiveChangeTest, AMirrorInstallsWhatItsOriginalInstalls) {
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    const fs::path mirror = work_ / "mirror";
    const ProgramRun mirrored = run({"--source", http.url(), "--target", mirror.string(), "--select-release-id",
                                     "quorl-17.5", "--mirror-os", "build-win2012r2-x64.inf3"});
    ASSERT_EQ(0, mirrored.code) << mirrored.printed << mirrored.errors;

    const auto installEverythingFrom = [&](const std::string& source) {
        const ProgramRun installed = run({"--source", source, "--set-option", "admin_password=pass word 1",
                                          "--select-release-id", "quorl-17.5", "--install-everything"});
        EXPECT_EQ(0, installed.code) << source << "\n" << installed.printed << installed.errors;
        return machineTool({"msi", "list"}) +
               machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages"});
    };
    const std::string fromMirror = installEverythingFrom(mirror.string() + "/");
    EXPECT_NE(std::string::npos, fromMirror.find(kCore)) << fromMirror;
    const ProgramRun removed = run({"--source", mirror.string() + "/", "--remove-everything"});
    ASSERT_EQ(0, removed.code) << removed.printed << removed.errors;
    EXPECT_EQ(fromMirror, installEverythingFrom(kSampleSource.string() + "/"));
}

// A change names every installed component it takes away that the administrator did not name,
// whatever takes it, before it changes anything: here the next release's web hosting conflicts
// with the installed mail server, which the upgrade removes.
TEST_F(NonInteractiveChangeTest, AChangeNamesTheComponentsItRemovesUnasked) {
    const std::string source =
        testsupport::copySampleWithEdits(kSampleSource, work_ / "conflict",
                                         {{"<package name=\"quorl-web\" file=\"\" version=\"17.6\"",
                                           "<conflicts>mail</conflicts>\n    <package name=\"quorl-web\" file=\"\" "
                                           "version=\"17.6\""}})
            .string() +
        "/";
    const auto change = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {"--source", source, "--select-product-id", "panel", "--set-option",
                                     "admin_password=pass word 1"});
        const ProgramRun result = run(words);
        EXPECT_EQ(0, result.code) << result.printed << result.errors;
        return result;
    };
    const std::string announcement = "The following components are removed because of dependencies: ";
    const ProgramRun installed = change({"--select-release-id", "quorl-17.5", "--install-component", "core",
                                         "--install-component", "web", "--install-component", "mail"});
    EXPECT_EQ(std::string::npos, installed.printed.find(announcement)) << installed.printed;

    const ProgramRun upgraded = change({"--select-release-id", "quorl-17.6", "--upgrade-installed-components"});
    const std::size_t said = upgraded.log.find(announcement + "Mail server (mail)\n");
    EXPECT_NE(std::string::npos, upgraded.printed.find(announcement + "Mail server (mail)\n")) << upgraded.printed;
    EXPECT_LT(said, upgraded.log.find("Bootstrapper")) << upgraded.log;
    EXPECT_EQ("\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", "quorl-mail"}));

    // What the administrator names is not announced.
    const ProgramRun removed = change({"--remove-everything"});
    EXPECT_EQ(std::string::npos, removed.printed.find(announcement)) << removed.printed;
}

// What may only go when named is not taken along: removing web hosting, which the full
// statistics need, is refused while they are installed, and nothing changes.
TEST_F(NonInteractiveChangeTest, ARemovalThatTakesAComponentDenyingItIsRefused) {
    const std::string source = kSampleSource.string() + "/";
    const auto change = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {"--source", source, "--select-product-id", "panel", "--select-release-id",
                                     "quorl-17.5", "--set-option", "admin_password=pass word 1"});
        return run(words);
    };
    const ProgramRun typical = change({"--installation-type", "Typical"});
    ASSERT_EQ(0, typical.code) << typical.printed << typical.errors;
    const ProgramRun statistics = change({"--install-component", "stats-full"});
    ASSERT_EQ(0, statistics.code) << statistics.printed << statistics.errors;
    const ProgramRun refused = change({"--remove-component", "web"});
    EXPECT_EQ(1, refused.code);
    EXPECT_NE(std::string::npos, refused.printed.find("cannot be removed implicitly: Full site statistics (stats-full)"))
        << refused.printed;
    EXPECT_EQ("17.5-1\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", "quorl-web"}));
}

// The values of the packages' records of Quorl that are not empty, one "name=value" each.
std::vector<std::string> recordedPackages(const std::string& listing) {
    std::vector<std::string> recorded;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t type = line.find("\tREG_SZ\t");
        if (type != std::string::npos && type + 8 < line.size())
            recorded.push_back(line.substr(0, type) + "=" + line.substr(type + 8));
    }
    return recorded;
}

// Of a radio group's members at most one is installed: the full statistics named for
// installation take the place of the light ones, said before anything changes.
TEST_F(NonInteractiveChangeTest, AMemberOfARadioGroupNamedForInstallationReplacesTheInstalledOne) {
    const std::string source = kSampleSource.string() + "/";
    const auto change = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {"--source", source, "--select-product-id", "panel", "--select-release-id",
                                     "quorl-17.5", "--set-option", "admin_password=pass word 1"});
        return run(words);
    };
    const ProgramRun light =
        change({"--install-component", "core", "--install-component", "web", "--install-component", "stats-light"});
    ASSERT_EQ(0, light.code) << light.printed << light.errors;
    const ProgramRun full = change({"--install-component", "stats-full", "--set-option", "enable_https=true"});
    EXPECT_EQ(0, full.code) << full.printed << full.errors;
    // Switched on, the box is on for the package while the settings under it keep their defaults.
    EXPECT_EQ("true\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", "Https"}));
    EXPECT_NE(std::string::npos, full.printed.find("The component 'stats-full' takes the place of the installed "
                                                   "'stats-light' of the radio group 'statistics'"))
        << full.printed;
    EXPECT_EQ(recordedPackages(machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages"})),
              (std::vector<std::string>{"quorl-core=17.5-1", "quorl-web=17.5-1", "quorl-stats-full=2.0-1"}));
}

// Lumenforge's build walked by name and by type: its own "Full" type, which is not everything;
// a blog that needs the page-editor radio group, whose named default is a legacy member never
// chosen; comments in conflict; and the blog's check, which only warns. Each step starts where the
// one before ended, and the packages Lumenforge records tell what the machine has.
TEST_F(NonInteractiveChangeTest, LumenforgesTypesGroupsConflictsAndWarningsAreFollowed) {
    const std::string source = kSampleSource.string() + "/";
    const std::string kRecords = "HKLM\\SOFTWARE\\Vondrelis\\Lumenforge\\Packages";
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string preset;  // a package record written before the run, "name=value"
        int code;
        std::vector<std::string> printed;
        std::set<std::string> recorded;
    } steps[] = {
        {"the components in XML: the classic editor marked legacy, the conflict and the group named",
         {"--show-components", "--enable-xml-output"},
         "",
         0,
         {"<component legacy=\"true\" id=\"editor-classic\"", "<dependency id=\"comments\" type=\"conflict\" />",
          "<dependency id=\"editor\" type=\"required\" />"},
         {}},
        {"the types: the written Full and no other",
         {"--show-installation-types"},
         "",
         0,
         {"Installation types for Lumenforge:\n    Standard - The site builder alone\n    Complete - The site builder "
          "with its themes\n    Full - The site builder with its themes, a blog and comments\n    Custom - "},
         {}},
        {"everything takes both comments, which are refused before any check runs",
         {"--install-everything", "--enable-xml-output"},
         "",
         0,
         {"status=\"install_error\"",
          "The components &apos;comments&apos; and &apos;comments-hosted&apos; cannot be "
          "installed together."},
         {}},
        {"two comments in conflict named together are refused",
         {"--install-component", "builder", "--install-component", "comments", "--install-component",
          "comments-hosted"},
         "",
         1,
         {"cannot be installed together"},
         {}},
        {"Full: the blog brings the first editor that is not legacy, its check warns",
         {"--installation-type", "Full"},
         "",
         0,
         {"Warning: Checking components before updating:\nmail for the blog\n  No mail server is configured for the "
          "site builder: the blog cannot notify its authors by mail.\n",
          "The changes were applied successfully."},
         {"lumenforge=2.1-1", "lumenforge-blog=2.1-1", "lumenforge-editor-visual=2.1-1", "lumenforge-comments=2.1-1"}},
        {"the outside comments named take the place of the built-in ones",
         {"--install-component", "comments-hosted"},
         "",
         0,
         {"The following components are removed because of dependencies: Comments (comments)\n"},
         {"lumenforge=2.1-1", "lumenforge-blog=2.1-1", "lumenforge-editor-visual=2.1-1",
          "lumenforge-comments-hosted=2.1-1"}},
        {"another editor named replaces the installed one",
         {"--install-component", "editor-code"},
         "",
         0,
         {"The component 'editor-code' takes the place of the installed 'editor-visual' of the radio group 'editor'"},
         {"lumenforge=2.1-1", "lumenforge-blog=2.1-1", "lumenforge-editor-code=2.1-1",
          "lumenforge-comments-hosted=2.1-1"}},
        {"an outdated legacy editor is not upgraded with the rest",
         {"--upgrade-installed-components"},
         "lumenforge-editor-classic=2.0-1",
         0,
         {"You already have the latest version of product(s) and all selected components"},
         {"lumenforge=2.1-1", "lumenforge-blog=2.1-1", "lumenforge-editor-code=2.1-1",
          "lumenforge-comments-hosted=2.1-1", "lumenforge-editor-classic=2.0-1"}},
    };
    for (const auto& step : steps) {
        if (!step.preset.empty()) {
            const std::size_t equals = step.preset.find('=');
            machineTool({"reg", "set", "--64", kRecords, step.preset.substr(0, equals), "REG_SZ",
                         step.preset.substr(equals + 1)});
        }
        std::vector<std::string> words = {
            "--source", source, "--select-product-id", "lumenforge", "--select-release-id", "lumenforge-2.1"};
        words.insert(words.end(), step.words.begin(), step.words.end());
        const ProgramRun result = run(words);
        EXPECT_EQ(step.code, result.code) << step.name << "\n" << result.printed << result.errors;
        for (const std::string& text : step.printed)
            EXPECT_NE(std::string::npos, result.printed.find(text)) << step.name << "\n" << result.printed;
        // The blog's second check is filed to follow its installation; nothing runs it.
        if (step.words[0] == "--installation-type") {
            EXPECT_NE(std::string::npos, result.log.find("Examination added: blog pages, context=blog")) << result.log;
        }
        EXPECT_EQ(std::string::npos, result.log.find("blog-pages.cmd\" ")) << step.name;
        const std::vector<std::string> recorded = recordedPackages(machineTool({"reg", "list", "--64", kRecords}));
        EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()), step.recorded) << step.name;
    }
    EXPECT_NE(std::string::npos, machineTool({"msi", "list"}).find("Lumenforge site builder"));
}

// A removal of everything leaves nothing of Quorl, also of what the upgrade to 17.6 kept as 17.5
// installed it: the light statistics and the other name server.
TEST_F(NonInteractiveChangeTest, RemovingEverythingAfterAnUpgradeLeavesNoPackageOfQuorl) {
    const ChangeStep steps[] = {
        {"17.5 with the light statistics and the Windows name server",
         {"--select-release-id", "quorl-17.5", "--install-component", "core", "--install-component", "web",
          "--install-component", "stats-light", "--install-component", "dns-windows"},
         "",
         0,
         "The changes were applied successfully.",
         {kCore, kWeb},
         "17.5-1\n"},
        {"upgrade to the next release",
         {"--select-release-id", "quorl-17.6", "--upgrade-installed-components"},
         "",
         0,
         "The changes were applied successfully.",
         {kCore, kWeb},
         "17.6-1\n"},
        {"removal", {"--remove-everything"}, "", 0, "The changes were applied successfully.", {"none"}, ""},
    };
    runChangeSteps(kSampleSource.string() + "/", steps);
    EXPECT_EQ(recordedPackages(machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages"})),
              std::vector<std::string>{});
}

// The full statistics' account password must satisfy the server's password policy, checked for
// the account "quorlstats", which the machine does not have: the policy applies all the same.
// Each refusal names the policy's reason, in text and in the XML document; none shows the value.
TEST_F(NonInteractiveChangeTest, TheStatisticsPasswordMustSatisfyThePasswordPolicy) {
    const std::string source = kSampleSource.string() + "/";
    ASSERT_EQ(0, run(onSample(source, {"--install-everything", "--set-option", "admin_password=pass word 1"})).code);
    const std::vector<std::string> statistics = {"--install-component", "stats-full", "--set-option"};
    struct Refusal {
        const char* password;
        const char* reason;
    };
    const Refusal refusals[] = {
        {"Ab1!", "because it is too short."},
        {"statsonly", "because it is not complex enough."},
        {"My-QuorlStats-1", "because it is not complex enough."},  // holds the account's name
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> words = statistics;
        words.push_back(std::string("stats_password=") + refusal.password);
        const ProgramRun text = run(onSample(source, words));
        EXPECT_EQ(1, text.code) << refusal.password;
        const std::string shown = text.printed + text.errors;
        EXPECT_NE(shown.find("Unable to apply the setting 'stats_password' because of incorrect value ('*') :  - "
                             "The specified password does not meet the password policy requirements " +
                             std::string(refusal.reason)),
                  std::string::npos)
            << shown;
        words.push_back("--enable-xml-output");
        const ProgramRun xml = run(onSample(source, words));
        const StatusDocument document(xml.printed);
        EXPECT_EQ("install_error", document.status()) << xml.printed;
        EXPECT_NE(xml.printed.find(refusal.reason), std::string::npos) << xml.printed;
        for (const ProgramRun* refused : {&text, &xml})
            EXPECT_EQ((refused->printed + refused->errors + refused->log).find(refusal.password), std::string::npos)
                << refusal.password;
    }
    EXPECT_EQ("\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages",
                                 "quorl-stats-full"}));

    std::vector<std::string> words = statistics;
    words.push_back("stats_password=Stats-Pa55word");
    const ProgramRun accepted = run(onSample(source, words));
    EXPECT_EQ(0, accepted.code) << accepted.printed << accepted.errors;
    EXPECT_EQ((accepted.printed + accepted.errors + accepted.log).find("Stats-Pa55word"), std::string::npos);
    EXPECT_EQ("2.0-1\n", machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages",
                                      "quorl-stats-full"}));
}

// What the sample's rules read from the machine and its bootstrapper's actions leave: the
// statistics added to an installed panel (in the XML mode) note its version and its program's,
// the web server's name, version, program and its version, product, access log feature and the
// log format its own command prints, and keep the retention a former installation recorded; the
// build's actions note the end of each change, and a patch.
TEST_F(NonInteractiveChangeTest, TheSamplesRulesReadTheMachineAndItsBootstrapperNotesEachChange) {
    const std::string source = kSampleSource.string() + "/";
    const auto homeText = [&](const char* name) { return readFile(host(std::string("C:\\VondrelisInstaller\\") + name)); };
    const auto statsValue = [&](const char* name) {
        return machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", name});
    };
    const ProgramRun installed = run(onSample(source, {"--install-everything", "--set-option", "admin_password=pass word 1"}));
    ASSERT_EQ(0, installed.code) << installed.printed << installed.errors;
    EXPECT_EQ(homeText("post.log"), "packages installed\ninstallation committed\n");
    EXPECT_EQ(homeText("post-patch.log"), "patch 1 installed\n");
    EXPECT_NE(installed.log.find("Skip bootstrapper action: parent_name='quorl-17.5', sequence='post'"),
              std::string::npos)
        << installed.log;

    // A former installation's retention, kept in the registry, is the default.
    ASSERT_EQ("", machineTool({"reg", "set", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Stats", "RetentionDays",
                               "REG_DWORD", "90"}));
    const ProgramRun statistics = run(onSample(source, {"--install-component", "stats-full", "--enable-xml-output"}));
    ASSERT_EQ(0, statistics.code) << statistics.printed << statistics.errors;
    EXPECT_EQ("install_ok", StatusDocument(statistics.printed).status()) << statistics.printed;
    EXPECT_EQ("90\n", statsValue("RetentionDays"));
    for (const auto& [name, value] : testsupport::kStatisticsFactsOfInstalledQuorl)
        EXPECT_EQ(std::string(value) + "\n", statsValue(name)) << name;
    EXPECT_EQ(homeText("post.log"),
              "packages installed\ninstallation committed\nfull statistics set up\npackages installed\n"
              "installation committed\n");

    ASSERT_EQ(0, run(onSample(source, {"--remove-everything"})).code);
    EXPECT_EQ("", machineTool({"msi", "list"}));
    EXPECT_EQ(homeText("post.log").substr(homeText("post.log").rfind("installation committed\n")),
              "installation committed\ncomponents removed\n");
}

template <std::size_t N>
void NonInteractiveChangeTest::runChangeSteps(const std::string& source, const ChangeStep (&steps)[N]) {
    for (const ChangeStep& step : steps) {
        std::vector<std::string> words = {"--source", source, "--set-option", "admin_password=pass word 1"};
        words.insert(words.end(), step.words.begin(), step.words.end());
        const ProgramRun result = run(words, step.input);
        EXPECT_EQ(step.code, result.code) << step.name << "\n" << result.printed << result.errors;
        EXPECT_NE(std::string::npos, result.log.find(step.logged)) << step.name << "\n" << result.log;
        EXPECT_EQ(std::string::npos, result.log.find("pass word 1")) << step.name;
        if (!step.coreAfter.empty()) {
            EXPECT_EQ(step.coreAfter,
                      machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", "quorl-core"}))
                << step.name;
        }
        if (step.productsAfter.empty()) continue;
        const std::string products = machineTool({"msi", "list"});
        for (const std::string& product : step.productsAfter) {
            if (product == "none")
                EXPECT_EQ("", products) << step.name;
            else
                EXPECT_NE(std::string::npos, products.find(product)) << step.name << "\n" << products;
        }
    }
}

// ---- Patches: the sample's patch 1 for Quorl 17.5 replaces the panel's text file and notes
// itself in patches.log in the installer's home directory --------------------------------------

class NonInteractivePatchTest : public NonInteractiveModeTest {
protected:
    // Installs or changes the panel's components from `source` with `words`.
    ProgramRun change(const std::string& source, std::vector<std::string> words) {
        words.insert(words.begin(), {"--set-option", "admin_password=pass word 1"});
        return run(onSample(source, words));
    }

    // The last patch of Quorl 17.5 the machine recorded, as the XML release listing shows it;
    // "" when it shows none.
    std::string installedPatch(const std::string& source) {
        const ProgramRun listed = run({"--source", source, "--show-releases", "--enable-xml-output"});
        const StatusDocument document(listed.printed);
        const TiXmlElement* releases = document.root ? document.root->FirstChildElement("releases") : nullptr;
        for (const TiXmlElement* release = releases ? releases->FirstChildElement("release") : nullptr; release;
             release = release->NextSiblingElement("release"))
            if (release->Attribute("id") == std::string("quorl-17.5"))
                return release->Attribute("installed_patch") ? release->Attribute("installed_patch") : "";
        ADD_FAILURE() << "quorl-17.5 is not listed:\n" << listed.printed;
        return "";
    }

    // The last patch of Quorl 17.5 in the database of applied patches; "" when it holds none.
    std::string lastRecordedPatch() const {
        TiXmlDocument database;
        if (!database.LoadFile(host("C:\\VondrelisInstaller\\microupdates.xml").string())) return "";
        std::string last;
        for (const TiXmlElement* product = database.RootElement()->FirstChildElement("product"); product;
             product = product->NextSiblingElement("product"))
            if (product->Attribute("version") == std::string("17.5.0"))
                for (const TiXmlElement* patch = product->FirstChildElement("patch"); patch;
                     patch = patch->NextSiblingElement("patch"))
                    last = patch->Attribute("version");
        return last;
    }

    // What the applied patches noted, one line each.
    std::string patchNotes() const { return readFile(host("C:\\VondrelisInstaller\\patches.log")); }
    std::string panelText() const { return readFile(host("C:\\Program Files\\Quorl\\quorl-core.txt")); }
};

const char* const kPatch1Note = "Quorl 17.5 patch 1 applied\n";

TEST_F(NonInteractivePatchTest, ThePatchIsAppliedOverHttpAfterTheInstallationOnceAndRecorded) {
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    const ProgramRun installed = change(http.url(), {"--install-component", "core"});
    ASSERT_EQ(0, installed.code) << installed.printed << installed.errors;
    EXPECT_NE(std::string::npos, installed.printed.find("Patches were installed successfully.")) << installed.printed;
    EXPECT_EQ(readFile(kSampleSource / "quorl/17.5/patch-1/quorl-core.txt"), panelText());
    EXPECT_EQ(kPatch1Note, patchNotes());
    EXPECT_EQ(1, http.requestCount("/quorl/17.5/patch-1/quorl-core.txt"));
    EXPECT_EQ("1", installedPatch(http.url()));
    // The statistics hold the installation and then the patch run.
    TiXmlDocument statistics;
    ASSERT_TRUE(statistics.LoadFile(host("C:\\VondrelisInstaller\\zo_action_time.xml").string()));
    std::vector<std::string> modes;
    for (const TiXmlElement* action = statistics.RootElement()->FirstChildElement("action"); action;
         action = action->NextSiblingElement("action"))
        modes.push_back(action->FirstChildElement("release")->Attribute("mode"));
    EXPECT_EQ((std::vector<std::string>{"install", "mu_install"}), modes);

    // Nothing to install, and the patch is applied already: it is neither fetched nor run again.
    const ProgramRun again = change(http.url(), {"--install-component", "core"});
    EXPECT_EQ(0, again.code) << again.printed;
    EXPECT_NE(std::string::npos, again.log.find("will not be installed since it is already applied.")) << again.log;
    EXPECT_EQ(std::string::npos, again.printed.find("Installing patches")) << again.printed;
    EXPECT_EQ(kPatch1Note, patchNotes());
    EXPECT_EQ(1, http.requestCount("/quorl/17.5/patch-1/quorl-core.txt"));
    EXPECT_EQ("1", installedPatch(http.url()));
}

// The machine holds a patch newer than any the source offers (a patch 2, withdrawn since): a change
// that brings packages stops before installing anything and says how to go on; "--skip-patch" and
// "--reinstall-patch" each do what they say.
TEST_F(NonInteractivePatchTest, AChangeStopsWhereTheSourceOffersOnlyAnOlderPatch) {
    testservers::clearProxyEnvironment();
    const fs::path withPatch2 = work_ / "with-patch-2";
    fs::copy(kSampleSource, withPatch2, fs::copy_options::recursive);
    std::string patches = readFile(withPatch2 / "quorl/17.5/patches.xml");
    patches.insert(patches.find("  </product>"),
                   "    <patch version=\"2\"><package><shell cmd=\"echo Quorl 17.5 patch 2 applied&gt;&gt; "
                   "patches.log\"/></package></patch>\n");
    testsupport::writeFile(withPatch2 / "quorl/17.5/patches.xml", patches);
    testservers::HttpTestServer newer(withPatch2, work_ / "newer");
    testservers::HttpTestServer http(kSampleSource, work_ / "http");
    const ProgramRun installed = change(newer.url(), {"--install-component", "core"});
    ASSERT_EQ(0, installed.code) << installed.printed << installed.errors;
    ASSERT_EQ("2", lastRecordedPatch());

    const std::string refusal =
        "ERROR: Warning: An installed patch is newer than the patch available from the selected source, so the "
        "older patch will not be reinstalled.\nYou can use '--reinstall-patch' to force reinstallation of old patch.";
    const struct {
        const char* name;
        std::vector<std::string> words;
        int code;
        std::string printed;        // a text the run prints
        bool webInstalled;          // afterwards
        const char* recordedPatch;  // the last one, afterwards
        std::string notes;
    } steps[] = {
        {"refused", {"--install-component", "web"}, 1, refusal, false, "2", ""},
        {"refused in XML",
         {"--install-component", "web", "--enable-xml-output"},
         0,
         "<zolvane status=\"install_error\" error_message=\"Warning: An installed patch is newer",
         false,
         "2",
         ""},
        {"patches skipped", {"--install-component", "web", "--skip-patch"}, 0, "successfully", true, "2", ""},
        {"the older patch forced",
         {"--install-component", "mail", "--reinstall-patch"},
         0,
         "Patches were installed successfully.",
         true,
         "1",
         kPatch1Note},
    };
    const std::string notesBefore = patchNotes();
    EXPECT_EQ(std::string(kPatch1Note) + "Quorl 17.5 patch 2 applied\n", notesBefore);
    for (const auto& step : steps) {
        const ProgramRun result = change(http.url(), step.words);
        EXPECT_EQ(step.code, result.code) << step.name << "\n" << result.printed << result.errors;
        EXPECT_NE(std::string::npos, result.printed.find(step.printed)) << step.name << "\n" << result.printed;
        EXPECT_EQ(step.webInstalled, machineTool({"msi", "list"}).find(kWeb) != std::string::npos) << step.name;
        EXPECT_EQ(step.recordedPatch, lastRecordedPatch()) << step.name;
        EXPECT_EQ(notesBefore + step.notes, patchNotes()) << step.name;
    }
}

TEST_F(NonInteractiveModeTest, APackageListingChangesNothingAndAChangeReportsInXml) {
    const std::string source = kSampleSource.string() + "/";
    run(onSample(source, {"--show-releases"}));  // the first run makes the installer's home
    const Snapshot before = snapshot();
    const ProgramRun text = run(onSample(source, {"--install-everything", "--show-packages"}));
    EXPECT_EQ(0, text.code) << text.printed;
    EXPECT_NE(std::string::npos, text.printed.find(". [I] quorl-core-17.5-1.x64")) << text.printed;
    const ProgramRun xml = run(onSample(source, {"--install-everything", "--show-packages", "--enable-xml-output"}));
    EXPECT_EQ("install_ok", StatusDocument(xml.printed).status()) << xml.printed;
    EXPECT_EQ("packages", StatusDocument(xml.printed).payload()) << xml.printed;
    EXPECT_EQ(before, snapshot());

    const ProgramRun installed = run(onSample(
        source, {"--install-everything", "--enable-xml-output", "--set-option", "admin_password=pass word 1"}));
    EXPECT_EQ(0, installed.code);
    EXPECT_EQ("install_ok", StatusDocument(installed.printed).status()) << installed.printed;
    const ProgramRun again = run(onSample(source, {"--install-everything", "--show-packages"}));
    EXPECT_NE(std::string::npos, again.printed.find("No additional packages are required.")) << again.printed;
}

// A check that did not pass is shown, and a critical one stops the change; a check whose script
// would come from outside the update source is not run, and is shown as one that did not pass.
TEST_F(NonInteractiveModeTest, ExaminationsThatDidNotPassAreShown) {
    struct Case {
        const char* name;
        std::string script;
        int code;
        std::string shown;
    };
    const Case cases[] = {
        {"script outside the source", "../../../outside.cmd", 0,
         "Warning: Checking components before updating:\nsystem\n  Failed to launch the checking script "
         "'outside.cmd'."},
        {"critical issue", "checks/critical.cmd", 1,
         "The check of the system before installation found critical issues:\nsystem\n"},
    };
    for (const Case& c : cases) {
        const fs::path directory = work_ / "examined";
        fs::remove_all(directory);
        testsupport::copySampleWithEdits(kSampleSource, directory, {{"checks/system.cmd", c.script}});
        testsupport::writeFile(directory / "quorl/17.5/checks/critical.cmd", "exit 2\n");
        const ProgramRun listed = run({"--source", directory.string() + "/", "--select-product-id", "panel",
                                       "--select-release-id", "quorl-17.5", "--install-everything", "--show-packages"});
        EXPECT_EQ(c.code, listed.code) << c.name << "\n" << listed.printed << listed.errors;
        EXPECT_NE(std::string::npos, listed.printed.find(c.shown)) << c.name << "\n" << listed.printed;
    }
}

// The sample with one package broken when `brokenPackage` is given, and the web component's pause
// made long.
fs::path panelSource(const fs::path& directory, bool brokenPackage) {
    testsupport::copySampleWithEdits(kSampleSource, directory,
                                     {{"<sleep duration=\"500\"/>", "<sleep duration=\"4000\"/>"}});
    if (brokenPackage) testsupport::writeFile(directory / "quorl/17.5/dist/quorl-web.msi", "not a package");
    return directory;
}

TEST_F(NonInteractiveModeTest, AFailedInstallationIsStillRecordedInTheRunStatistics) {
    const std::string source = panelSource(work_ / "panel", true).string() + "/";
    const ProgramRun failed = run({"--source", source, "--select-release-id", "quorl-17.5", "--install-component",
                                   "web", "--set-option", "admin_password=pass word 1"});
    EXPECT_EQ(1, failed.code) << failed.printed;
    EXPECT_NE(std::string::npos, failed.printed.find("ERROR: ")) << failed.printed;

    TiXmlDocument statistics;
    ASSERT_TRUE(statistics.LoadFile(host("C:\\VondrelisInstaller\\zo_action_time.xml").string())) << failed.log;
    const TiXmlElement* action = statistics.RootElement()->FirstChildElement("action");
    ASSERT_NE(nullptr, action);
    EXPECT_STREQ("failed", action->Attribute("status"));
    EXPECT_STREQ("quorl-17.5", action->FirstChildElement("release")->Attribute("new_version"));
}

TEST_F(NonInteractiveModeTest, ASecondRunIsRefusedWhileTheFirstInstallsAndTheStatusQuerySaysSo) {
    const std::string source = panelSource(work_ / "panel", false).string() + "/";
    const fs::path out = work_ / "first-out", err = work_ / "first-err", in = work_ / "first-in";
    testsupport::writeFile(in, "");
    bp::child first = start({"--source", source, "--select-release-id", "quorl-17.5", "--install-everything",
                             "--set-option", "admin_password=pass word 1"},
                            out, err, in);
    // The web component's pause keeps the first run inside its installation for seconds.
    std::string status;
    for (int attempt = 0; attempt < 200 && first.running(); ++attempt) {
        status = run({"--query-status"}).printed;
        if (status.find("held by process") != std::string::npos) break;
    }
    EXPECT_NE(std::string::npos, status.find("BUSY: Update operation was locked by another update process.")) << status;
    // Which process: a wizard left at a prompt holds the lock for as long as it waits.
    EXPECT_NE(std::string::npos,
              status.find("The installer lock is held by process " + std::to_string(first.id()) + " since "))
        << status;
    const ProgramRun second = run({"--source", source, "--select-release-id", "quorl-17.5", "--install-everything"});
    first.wait();
    EXPECT_EQ(0, first.exit_code()) << readFile(out) << readFile(err);
    EXPECT_EQ(1, second.code);
    EXPECT_EQ("\nBUSY: Update operation was locked by another update process.\n", second.printed);
}

// ---- Patches of remote sources --------------------------------------------------------------

// The ways a remote update source is served.
enum class Served { http, https, ftp };

std::string nameOf(const testing::TestParamInfo<Served>& way) {
    switch (way.param) {
        case Served::http: return "Http";
        case Served::https: return "Https";
        default: return "Ftp";
    }
}

class NonInteractiveRemotePatchTest : public NonInteractivePatchTest, public testing::WithParamInterface<Served> {
protected:
    // Serves `directory` the case's way, for as long as the test runs; its location.
    std::string serve(const fs::path& directory) {
        testservers::clearProxyEnvironment();
        switch (GetParam()) {
            case Served::http: http_ = std::make_unique<testservers::HttpTestServer>(directory, work_ / "http"); break;
            case Served::https: {
                const testservers::TlsFiles tls = testservers::makeCertificates(work_ / "tls");
                http_ = std::make_unique<testservers::HttpTestServer>(directory, work_ / "https", &tls);
                trustAuthorityOf(tls);
                break;
            }
            case Served::ftp:
                ftp_ = std::make_unique<testservers::FtpTestServer>(directory, work_ / "ftp");
                return ftp_->url();
        }
        return http_->url();
    }

    std::unique_ptr<testservers::HttpTestServer> http_;
    std::unique_ptr<testservers::FtpTestServer> ftp_;
};

// The patch configuration and the file it names are downloaded into a directory of their own:
// a patch of a remote source reaches the server as one of a local source does, and is recorded.
TEST_P(NonInteractiveRemotePatchTest, APatchOfARemoteSourceIsInstalledAndRecorded) {
    const fs::path source = work_ / "patched";
    fs::copy(kSampleSource, source, fs::copy_options::recursive);
    testsupport::addSamplePatch(source, "patched help text\n");
    const std::string location = serve(source);

    const ProgramRun installed = change(location, {"--install-component", "core"});
    EXPECT_EQ(0, installed.code) << installed.printed << installed.errors;
    EXPECT_EQ(std::string::npos, installed.log.find("Unable to process patch config")) << installed.log;
    EXPECT_EQ("patched help text\n", readFile(host(testsupport::kPatchedFile))) << installed.log;

    const ProgramRun listed = run(onSample(location, {"--show-releases", "--enable-xml-output"}));
    EXPECT_NE(std::string::npos, listed.printed.find("installed_patch=\"1\"")) << listed.printed;
}

INSTANTIATE_TEST_SUITE_P(Ways, NonInteractiveRemotePatchTest,
                         testing::Values(Served::http, Served::https, Served::ftp), nameOf);

// What a kill at any moment of a patch's file replacement leaves is settled by the next run: the
// target holds its old or its new content, never nothing, the patch is on record only once its
// file is in place, and no temporary directory, list or file of the killed run stays.
TEST_F(NonInteractiveModeTest, APatchReplacementKilledAtAnyMomentIsSettledByTheNextRun) {
    if (!killpoints::available(work_ / "strace")) GTEST_SKIP() << "strace cannot trace a child here";
    const fs::path source = work_ / "patched";
    fs::copy(kSampleSource, source, fs::copy_options::recursive);
    ASSERT_EQ(0, run(onSample(source.string() + "/", {"--install-component", "core", "--skip-patch", "--set-option",
                                                    "admin_password=pass word 1"}))
                     .code);
    const std::string old = readFile(host(testsupport::kPatchedFile));
    testsupport::addSamplePatch(source, "patched help text\n");
    const fs::path base = work_ / "base";
    fs::copy(root_, base, fs::copy_options::recursive);
    // Every run starts from the same copy: the same moments come in the same order.
    const auto restore = [&] {
        fs::remove_all(root_);
        fs::copy(base, root_, fs::copy_options::recursive);
    };
    restore();

    const killpoints::Run patching{ZOLVANE_BIN_DIR "/vondrelis_installer",
                                   onSample(source.string() + "/", {"--upgrade-installed-components"}),
                                   {{"ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR}},
                                   work_ / "killed"};
    // The moments from the replacement's record to the patch's, twenty at most: every one that
    // touches the patch's file, its directory or its records, and what the machine writes between
    // as far as there is room.
    const std::vector<std::string> calls = killpoints::momentsOf(patching);
    const auto ofThePatch = [&](std::size_t moment) {
        for (const char* mark : {"zoupd", "quorl-core.txt", "microupdates.xml\"", "replacements-in-progress"})
            if (calls[moment - 1].find(mark) != std::string::npos) return true;
        return false;
    };
    std::vector<std::size_t> moments;
    for (std::size_t moment = 1; moment <= calls.size(); ++moment)
        if (!moments.empty() || calls[moment - 1].find("replacements-in-progress") != std::string::npos) {
            moments.push_back(moment);
            if (calls[moment - 1].find("microupdates.xml\"") != std::string::npos) break;
        }
    for (std::size_t at = moments.size(); moments.size() > 20 && at-- > 0;)
        if (!ofThePatch(moments[at])) moments.erase(moments.begin() + static_cast<std::ptrdiff_t>(at));
    ASSERT_FALSE(moments.empty()) << "the run recorded no replacement";
    ASSERT_NE(std::string::npos, calls[moments.back() - 1].find("microupdates.xml\"")) << "the run recorded no patch";

    const fs::path target = host(testsupport::kPatchedFile);
    const fs::path records = host("C:\\VondrelisInstaller\\microupdates.xml");
    const auto recorded = [&] { return fs::exists(records) && readFile(records).find("<patch ") != std::string::npos; };
    for (const std::size_t moment : moments) {
        SCOPED_TRACE("killed at " + calls[moment - 1]);
        ASSERT_TRUE(killpoints::runKilledAt(patching, calls, moment, restore));
        if (fs::exists(target)) {
            EXPECT_TRUE(readFile(target) == old || readFile(target) == "patched help text\n") << readFile(target);
        }
        if (recorded()) {
            EXPECT_EQ("patched help text\n", readFile(target)) << "recorded before it was applied";
        }

        const ProgramRun rerun = run(onSample(source.string() + "/", {"--upgrade-installed-components"}));
        EXPECT_EQ(0, rerun.code) << rerun.printed << rerun.log;
        EXPECT_EQ("patched help text\n", readFile(target)) << rerun.log;
        EXPECT_TRUE(recorded());
        for (const char* store : {"drives", "msi"})
            for (const auto& entry : fs::recursive_directory_iterator(root_ / store)) {
                const std::string name = entry.path().filename().string();
                EXPECT_EQ(std::string::npos, name.find(".zoupd_")) << entry.path();
                EXPECT_NE(".tmp", entry.path().extension()) << entry.path();
                EXPECT_NE(".new", entry.path().extension()) << entry.path();
                EXPECT_NE("replacements-in-progress.txt", name);
            }
    }
}

// ---- Killed package sequences: a run killed while a package is installed or removed leaves it
// half done; the next run takes it away before anything else --------------------------------------

class NonInteractiveKilledSequenceTest : public NonInteractiveModeTest {
protected:
    void SetUp() override {
        NonInteractiveModeTest::SetUp();
        source_ = kSampleSource.string() + "/";
    }

    ProgramRun change(std::vector<std::string> words) { return run(onSample(source_, words, "quorl-17.5")); }
    std::vector<std::string> withPassword(std::vector<std::string> words) const {
        words.insert(words.end(), {"--set-option", "admin_password=pass word 1"});
        return words;
    }

    // Keeps the machine as it is now; restore() brings it back before each killed run.
    void keepBase() { base_.emplace(root_, work_ / "base"); }
    void restore() { base_->restore(); }

    std::string leftOfQuorl() {
        return testsupport::leftOfQuorl([&](const std::vector<std::string>& words) { return machineTool(words); },
                                        host("C:\\Program Files\\Quorl"));
    }

    // Kills `killed` at each of `moments` of `calls`; after each, the next removal leaves nothing
    // of Quorl.
    void killAndRemove(const killpoints::Run& killed, const std::vector<std::string>& calls,
                       const std::vector<std::size_t>& moments) {
        for (const std::size_t moment : moments) {
            SCOPED_TRACE("killed at " + calls[moment - 1]);
            ASSERT_TRUE(killpoints::runKilledAt(killed, calls, moment, [&] { restore(); }));
            const ProgramRun removed = change({"--remove-everything"});
            EXPECT_EQ("", leftOfQuorl()) << removed.printed << removed.log;
            // Only a run that finds nothing left once the killed removal is finished may answer so.
            if (removed.code != 0) {
                EXPECT_NE(std::string::npos, removed.log.find("did not end: the package is removed"))
                    << removed.printed << removed.log;
            }
        }
    }

    // Kills a run of `words` at every moment inside its packages' sequences, each followed by a
    // removal that must leave nothing; then Quorl installs again.
    void killEverySequenceMoment(const std::vector<std::string>& words) {
        keepBase();
        const killpoints::Run killed{ZOLVANE_BIN_DIR "/vondrelis_installer", onSample(source_, words),
                                     {{"ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR}}, work_ / "killed"};
        const std::vector<std::string> calls = killpoints::momentsOf(killed);
        const std::vector<std::size_t> moments = testsupport::sequenceMoments(calls);
        ASSERT_FALSE(moments.empty()) << "the run recorded no package under way";
        killAndRemove(killed, calls, moments);
        expectReinstall();
    }

    // After the campaign the machine takes Quorl again.
    void expectReinstall() {
        const ProgramRun installed =
            change(withPassword({"--install-component", "core", "--install-component", "web"}));
        EXPECT_EQ(0, installed.code) << installed.printed << installed.log;
        EXPECT_NE(std::string::npos, machineTool({"msi", "list"}).find(kWeb));
        EXPECT_EQ("17.5-1\n",
                  machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", "quorl-web"}));
    }

    // Whether this process may make a mount namespace of its own, where a small disk can be mounted.
    static bool smallDisksAvailable() {
        bp::child probe(bp::search_path("unshare"), "--user", "--map-root-user", "--mount", "true",
                        bp::std_out > bp::null, bp::std_err > bp::null);
        probe.wait();
        return probe.exit_code() == 0;
    }

    // Runs the installer with `words` on this machine moved onto a disk of its own with `freeKb`
    // kilobytes free (a tmpfs mounted over the machine root in a mount namespace of the run's
    // own), and brings back what the run left on it.
    ProgramRun runOnSmallDisk(int freeKb, const std::vector<std::string>& words) {
        static const char* const script = R"(
            root=$1 stash=$2 free=$3; shift 3
            rm -rf "$stash" && mkdir "$stash" && cp -a "$root/." "$stash/" || exit 90
            used=$(du -sk "$stash" | cut -f1)
            mount -t tmpfs -o size=$((used + free + 256))k small "$root" && cp -a "$stash/." "$root/" || exit 91
            fill=$(( $(df -k --output=avail "$root" | tail -1) - free ))
            [ "$fill" -le 0 ] || dd if=/dev/zero of="$root/filler" bs=1k count="$fill" 2>/dev/null
            "$@" >"$stash.out" 2>"$stash.err" </dev/null
            echo $? >"$stash.code"
            rm -f "$root/filler"
            rm -rf "$stash" && mkdir "$stash" && cp -a "$root/." "$stash/"
        )";
        const fs::path stash = work_ / "small-disk";
        std::vector<std::string> arguments = {"--user",
                                              "--map-root-user",
                                              "--mount",
                                              "bash",
                                              "-c",
                                              script,
                                              "bash",
                                              root_.string(),
                                              stash.string(),
                                              std::to_string(freeKb),
                                              ZOLVANE_BIN_DIR "/vondrelis_installer"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        bp::child child(bp::search_path("unshare"), bp::args(arguments), bp::std_out > bp::null,
                        bp::std_err > (work_ / "small-disk.script").string(), bp::std_in < bp::null,
                        bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
        child.wait();
        EXPECT_EQ(0, child.exit_code()) << readFile(work_ / "small-disk.script");
        for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
        fs::copy(stash, root_, fs::copy_options::recursive);
        ProgramRun result;
        result.code = std::stoi("0" + readFile(fs::path(stash.string() + ".code")));
        result.printed = readFile(fs::path(stash.string() + ".out"));
        return result;
    }

    std::string source_;
    std::optional<testsupport::KeptMachine> base_;
};

// A disk that fills up while the web hosting package installs, at every level from nothing free
// to enough: whatever the run did, on the freed disk the next removal leaves nothing of Quorl.
TEST_F(NonInteractiveKilledSequenceTest, AFullDiskAtAnyLevelLeavesNothingTheNextRunCannotTakeAway) {
    if (!smallDisksAvailable()) GTEST_SKIP() << "no mount namespace for a small disk here";
    ASSERT_EQ(0, change(withPassword({"--install-component", "core"})).code);
    keepBase();
    for (const int freeKb : {0, 20, 40, 60, 100, 540}) {
        SCOPED_TRACE(std::to_string(freeKb) + " KB free");
        restore();
        const ProgramRun full = runOnSmallDisk(freeKb, onSample(source_, withPassword({"--install-component", "web"})));
        const ProgramRun removed = change({"--remove-everything"});
        EXPECT_EQ(0, removed.code) << full.printed << removed.printed << removed.log;
        EXPECT_EQ("", leftOfQuorl()) << full.printed << removed.printed << removed.log;
    }
    expectReinstall();
}

// The same while the panel installs, its service among what it makes, from a machine without
// Quorl: on the freed disk the next run installs the panel and web hosting as if nothing had been.
TEST_F(NonInteractiveKilledSequenceTest, AFullDiskUnderThePanelLeavesNothingInTheWayOfTheNextInstallation) {
    if (!smallDisksAvailable()) GTEST_SKIP() << "no mount namespace for a small disk here";
    keepBase();
    const std::vector<std::string> both = withPassword({"--install-component", "core", "--install-component", "web"});
    for (const int freeKb : {0, 16, 24, 32, 48, 64}) {
        SCOPED_TRACE(std::to_string(freeKb) + " KB free");
        restore();
        const ProgramRun full = runOnSmallDisk(freeKb, onSample(source_, both));
        EXPECT_EQ(1, full.code) << full.printed;
        const ProgramRun installed = change(both);
        EXPECT_EQ(0, installed.code) << full.printed << installed.printed << installed.log;
        const std::string products = machineTool({"msi", "list"});
        EXPECT_NE(std::string::npos, products.find(kCore)) << products;
        EXPECT_NE(std::string::npos, products.find(kWeb)) << products;
        EXPECT_NE(std::string::npos, machineTool({"svc", "status", "QuorlPanel"}).find("RUNNING"));
        EXPECT_EQ("17.5-1\n",
                  machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", "quorl-web"}));
    }
}

// A package whose sequence failed after its Windows Installer product went in, before its value:
// no later run sees it installed, yet the next one takes it away.
TEST_F(NonInteractiveKilledSequenceTest, APackageThatFailedHalfWayIsTakenAwayByTheNextRun) {
    const std::string install = "<install-msi-package command-line=\"WEBSITES_ROOT=[data_dir]\"/>";
    source_ = testsupport::copySampleWithEdits(
                  kSampleSource, work_ / "failing",
                  {{install, install + "<execute program=\"cmd.exe\" command-line=\"/c exit 7\"/>"}})
                  .string() +
              "/";
    const ProgramRun failed = change(withPassword({"--install-component", "core", "--install-component", "web"}));
    ASSERT_EQ(1, failed.code) << failed.printed;
    ASSERT_NE(std::string::npos, machineTool({"msi", "list"}).find(kWeb)) << "the product went in";

    const ProgramRun removed = change({"--remove-everything"});
    EXPECT_EQ(0, removed.code) << removed.printed << removed.log;
    EXPECT_EQ("", leftOfQuorl()) << removed.printed << removed.log;
}

// Every moment of the web hosting package's installation, the panel installed before.
TEST_F(NonInteractiveKilledSequenceTest, APackageKilledWhileInstalledIsTakenAwayByTheNextRun) {
    if (!killpoints::available(work_ / "strace")) GTEST_SKIP() << "strace cannot trace a child here";
    ASSERT_EQ(0, change(withPassword({"--install-component", "core"})).code);
    killEverySequenceMoment(withPassword({"--install-component", "web"}));
}

// Every moment of a removal of the typical installation.
TEST_F(NonInteractiveKilledSequenceTest, ARemovalKilledAtAnyMomentIsFinishedByTheNextOne) {
    if (!killpoints::available(work_ / "strace")) GTEST_SKIP() << "strace cannot trace a child here";
    ASSERT_EQ(0, change(withPassword({"--install-everything"})).code);
    killEverySequenceMoment({"--remove-everything"});
}

// The removal goes in the reverse of the install order: what needs the panel goes first, and the
// panel's key package, which tells that the release is installed, last.
TEST_F(NonInteractiveKilledSequenceTest, ARemovalTakesTheKeyPackageLast) {
    ASSERT_EQ(0, change(withPassword({"--install-everything"})).code);
    const ProgramRun removed = change({"--remove-everything"});
    ASSERT_EQ(0, removed.code) << removed.printed;
    const auto firstAction = [&](const std::string& package) {
        return removed.log.find("package: " + package + ", exec time");
    };
    const std::size_t core = firstAction("quorl-core");
    ASSERT_NE(std::string::npos, core) << removed.log;
    for (const char* other : {"quorl-web", "quorl-mail", "quorl-dns-bind"}) {
        const std::size_t at = firstAction(other);
        ASSERT_NE(std::string::npos, at) << other << "\n" << removed.log;
        EXPECT_LT(at, core) << other;
    }
}

// A run inside a process, as the install benchmark takes them round after round: the process's
// installed-system reader reads into the run's repository and must go with it, or the next reset
// of the process reaches a repository that is gone.
class NonInteractiveRunInProcessTest : public InstallerFixture {};

TEST_F(NonInteractiveRunInProcessTest, TheSystemReaderGoesWithTheRunsRepository) {
    for (const char* command : {"--show-all-releases", "--show-releases"}) {
        saveCommandLine(
            std::vector<std::string>{"vondrelis_installer", "--source", kSampleSource.string() + "/", command});
        testing::internal::CaptureStdout();
        EXPECT_EQ(NonInteractiveRun(Options::instance()).run(), ModeEnd::answered) << command;
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("quorl-17.5")) << command;
        EXPECT_EQ(nullptr, getSystemReader()) << command;
        startFreshProcess();
    }
}

}  // namespace
