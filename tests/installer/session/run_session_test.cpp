// The run session as the faces take its steps, in this process, on the sample update source read
// from its local directory: the wizard's "Previous" and the web's "choose again" take the release
// and component steps again before anything is installed.
#include "installer/session/run_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/engine/action_sequence.h"
#include "installer/engine/win_package_engine.h"
#include "installer/net/download_proxy.h"
#include "installer/net/file_fetcher.h"
#include "messages/messages.h"
#include "platform/machine/machine.h"
#include "system/environment.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sample_source.h"

namespace fs = std::filesystem;

namespace {


// The machine's state by file: the drives but the installer's own home (log, statistics and
// downloads differ between runs), the registry, the Windows Installer's products and the services,
// each with the machine's own root and the times services changed state left out.
using MachineState = std::map<std::string, std::string>;

std::string withoutRootAndTimes(const std::string& content, const std::string& root) {
    std::istringstream lines(content);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("transition_")) continue;
        for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root, at))
            line.replace(at, root.size(), "<root>");
        kept += line + "\n";
    }
    return kept;
}

class RunSessionTest : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        setEnv("ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR);  // the sample's EXE installer finds the machine tool by it
    }

    // The options of a run on the sample with `words` after the source.
    static Options optionsWith(std::vector<std::string> words) {
        words.insert(words.begin(), {"vondrelis_installer", "--source", kSampleSource.string() + "/"});
        return Options(words);
    }

    // The catalogue read and filtered, nothing selected yet.
    static void readCatalogue(RunSession& session) {
        ASSERT_EQ(session.readCatalogue(), RunSession::Reading::kRead);
        session.filterReleases();
    }

    // Chooses `releaseId` alone, loads its build and asks for every component.
    static void chooseAndLoad(RunSession& session, const std::string& releaseId) {
        session.catalogue().clearSelection();
        session.catalogue().selectRelease("panel", releaseId);
        ASSERT_TRUE(session.checkCompatibility().errors.empty());
        ASSERT_EQ(session.loadBuilds(), RunSession::Reading::kRead);
        session.settleComponentStates();
        setRequestForComponents(session.components().nodes, REQ_INSTALL, "", false);
    }

    // The change of the chosen components, from the examinations to the installed releases; the
    // number of bootstrapper actions it ran.
    int install(RunSession& session) {
        captureEveryLevel();
        session.collectChanges();
        EXPECT_TRUE(session.examineBeforeInstallation().empty());
        session.prepareSettings();
        const PackageList& packages = session.findPackages();
        EXPECT_FALSE(packages.empty());
        session.checkPackageSet(packages);
        Journal journal(*capture_);
        session.installChange(journal);
        const std::string shownAfterRecord = logged();
        setLogThreshold(LogOutput::capture, 3);
        EXPECT_EQ(journal.heard,
                  (std::vector<std::string>{"prepared", "downloaded", "installed", "recorded", "settle"}));
        EXPECT_NE(shownAfterRecord.find("Quorl Installer: installation time "), std::string::npos)
            << "the line with the time is at the observer's level";
        const std::string log = journal.logBeforeRecord;
        int actions = 0;
        for (std::size_t at = log.find(kActionDone); at != std::string::npos; at = log.find(kActionDone, at + 1))
            ++actions;
        return actions;
    }

    // Hears the installation step: its events, and the log up to the record; after the record the
    // log keeps only the level-0 lines (what the web's progress page shows), the level it asks
    // the time line to have.
    struct Journal : InstallationObserver {
        explicit Journal(LogCapture& capture) : capture(capture) {}
        int timeLineLevel() const override { return 0; }
        void prepared() override { heard.push_back("prepared"); }
        void downloaded() override { heard.push_back("downloaded"); }
        void installed() override { heard.push_back("installed"); }
        void recorded() override {
            heard.push_back("recorded");
            logBeforeRecord = capture.readNewLines();
            setLogThreshold(LogOutput::capture, 0);
        }
        void settleReleaseStates(const std::function<void()>& settle) override {
            heard.push_back("settle");
            settle();
        }
        LogCapture& capture;
        std::vector<std::string> heard;
        std::string logBeforeRecord;
    };

    static constexpr const char* kActionDone = "Bootstrapper has finished action";

    MachineState machineState() const {
        MachineState state;
        const fs::path home = host("C:\\VondrelisInstaller");
        for (const char* store : {"drives", "registry", "msi", "services"}) {
            if (!fs::exists(root_ / store)) continue;
            for (auto entry = fs::recursive_directory_iterator(root_ / store);
                 entry != fs::recursive_directory_iterator(); ++entry) {
                if (entry->path() == home) {
                    entry.disable_recursion_pending();
                    continue;
                }
                if (entry->is_regular_file())
                    state[fs::relative(entry->path(), root_).string()] =
                        withoutRootAndTimes(testsupport::readFile(entry->path()), root_.string());
            }
        }
        return state;
    }

    // Moves this test to a fresh machine, as a new process on it.
    void useFreshMachine() {
        second_ = root_.string() + "-second";
        machine::init(second_, {});
        machine::setRoot(second_);
        startFreshProcess();
        setEnv("ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR);
        root_.swap(second_);  // removed by the fixture, the first machine below
    }

    void TearDown() override {
        InstallerFixture::TearDown();
        std::error_code ignored;
        if (!second_.empty()) fs::remove_all(second_, ignored);
    }

    fs::path second_;
};

TEST_F(RunSessionTest, ChoosingAnotherReleaseAfterALoadInstallsAsTheOnlyChoiceWould) {
    const std::vector<std::string> settings = {"--set-option", "admin_password=pass word 1"};
    int actionsOnce = 0;
    {
        RunSession once(optionsWith(settings));
        readCatalogue(once);
        chooseAndLoad(once, "quorl-17.5");
        actionsOnce = install(once);
    }
    ASSERT_GT(actionsOnce, 0);
    const MachineState installedOnce = machineState();
    ASSERT_FALSE(installedOnce.empty());

    useFreshMachine();
    {
        RunSession again(optionsWith(settings));
        readCatalogue(again);
        for (const char* release : {"quorl-17.5", "quorl-17.6"}) {
            chooseAndLoad(again, release);
            again.collectChanges();
        }
        // Back to the releases: the earlier choices and their loads are dropped.
        chooseAndLoad(again, "quorl-17.5");
        EXPECT_EQ(install(again), actionsOnce) << "each bootstrapper action runs once";
        EXPECT_EQ(again.catalogue().getInstalledReleaseIds(), std::vector<std::string>{"quorl-17.5"});
    }
    const MachineState installedAgain = machineState();
    EXPECT_EQ(installedOnce.size(), installedAgain.size());
    for (const auto& [path, content] : installedOnce) {
        auto other = installedAgain.find(path);
        if (other == installedAgain.end())
            ADD_FAILURE() << path << " is missing after choosing again";
        else
            EXPECT_EQ(content, other->second) << path;
    }
    for (const auto& [path, content] : installedAgain)
        if (!installedOnce.count(path)) ADD_FAILURE() << path << " is left by the first choice";
}

// The machine holds a patch newer than any the sample offers (a patch 2, withdrawn since): the
// change would reinstall the older one. A face that can ask asks; for one that cannot, the
// options decide, or the run is refused.
TEST_F(RunSessionTest, AnOlderPatchIsAskedAboutWhereTheFaceCanAndElseLeftToTheOptions) {
    const fs::path withPatch2 = root_ / "with-patch-2";
    fs::copy(kSampleSource, withPatch2, fs::copy_options::recursive);
    std::string patches = testsupport::readFile(withPatch2 / "quorl/17.5/patches.xml");
    patches.insert(patches.find("  </product>"),
                   "    <patch version=\"2\"><package><shell cmd=\"echo patch 2\"/></package></patch>\n");
    testsupport::writeFile(withPatch2 / "quorl/17.5/patches.xml", patches);
    {
        RunSession installing(Options({"vondrelis_installer", "--source", withPatch2.string() + "/", "--set-option",
                                       "admin_password=pass word 1"}));
        readCatalogue(installing);
        chooseAndLoad(installing, "quorl-17.5");
        install(installing);
    }

    using Decision = RunSession::PatchDecision;
    const struct {
        std::vector<std::string> words;
        Decision canAsk;
        Decision cannotAsk;
    } cases[] = {
        {{}, Decision::kAsk, Decision::kRefuse},
        {{"--skip-patch"}, Decision::kAsk, Decision::kNone},
        {{"--reinstall-patch"}, Decision::kNone, Decision::kNone},  // the patch is simply needed then
    };
    for (const auto& c : cases) {
        RunSession session(optionsWith(c.words));
        readCatalogue(session);
        chooseAndLoad(session, "quorl-17.5");
        const std::string words = c.words.empty() ? "no option" : c.words.front();
        EXPECT_EQ(session.decideOldPatches(true), c.canAsk) << words;
        EXPECT_EQ(session.decideOldPatches(false), c.cannotAsk) << words;
    }
}

// A face that changes the source, the target or the proxy drops what was read and loaded with the
// old value, and only a change does: the next read takes the new value.
TEST_F(RunSessionTest, AChangedInputDropsTheCatalogueAndBuildsReadWithTheOldOne) {
    const SourceUrl other(testsupport::copySampleWithEdits(kSampleSource, root_ / "other-source", {}).string() + "/");
    const std::string otherTarget = "C:\\VondrelisInstaller\\other";
    RunSession session(optionsWith({}));
    const struct {
        const char* what;
        std::function<bool(RunSession&)> set;
        bool drops;
    } cases[] = {
        {"the same source", [](RunSession& s) { return s.setSource(SourceUrl(s.source().text())); }, false},
        {"another source", [&](RunSession& s) { return s.setSource(other); }, true},
        {"the same target", [](RunSession& s) { return s.setTarget(s.target()); }, false},
        {"another target", [&](RunSession& s) { return s.setTarget(otherTarget); }, true},
        {"the proxy in force", [](RunSession& s) { return s.setProxy(s.proxy()); }, false},
        {"a port without a host", [](RunSession& s) { return s.setProxy({"", kDefaultProxyPort, "", ""}); }, false},
        {"a proxy", [](RunSession& s) { return s.setProxy({"127.0.0.1", kDefaultProxyPort, "user", "secret"}); }, true},
    };
    for (const auto& c : cases) {
        readCatalogue(session);
        chooseAndLoad(session, "quorl-17.5");
        EXPECT_EQ(c.set(session), c.drops) << c.what;
        EXPECT_EQ(session.hasFetcher(), !c.drops) << c.what;
        EXPECT_EQ(session.hasCatalogue(), !c.drops) << c.what;
        EXPECT_EQ(session.hasComponents(), !c.drops) << c.what;
    }
    EXPECT_EQ(currentDownloadProxy().host, "127.0.0.1") << "the downloads go through the session's proxy";
    EXPECT_TRUE(session.setProxy(ProxySettings{}));
    EXPECT_EQ(currentDownloadProxy(), ProxySettings());
    readCatalogue(session);
    EXPECT_EQ(session.fetcher().getMainSource(), other.getBaseDirectory());
    EXPECT_EQ(session.fetcher().getTargetDir(), otherTarget + "/");
}

TEST_F(RunSessionTest, TheRunsMacrosAreTheSettingsOfTheLoadInForce) {
    RunSession session(optionsWith({"--set-option", "admin_login=operator"}));
    readCatalogue(session);
    EXPECT_EQ(session.macros().expand("[admin_login]"), "[admin_login]") << "nothing loaded yet";
    EXPECT_EQ(&session.repository().macros(), &session.macros()) << "the sources read through the run's macros";
    chooseAndLoad(session, "quorl-17.5");
    session.settings().loadFromOptions(session.options().componentOptions);
    EXPECT_EQ(session.macros().expand("[admin_login]"), "operator");
    EXPECT_TRUE(session.macros().isSecret("admin_password"));
    ParamManager unrelated;  // a manager made elsewhere is not the run's
    EXPECT_EQ(session.macros().expand("[admin_login]"), "operator");
    session.dropBuilds();
    EXPECT_EQ(session.macros().expand("[admin_login]"), "[admin_login]") << "the dropped load expands nothing";
    EXPECT_FALSE(session.macros().isSecret("admin_password"));
    chooseAndLoad(session, "quorl-17.6");
    EXPECT_EQ(session.macros().expand("[admin_login]"), "[admin_login]") << "17.6 has no such setting";
    chooseAndLoad(session, "quorl-17.5");
    EXPECT_EQ(session.macros().expand("[admin_login]"), "admin") << "the new load's settings are the run's";
}

// The "install" sequence of the loaded package `name`, as the session's sources read it.
const BaseAction& installSequenceOf(RunSession& session, const std::string& name) {
    for (const Package* package : session.repository().getPackages()) {
        if (package->getName() != name) continue;
        for (Action* action : package->getActions()) {
            const auto* sequence = dynamic_cast<const Action_Sequence*>(action);
            if (sequence && sequence->getSequence() == "install") return *sequence;
        }
    }
    throw std::runtime_error("no install sequence of " + name);
}

TEST_F(RunSessionTest, TwoSessionsOfOneProcessExpandTheirPackagesCommandsWithTheirOwnSettings) {
    RunSession first(optionsWith({"--set-option", "admin_login=alice", "--set-option", "admin_password=Secret-1"}));
    RunSession second(optionsWith({"--set-option", "admin_login=bob", "--set-option", "admin_password=Secret-2"}));
    for (RunSession* session : {&first, &second}) {
        readCatalogue(*session);
        chooseAndLoad(*session, "quorl-17.5");
        session->settings().loadFromOptions(session->options().componentOptions);
    }
    const std::string command = "QUORL_ADMIN=[admin_login] QUORL_PASSWORD=[admin_password]";
    const struct {
        RunSession& session;
        const char* expanded;
        const char* password;
    } cases[] = {
        {first, "QUORL_ADMIN=alice QUORL_PASSWORD=Secret-1", "Secret-1"},
        {second, "QUORL_ADMIN=bob QUORL_PASSWORD=Secret-2", "Secret-2"},
    };
    for (const auto& c : cases) {
        const ExpandedCommandLine line =
            installSequenceOf(c.session, "quorl-core").evaluateCommandLine(command, CommandSyntax::installerProperties);
        EXPECT_EQ(line.line, c.expanded);
        EXPECT_EQ(line.shown.find(c.password), std::string::npos) << line.shown;
    }
}

// The web mode's installation job expands the run's macros on its thread while the page thread
// answers requests: changes the language, reads the run's options, expands a release link.
TEST_F(RunSessionTest, AJobThreadExpandsTheRunsMacrosWhileThePageThreadChangesTheLanguage) {
    RunSession session(optionsWith({"--set-option", "admin_login=operator"}));
    readCatalogue(session);
    chooseAndLoad(session, "quorl-17.5");
    session.settings().loadFromOptions(session.options().componentOptions);
    Messages::setLocale("en_US");

    std::thread job([&session] {
        for (int round = 0; round < 200; ++round) {
            EXPECT_EQ(session.macros().expand("[admin_login] [GLOBAL.Path.Windows]"), "operator C:\\Windows");
            const std::string locale = session.macros().expand("[LOCALE]");
            EXPECT_TRUE(locale == "en-US" || locale == "de-DE") << locale;
        }
    });
    for (int round = 0; round < 200; ++round) {
        Messages::setLocale(round % 2 ? "de_DE" : "en_US");
        EXPECT_EQ(session.options().componentOptions.at("panel").at("admin_login"), "operator");
        std::string link = "[GLOBAL.Path.System]";
        expandGlobalMacros(link);
        EXPECT_EQ(link, "C:\\Windows\\System32");
    }
    job.join();
}

}  // namespace
