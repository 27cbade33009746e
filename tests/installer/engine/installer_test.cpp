// The installer run: checks of the package set, the words and texts of each package, the groups
// in dependency order with the bookkeeping after each, and the run with its bootstrapper
// sequences, the "pkgs" rollback after a failed group, "download-only" and "install-system-only".
#include "installer/engine/installer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/components/component_manager.h"
#include "installer/engine/bootstrapper.h"
#include "installer/home/installer_home.h"
#include "installer/options/options.h"
#include "installer/sources/source_list.h"
#include "system/message_format.h"
#include "tests/installer/components/components_test_support.h"
#include "tests/support/files.h"

namespace {

// A package's sequence for one word: records "word name" and answers a fixed result.
class RecordingSequence : public ActionsSequence {
public:
    // The journal is held by reference, so one vector collects the runs of every package in the
    // order they happen, and it must outlive the sequences. The fixture declares `journal_` before
    // `sequences_` for that reason.
    RecordingSequence(std::vector<std::string>& journal, std::string word, std::string name, int result)
        : journal_(journal), word_(std::move(word)), name_(std::move(name)), result_(result) {}

    // This word is what ties a sequence to a step of the run: "install" for a first installation,
    // "upgrade" over an older version and so on.
    const std::string& getSequence() const override { return word_; }
    std::int32_t Perform() override {
        journal_.push_back(word_ + " " + name_);
        // 0 stands for success; another value, such as the 1603 used below, makes the engine
        // report the package as failed.
        return result_;
    }

private:
    std::vector<std::string>& journal_;
    std::string word_;
    std::string name_;
    int result_;
};

// Drives a real installer over packages whose actions only write to a journal. Package actions
// land in `journal_`, in memory, while bootstrapper actions are shell commands that append to the
// file "journal" under `root_`; a test compares both to see what ran and in which order.
class InstallerTest : public ComponentsFixture {
protected:
    // The base goes first because it supplies `repository_`. The source list is built on that
    // repository, and the installer gets plain pointers to all three parts, so it is made last.
    void SetUp() override {
        ComponentsFixture::SetUp();
        sources_ = std::make_unique<SourceList>(*repository_);
        installer_ = createInstaller(repository_.get(), &components_, nullptr, sources_.get(), {});
    }

    // Takes things down in the reverse order of SetUp: the installer holds plain pointers to the
    // source list and the repository, so it must go before either of them.
    void TearDown() override {
        installer_.reset();
        sources_.reset();
        ComponentsFixture::TearDown();
    }

    // A Windows package of `type` with "install", "upgrade", "update" and "remove" sequences;
    // `needs` names the packages it requires.
    WinPackage& winPackage(const std::string& name, const std::string& version, char type,
                           const std::vector<std::string>& needs = {}, int installResult = 0,
                           const std::string& arch = "") {
        // The package is built completely before `config_` takes ownership at the end; the
        // reference returned to the test stays usable because moving the pointer doesn't move the
        // package.
        auto package = std::make_unique<WinPackage>(name, version);
        package->setType(type);
        if (!arch.empty()) package->setArch(arch);
        package->addProvides(package->getSelfProvide());
        // A need is given by bare name, without a version, so a package of that name meets it
        // whatever its version or architecture; the test of the twins relies on this.
        for (const std::string& needed : needs) package->addRequires(needed);
        // There is no sequence for the word "nothing", so a package that gets this word leaves no
        // trace in the journal.
        for (const char* word : {"install", "upgrade", "update", "remove"}) {
            // Packages keep plain pointers to these sequences and `sequences_` owns them. Growing
            // the vector moves the owning pointers, not the sequences, so the addresses already
            // handed out stay good. `installResult` applies to "install" alone; the other three
            // words answer 0.
            sequences_.push_back(std::make_unique<RecordingSequence>(
                journal_, word, name, std::string(word) == "install" ? installResult : 0));
            package->addAction(sequences_.back().get());
        }
        WinPackage& added = *package;
        config_->addPackage(std::move(package));
        return added;
    }

    // Runs installPackages over `list` and records each group's package names.
    void installInGroups(const PackageList& list, bool skipBuildPackages = false) {
        // The installer's own list gets the same packages as the argument, so both describe one
        // selection although no resolver has run.
        packageList() = list;
        installer_->installPackages(list, skipBuildPackages);
    }

    // Casts away the const of the getter so that a test can set the selection directly, without
    // findPackagesToInstall. The list belongs to the current installer: after `installer_` is made
    // anew it has to be filled again.
    PackageList& packageList() { return const_cast<PackageList&>(installer_->getPackageList()); }

    // A component requested for install whose bootstrapper writes each of `sequences` run.
    void componentWithSequences(const std::vector<std::string>& sequences) {
        // The component comes from a real catalog description with one key package, "core", so it
        // also carries a package that a test can change.
        ReleasePtr release = makeRelease("quorl");
        BuildPtr build = makeBuild(
            release,
            catalog_xml::buildDescription("",
                                          "<product id=\"quorl\"><release id=\"R1\" version=\"1.0\"/></product>"
                                          "<component name=\"core\" description=\"Core\"><keypackages><keypackage "
                                          "name=\"core\"/></keypackages></component>"),
            "quorl/build.inf3");
        ZoComponentPtr component = componentInMode(build, "core", kComponentModeInstall);
        component->markForInstall();
        std::string actions;
        for (const std::string& sequence : sequences) {
            // Splits "prep/execute" into sequence "prep" and stage "execute". The slash is
            // required: without it find gives npos, npos + 1 wraps to 0, and the whole text would
            // serve as both.
            const auto slash = sequence.find('/');
            // The command sits inside an XML attribute, hence the escaped ">>". Appending keeps
            // the order of the runs, one line each: "prep/execute" and then "post/execute" read
            // back as "prep/execute\npost/execute\n". The path is in single quotes for the shell,
            // so it must not contain one.
            actions += "<action exec-cmd=\"echo " + sequence + " &gt;&gt; '" + (root_ / "journal").string() +
                       "'\" sequence='" + sequence.substr(0, slash) + "' stage='" + sequence.substr(slash + 1) + "'/>";
        }
        // The document is a member, so the parsed elements last beyond this method and not just
        // while the actions are read.
        document_.Parse(("<bootstrapper>" + actions + "</bootstrapper>").c_str());
        Bootstrapper::readActions(component->bootstrapperActions, tinybind::Element(document_.RootElement()),
                                  component->id);
        // Replaces whatever nodes were there, so the component is the only one the installer sees.
        components_.nodes = {component};
    }

    // A missing file means that no bootstrapper action has run yet and reads as "". The file isn't
    // emptied by reading, so a second call still shows the earlier runs.
    std::string sequencesRun() {
        const auto path = root_ / "journal";
        return std::filesystem::exists(path) ? testsupport::readFile(path) : "";
    }

    // Members are destroyed from last to first, so this order keeps the components and the source
    // list alive longer than the installer that points to them.
    ComponentManager components_;
    std::unique_ptr<SourceList> sources_;
    std::unique_ptr<Installer> installer_;
    std::vector<std::string> journal_;
    std::vector<std::unique_ptr<RecordingSequence>> sequences_;
    TiXmlDocument document_;
};

// The word, the message and the run of a single package are reached through the Windows installer
// class. The cast to a reference throws std::bad_cast if the factory made another kind, so a wrong
// type can't pass unnoticed.
InstallWin& windows(const std::unique_ptr<Installer>& installer) { return dynamic_cast<InstallWin&>(*installer); }

TEST_F(InstallerTest, TheWordAndTheReportLineFollowTheInstalledVersion) {
    struct Case {
        const char* installed;  // "" for none
        const char* word;
        const char* message;  // %s: the package name
    } cases[] = {
        {"", "install", "Installation of package: %s, Version 2.0-1"},
        {"2.0-1", "update", "Update of package: %s, Version 2.0-1"},
        {"1.0-1", "upgrade", "Upgrade of package: %s, from 1.0-1 to 2.0-1"},
        {"3.0-1", "nothing", "nothing"},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case gets a name of its own, tool0 to tool3, because the packages stay in the
        // repository: with a shared name, the installed version of one case would also count for
        // the next.
        const std::string name = "tool" + std::to_string(index++);
        WinPackage& offered = winPackage(name, "2.0-1", Package::kTypeBuild);
        if (*c.installed) winPackage(name, c.installed, Package::kTypeSystem);
        EXPECT_EQ(windows(installer_).actionWord(offered), c.word) << c.installed;
        boost::format message(c.message);
        // The last case expects the text "nothing", which has no %s. By default boost::format
        // throws when it is fed more arguments than it has places; with the error bits off it
        // ignores the name and yields "nothing".
        message.exceptions(boost::io::no_error_bits);
        EXPECT_EQ(windows(installer_).packageMessage(offered), (message % name).str()) << c.installed;
    }
}

TEST_F(InstallerTest, APackageWithoutASequenceForItsWordDoesNothingAndAFailingOneNamesItsCode) {
    WinPackage& tool = winPackage("tool", "1.0", Package::kTypeBuild, {}, 1603);
    // The 1603 belongs to the "install" sequence, so asking for a word without a sequence neither
    // runs nor fails.
    windows(installer_).runPackageActions(tool, "nothing");
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(errorText([&] { windows(installer_).runPackageActions(tool, "install"); }),
              "The installation of the package 'tool' failed with code 1603. (install: )\n");
}

TEST_F(InstallerTest, GroupsFollowTheDependencyOrderAndInstalledPackagesBecomeSystemPackages) {
    WinPackage& panel = winPackage("panel", "1.0", Package::kTypeBuild, {"web", "runtime"});
    WinPackage& web = winPackage("web", "1.0", Package::kTypeBuild, {"runtime"});
    WinPackage& runtime = winPackage("runtime", "1.0", Package::kTypeBuild);
    WinPackage& tools = winPackage("tools", "1.0", Package::kTypeBuild, {"base"});
    // The requirement of "tools" is met by an installed package that isn't in the list, so it
    // delays nothing and adds no journal entry.
    winPackage("base", "1.0", Package::kTypeSystem);
    installInGroups({&panel, &web, &runtime, &tools});
    // The list names panel first, but it needs web and runtime, and web needs runtime, so the
    // order turns round to runtime, web, panel. The independent tools follows.
    EXPECT_EQ(journal_, (std::vector<std::string>{"install runtime", "install web", "install panel", "install tools"}));
    for (const Package* package : {&panel, &web, &runtime, &tools}) EXPECT_EQ(package->getType(), Package::kTypeSystem);
}

TEST_F(InstallerTest, PackagesThatNeedEachOtherAreCollectedAgainFromTheLastAndInstalledAsOneGroup) {
    WinPackage& panel = winPackage("panel", "1.0", Package::kTypeBuild, {"agent"});
    WinPackage& agent = winPackage("agent", "1.0", Package::kTypeBuild, {"panel"});
    // Reading the log empties it, so the text checked below comes from this installation alone.
    logged();
    installInGroups({&panel, &agent});
    // Neither package can go first by dependency. The group is started again from agent, the last
    // of the list, and panel joins it, which gives agent before panel.
    EXPECT_EQ(journal_, (std::vector<std::string>{"install agent", "install panel"}));
    EXPECT_EQ(panel.getType(), Package::kTypeSystem);
    EXPECT_EQ(agent.getType(), Package::kTypeSystem);
    const std::string log = logged();
    const std::string rebuilt = "DEBUG: prepareInstallStep: now in installGroup only agent";
    ASSERT_NE(log.find(rebuilt), std::string::npos) << log;
    // Searches again from one character past the first hit; finding nothing shows that the group
    // was restarted a single time and not in a loop.
    EXPECT_EQ(log.find(rebuilt, log.find(rebuilt) + 1), std::string::npos) << "rebuilt once";
}

TEST_F(InstallerTest, TwinsOfOneNameAndVersionAreResolvedAndInstalledTogether) {
    WinPackage& wide = winPackage("runtime", "1.0", Package::kTypeBuild, {}, 0, "x64");
    WinPackage& narrow = winPackage("runtime", "1.0", Package::kTypeBuild, {}, 0, "x86");
    WinPackage& panel = winPackage("panel", "1.0", Package::kTypeBuild, {"runtime"});
    logged();
    installInGroups({&panel, &wide, &narrow});
    // The journal records names without the architecture, so the twins show up as two equal
    // entries. Both must come before panel, which needs "runtime" and is listed first.
    EXPECT_EQ(journal_, (std::vector<std::string>{"install runtime", "install runtime", "install panel"}));
    EXPECT_NE(logged().find("DEBUG: prepareInstallStep: add currPackage2 runtime-1.0.x86 to installGroup"),
              std::string::npos);
    for (const Package* package : {&wide, &narrow, &panel}) EXPECT_EQ(package->getType(), Package::kTypeSystem);
}

TEST_F(InstallerTest, AListOfInstalledPackagesFormsNoGroup) {
    WinPackage& base = winPackage("base", "1.0", Package::kTypeSystem);
    installInGroups({&base});
    EXPECT_TRUE(journal_.empty());
}

TEST_F(InstallerTest, ANewerPackageAndARemoverReplaceTheInstalledOnesWhichAreDropped) {
    WinPackage& old = winPackage("panel", "1.0", Package::kTypeSystem);
    WinPackage& newer = winPackage("panel", "2.0", Package::kTypeBuild);
    WinPackage& legacy = winPackage("legacy", "1.0", Package::kTypeSystem);
    Package& remover = repository_->addRemoverFor("legacy");
    installInGroups({&newer, &remover});
    // The remover has no recording sequence of its own: "remove legacy" comes from the sequence of
    // the installed package it removes.
    EXPECT_EQ(journal_, (std::vector<std::string>{"upgrade panel", "remove legacy"}));
    EXPECT_EQ(old.getType(), Package::kTypeRemoved);
    EXPECT_EQ(legacy.getType(), Package::kTypeRemoved);
    // Compares addresses, so the repository must return the new package itself and not just one
    // with the same name.
    EXPECT_EQ(repository_->findInstalledPackage(PooledString("panel")), &newer);
    EXPECT_EQ(repository_->findInstalledPackage(PooledString("legacy")), nullptr);
}

TEST_F(InstallerTest, AFailedGroupRunsThePkgsRollbackOnceAndLeavesItsPackagesUninstalled) {
    componentWithSequences({"prep/execute", "pkgs/rollback", "post/execute"});
    WinPackage& first = winPackage("runtime", "1.0", Package::kTypeBuild);
    WinPackage& second = winPackage("panel", "1.0", Package::kTypeBuild, {"runtime"}, 1603);
    // install() works on the installer's own list, so the selection is written there. The failing
    // package is listed first, but runtime still goes ahead of it as its dependency.
    packageList() = {&second, &first};
    const std::string failure = errorText([&] { installer_->install(false); });
    EXPECT_EQ(failure, "The installation of the package 'panel' failed with code 1603. (install: )\n");
    EXPECT_EQ(sequencesRun(), "prep/execute\npkgs/rollback\n");
    // Bookkeeping follows each group, so runtime, finished before panel failed, stays installed;
    // the rollback sequence doesn't turn its type back.
    EXPECT_EQ(first.getType(), Package::kTypeSystem);
    EXPECT_EQ(second.getType(), Package::kTypeBuild);
    EXPECT_EQ(repository_->findInstalledPackage(PooledString("panel")), nullptr);
}

TEST_F(InstallerTest, ASuccessfulRunIsFramedByPrepAndPost) {
    componentWithSequences({"prep/execute", "pkgs/rollback", "post/execute"});
    WinPackage& panel = winPackage("panel", "1.0", Package::kTypeBuild);
    packageList() = {&panel};
    installer_->install(false);
    EXPECT_EQ(sequencesRun(), "prep/execute\npost/execute\n");
    EXPECT_EQ(journal_, std::vector<std::string>{"install panel"});
}

TEST_F(InstallerTest, DownloadOnlyAndInstallSystemOnlyLeaveOutWhatTheySay) {
    componentWithSequences({"prep/execute", "post/execute"});
    WinPackage& panel = winPackage("panel", "1.0", Package::kTypeBuild);
    WinPackage& update = winPackage("hotfix", "1.0", Package::kTypeUpdate);
    // The selection goes with the old installer, which is why the list is set again after each
    // createInstaller.
    installer_.reset();  // one installer at a time, as in a run
    installer_ = createInstaller(repository_.get(), &components_, nullptr, sources_.get(), InstallerSettings{{}, true});
    packageList() = {&panel, &update};
    installer_->install(false);
    EXPECT_EQ(sequencesRun(), "");
    EXPECT_TRUE(journal_.empty());

    installer_.reset();
    installer_ = createInstaller(repository_.get(), &components_, nullptr, sources_.get(), {});
    packageList() = {&panel, &update};
    // With true, the package of type update is installed, while the build package keeps its type
    // and the bootstrapper sequences are left out.
    installer_->install(true);
    EXPECT_EQ(sequencesRun(), "");
    EXPECT_EQ(journal_, std::vector<std::string>{"install hotfix"});
    EXPECT_EQ(panel.getType(), Package::kTypeBuild);
}

TEST_F(InstallerTest, AnUnresolvableSelectionFailsWithTheResolversReport) {
    // Even with no sequences this puts one component marked for install into `components_`, which
    // gives the resolver something to select.
    componentWithSequences({});
    ZoComponent& core = dynamic_cast<ZoComponent&>(*components_.nodes.front());
    // No package provides "missing-lib", so the selection can't be completed, and the report has
    // to name it.
    core.packages.front()->addRequires("missing-lib");
    try {
        installer_->findPackagesToInstall();
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), kErrorDependencies);
        EXPECT_TRUE(failure.hasTag(0));
        EXPECT_NE(failure.text().find("missing-lib"), std::string::npos) << failure.text();
    }
}

TEST_F(InstallerTest, ThePackageSetCheckRefusesDowngradesAndHeldPackages) {
    struct Case {
        const char* installed;
        const char* offered;
        std::list<std::string> held;
        const char* expected;  // "" when the set passes
        bool namesVersion;     // the text names the installed package with its version
    } cases[] = {
        {"2.0", "1.0", {}, "err_downgrade", false},
        {"1.0", "1.0", {"^tool1$"}, "", false},
        {"1.0", "2.0", {"^tool"}, "err_hold_replace", true},
        {"1.0", "2.0", {"^web"}, "", false},
    };
    // The number becomes part of the package name, and the second case relies on it: its pattern
    // "^tool1$" matches because the case has index 1. Moving the cases would change which names
    // are held.
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "tool" + std::to_string(index++);
        winPackage(name, c.installed, Package::kTypeSystem);
        packageList() = {&winPackage(name, c.offered, Package::kTypeBuild)};
        // For the third case this gives "tool2-1.0", the version in place and not the offered 2.0.
        // The second case passes although its package is held, because the same version replaces
        // nothing.
        const std::string named = c.namesVersion ? name + "-" + c.installed : name;
        // "no error" is what errorText answers when nothing is thrown, so passing and refused sets
        // go through the same comparison.
        const std::string expected = *c.expected ? (messageFormat(c.expected) % named).str() + "\n" : "no error";
        EXPECT_EQ(errorText([&] { installer_->checkPackageSet(c.held); }), expected) << name;
    }
    // A held package is protected from removal too, with a message of its own; here the selection
    // consists of the remover alone.
    Package& remover = repository_->addRemoverFor("mail");
    packageList() = {&remover};
    EXPECT_EQ(errorText([&] { installer_->checkPackageSet({"^mail$"}); }),
              (messageFormat("err_rmhold") % "mail").str() + "\n");
}

}  // namespace
