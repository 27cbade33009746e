/*
 * Checks which patches a MicroUpdateManager accepts for a loaded product release, how it applies
 * them and what it records. Patches reach a product entry either by hand through fileFor or from a
 * served XML description through loadReleasePatches. The manager compares them with the loaded
 * component and with MUInstalledDB, a singleton shared by the managers of a test, then applies
 * them, runs the post-patch actions on the host and saves microupdates.xml. The fixture's host_
 * supplies the components and collects marks and post-patch runs for the checks.
 */
#include "installer/updates/micro_update_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "installer/options/options.h"
#include "installer/updates/mu_entity_file.h"
#include "installer/updates/mu_installed_db.h"
#include "system/md5.h"
#include "tests/installer/updates/updates_test_support.h"

namespace {

// Remembers the versions and decisions of the patches visited.
class Recorder : public MicroUpdateManager::Visitor {
public:
    // An entry reads version:decision, for example 9:0. The tests below expect 0 for a patch newer
    // than the recorded one, 1 for the recorded patch itself and 2 for an older one.
    void visit(const MUPatchPtr& patch, PatchComponent&, int decision) override {
        seen.push_back(patch->getVersion().toFullString() + ":" + std::to_string(decision));
    }
    std::vector<std::string> seen;
};

class MicroUpdateManagerTest : public UpdatesFixture {
protected:
    void SetUp() override {
        UpdatesFixture::SetUp();
        // The arguments are id, version and installed version, so the panel starts out installed
        // and up to date.
        panel_ = release("panel", "12.0.18", "12.0.18");
        loadComponent("panel", panel_);
    }

    FileFetcher localFetcher() const { return FileFetcher(served_.string() + "/", "C:\\target"); }

    // Files patches of `versions` for panel 12.0.18, each running `command` when given.
    void fileFor(MicroUpdateManager& manager, const std::vector<std::string>& versions, const std::string& command = "",
                 const std::string& productVersion = "12.0.18") {
        // The patch version is appended to the command, so the output tells which patch ran.
        // Without a command the patch has no items but still counts as one to apply.
        for (const auto& version : versions) {
            auto patch = std::make_shared<MUPatch>("panel", productVersion, version, "", false, false, "");
            if (!command.empty()) patch->addItem(std::make_shared<MUEntityCmd>(command + " " + version));
            manager.getProductEntry("panel", productVersion).patches.insert(patch);
        }
    }

    std::vector<std::string> decisions(MicroUpdateManager& manager) {
        Recorder recorder;
        manager.accept(recorder, "");
        return recorder.seen;
    }

    // The database is shared, so an entry made here also affects managers that already exist.
    static void recordInstalled(const std::string& patchVersion, const std::string& productVersion = "12.0.18") {
        MUInstalledDB::instance().setInstalled("panel", productVersion, Version(patchVersion), "");
    }

    ReleasePtr panel_;
};

TEST_F(MicroUpdateManagerTest, InstalledPatchesAreSkippedUnlessTheirReinstallationIsForced) {
    recordInstalled("7");
    MicroUpdateManager manager(localFetcher(), host_);
    fileFor(manager, {"5", "7", "9"});

    EXPECT_EQ(decisions(manager), std::vector<std::string>{"9:0"});
    EXPECT_FALSE(manager.isPatchUnsafe());
    // The argument does not switch forcing off: false adds the recorded patch 7, and true further
    // down adds the older 5 as well.
    manager.setForceReinstall(false);
    EXPECT_EQ(decisions(manager), (std::vector<std::string>{"7:1", "9:0"}));
    EXPECT_TRUE(manager.isPatchUnsafe());
    EXPECT_EQ(decisions(manager), (std::vector<std::string>{"7:1", "9:0"}));  // the check changed nothing
    manager.setForceReinstall(true);
    EXPECT_EQ(decisions(manager), (std::vector<std::string>{"5:2", "7:1", "9:0"}));
    manager.setForceReinstall(false);  // never cleared again
    EXPECT_TRUE(manager.isForceOld());
}

TEST_F(MicroUpdateManagerTest, ReinstallPatchOptionForcesOlderPatchesFromTheStart) {
    recordInstalled("7");
    // Has the effect of setForceReinstall(true) before the first visit, so 5 is accepted although
    // 7 is recorded.
    MicroUpdateManager manager(localFetcher(), host_, {.reinstall = true});
    fileFor(manager, {"5"});
    EXPECT_EQ(decisions(manager), std::vector<std::string>{"5:2"});
}

TEST_F(MicroUpdateManagerTest, QuestionsAndMarksConcernOnlyProductsWithPatchesToApply) {
    MicroUpdateManager manager(localFetcher(), host_);
    manager.markComponentsWithMicroUpdates();
    EXPECT_TRUE(contains(logged(), "No any patches"));
    EXPECT_FALSE(manager.needsPatch(""));

    fileFor(manager, {"1"});
    EXPECT_TRUE(manager.needsPatch("panel"));
    EXPECT_TRUE(manager.needsPatch(""));
    EXPECT_FALSE(manager.needsPatch("web"));
    manager.markComponentsWithMicroUpdates();
    EXPECT_EQ(host_.components["panel"].marks, 1);

    recordInstalled("1");
    // Patch 1 still lies in the entry but is now recorded, so this second marking must leave the
    // counter at 1.
    manager.markComponentsWithMicroUpdates();
    EXPECT_EQ(host_.components["panel"].marks, 1);
    EXPECT_FALSE(manager.needsPatch("panel"));
}

TEST_F(MicroUpdateManagerTest, PatchesOfAnotherReleaseThanTheLoadedOneAreLeftAlone) {
    MicroUpdateManager manager(localFetcher(), host_);
    fileFor(manager, {"1"}, "", "12.5.0");
    EXPECT_TRUE(decisions(manager).empty());
    EXPECT_TRUE(contains(logged(),
                         "Skip patches for product panel-12.5.0 because loaded components for release "
                         "version 12.0.18"));
    EXPECT_FALSE(manager.installPatches());

    // Patches for another release are merely skipped, but a product with patches and no loaded
    // component is an error.
    host_.components.clear();
    EXPECT_TRUE(contains(errorText([&] { manager.needsPatch(""); }), "no component of panel"));
}

TEST_F(MicroUpdateManagerTest, InstallingAppliesAllAcceptedPatchesInOrderThenThePostPatchActions) {
    MicroUpdateManager manager(localFetcher(), host_);
    // Filed as 2, 1 to show that patches are applied in version order. The shell accepts the
    // redirection ahead of the argument, so patch 1 runs "echo >> order.txt 1" and appends a line
    // with 1.
    fileFor(manager, {"2", "1"}, "echo >> order.txt");
    ASSERT_TRUE(manager.installPatches());

    EXPECT_EQ(testsupport::readFile(homeFile("order.txt")), "1\n2\n");
    std::string log = logged();
    EXPECT_TRUE(contains(log, "Patch for panel 12.0.18 will be installed.")) << log;
    EXPECT_TRUE(contains(log, "Installing patches...")) << log;
    // Patch 1 carries an item and is followed by patch 2. That draws the warnings, yet both
    // patches are applied.
    EXPECT_TRUE(contains(log, "contains non-empty patch 1 that is not last (among 2 patches)")) << log;
    EXPECT_TRUE(contains(log, "Warning: patch for product panel-12.0.18 is not cumulative")) << log;
    EXPECT_TRUE(contains(log, "Patches were installed successfully.")) << log;
    // Two patches lead to a single post-patch run, which gets the highest version, 2.
    ASSERT_EQ(host_.postPatchRuns.size(), 1u);
    EXPECT_EQ(host_.postPatchRuns[0].build, host_.components["panel"].build.get());
    EXPECT_EQ(host_.postPatchRuns[0].substitutions, (MicroUpdateHost::Substitutions{{"$MICROUPDATE_VERSION", "2"}}));
    EXPECT_EQ(installedPatchesValue(), "panel-12.0.18-2");

    // Everything applied: a second run has nothing to do.
    EXPECT_FALSE(manager.installPatches());
    EXPECT_TRUE(contains(logged(), "Patch for panel 12.0.18 will not be installed since it is already applied."));
    EXPECT_EQ(host_.postPatchRuns.size(), 1u);
}

TEST_F(MicroUpdateManagerTest, EachProductSaysWhyItsPatchesAreNotInstalled) {
    // Each row breaks one condition: nothing installed, local version 12.0.17 behind 12.0.18, or
    // no patches. The mark that lifts the second one is tried after the loop.
    const struct {
        std::string installed;
        std::string local;
        bool marked;
        bool withPatch;
        std::string reason;
    } cases[] = {
        {"", "12.0.18", false, true, "the product is not installed."},
        {"12.0.18", "12.0.17", false, true, "the product is not up-to-date."},
        {"12.0.18", "12.0.18", false, false, "there are no patches available."},
    };
    for (const auto& c : cases) {
        panel_ = release("panel", "12.0.18", c.installed);
        loadComponent("panel", panel_);
        host_.components["panel"].localVersion = c.local;
        host_.components["panel"].markedForInstall = c.marked;
        MicroUpdateManager manager(localFetcher(), host_);
        // Asking for the entry is enough to create it, which gives the last row a known product
        // with an empty patch set.
        if (c.withPatch)
            fileFor(manager, {"1"});
        else
            manager.getProductEntry("panel", "12.0.18");
        EXPECT_FALSE(manager.installPatches()) << c.reason;
        EXPECT_TRUE(contains(logged(), "Patch for panel 12.0.18 will not be installed since " + c.reason)) << c.reason;
    }
    // A component upgraded in this run gets the patches of its new release.
    host_.components["panel"].localVersion = "12.0.17";
    host_.components["panel"].markedForInstall = true;
    MicroUpdateManager upgrading(localFetcher(), host_);
    fileFor(upgrading, {"1"});
    EXPECT_TRUE(upgrading.installPatches());
}

TEST_F(MicroUpdateManagerTest, SkipPatchOptionInstallsNothingAndLeavesTheDatabaseAlone) {
    {
        // The block destroys the manager before the file is looked for, so a save from its
        // destructor would be noticed too.
        MicroUpdateManager manager(localFetcher(), host_, {.skip = true});
        fileFor(manager, {"1"}, "echo");
        EXPECT_FALSE(manager.installPatches());
    }
    EXPECT_TRUE(contains(logged(), "Patches will not be installed since --skip-patch option was specified."));
    EXPECT_FALSE(std::filesystem::exists(homeFile("microupdates.xml")));
}

TEST_F(MicroUpdateManagerTest, FailedItemsAreRecordedButNotReportedAsSuccess) {
    MicroUpdateManager manager(localFetcher(), host_);
    // Becomes "exit 3 || 1" once the version is appended; the shell leaves with 3 before it
    // reaches the right-hand side.
    fileFor(manager, {"1"}, "exit 3 ||");
    EXPECT_TRUE(manager.installPatches());
    std::string log = logged();
    EXPECT_FALSE(contains(log, "Patches were installed successfully.")) << log;
    EXPECT_TRUE(contains(log, "Patches were installed, but some of their items failed")) << log;
    EXPECT_TRUE(contains(log, "0 items applied, 0 items skipped, 1 items failed.")) << log;
    // The patch counts as installed despite its failed item, so a later run skips it unless
    // reinstallation is forced.
    EXPECT_EQ(installedPatchesValue(), "panel-12.0.18-1");
}

TEST_F(MicroUpdateManagerTest, PostPatchActionsRunUnchangedWhenTheReleaseHasNoRecordedPatch) {
    // The configuration names the release "12.00.18": equal as a version, another text.
    MicroUpdateManager manager(localFetcher(), host_);
    fileFor(manager, {"1"}, "", "12.00.18");
    // The release check compares versions, so 12.00.18 matches the loaded 12.0.18 and the patch is
    // applied. The last patch is looked up by text, so the post-patch actions run without the
    // version substitution.
    EXPECT_TRUE(manager.installPatches());
    ASSERT_EQ(host_.postPatchRuns.size(), 1u);
    EXPECT_TRUE(host_.postPatchRuns[0].substitutions.empty());
    EXPECT_TRUE(contains(logged(), "Warning: apply post-mu actions for product panel but patch was not found"));
    EXPECT_EQ(manager.getLastPatch("panel", "12.0.18"), nullptr);
    EXPECT_NE(manager.getLastPatch("panel", "12.00.18"), nullptr);
}

TEST_F(MicroUpdateManagerTest, APreparationFailureAppliesNothingOfTheProduct) {
    MicroUpdateManager manager(localFetcher(), host_);
    fileFor(manager, {"1"}, "echo");
    auto broken = std::make_shared<MUPatch>("panel", "12.0.18", "2", "", false, false, "");
    // Patch 2 cannot be prepared. Patch 1 sorts before it, so finding 1 unrecorded afterwards
    // shows that preparation of the whole product comes before the first patch is applied.
    broken->addItem(std::make_shared<MUEntityFile>(nullptr, "x", "relative\\x.dll", "00", false));
    manager.getProductEntry("panel", "12.0.18").patches.insert(broken);
    std::string text = errorText([&] { manager.installPatches(); });
    EXPECT_TRUE(contains(text, "error during prepare patch panel-12.0.18~patch2")) << text;
    EXPECT_FALSE(MUInstalledDB::instance().isInstalled("panel", "12.0.18", Version("1")));
    EXPECT_TRUE(host_.postPatchRuns.empty());
}

TEST_F(MicroUpdateManagerTest, TheDestructorWritesWhatWasRecordedAndOnlyLogsAFailure) {
    {
        MicroUpdateManager manager(localFetcher(), host_);
        // Recorded without any install call, so the write has to come from the destructor.
        recordInstalled("4");
    }
    EXPECT_EQ(installedPatchesValue(), "panel-12.0.18-4");
    // A database that cannot be read is logged, not raised.
    testsupport::writeFile(homeFile("microupdates.xml"), "<broken");
    // Forgets the loaded data, so the next use must read the broken file. An exception leaving a
    // destructor would normally end the program, hence the failure may only reach the log.
    MUInstalledDB::reset();
    { MicroUpdateManager manager(localFetcher(), host_); }
    EXPECT_TRUE(contains(logged(), "Error: failed to read or save microupdates.xml: "));
}

TEST_F(MicroUpdateManagerTest, APatchOfTheSourceReplacesFilesRunsCommandsAndIsRecordedOnce) {
    // The description names files/app.dll relative to the directory of panel.xml, so the file is
    // served under patches/.
    serve("patches/files/app.dll", "new content");
    serve("patches/panel.xml",
          "<patches><product id=\"panel\" version=\"12.0.18\"><patch version=\"3\" timestamp=\"20150804\"><package>"
          "<file name=\"files/app.dll\" md5=\"" +
              md5Hex("new content") +
              "\" target=\"[APP]\\app.dll\"><permissions><others read=\"true\"/></permissions></file>"
              "<shell cmd=\"echo [WHO] > done.txt\"/></package></patch></product></patches>");
    // Has to precede loadReleasePatches, which takes the patch descriptions from the build.
    panel_->getBuilds().begin()->get()->addPatchFile("patches/panel.xml");
    testsupport::writeFile(host("C:\\App\\app.dll"), "old content");
    // The host hands the patches the run's macros.
    host_.macros_.answer([](const std::string& text) {
        std::string expanded = text;
        // Both macro names are five characters long, hence the 5 in replace. The search restarts
        // after each replacement, so a replacement text containing its own macro would loop
        // forever.
        for (auto at = expanded.find("[APP]"); at != std::string::npos; at = expanded.find("[APP]"))
            expanded.replace(at, 5, "C:\\App");
        for (auto at = expanded.find("[WHO]"); at != std::string::npos; at = expanded.find("[WHO]"))
            expanded.replace(at, 5, "patched");
        return expanded;
    });
    MicroUpdateManager manager(FileFetcher(http().url(), "C:\\target"), host_);
    manager.loadReleasePatches(*panel_->getBuilds().begin());
    bool installed = manager.installPatches();
    ASSERT_TRUE(installed) << logged();

    EXPECT_EQ(testsupport::readFile(host("C:\\App\\app.dll")), "new content");
    EXPECT_EQ(testsupport::readFile(homeFile("done.txt")), "patched\n");
    // The single quotes keep the shell from treating backslashes as escapes. If the pipe cannot be
    // opened, acl stays empty and the check below fails.
    FILE* pipe = ::popen((std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine acl show 'C:\\App\\app.dll'").c_str(), "r");
    std::string acl;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) acl += buffer;
    if (pipe) ::pclose(pipe);
    // The read permission for others in the patch must end up as an entry for Everyone.
    EXPECT_TRUE(contains(acl, "A;OI;0x80000000;S-1-1-0\tEveryone")) << acl;
    EXPECT_EQ(installedPatchesValue(), "panel-12.0.18-3");
    // The manager is still alive here, so the file was saved by installPatches itself, without
    // waiting for the destructor.
    EXPECT_TRUE(
        contains(testsupport::readFile(homeFile("microupdates.xml")), "<patch version=\"3\" timestamp=\"20150804\""));
    ASSERT_EQ(host_.postPatchRuns.size(), 1u);
    EXPECT_EQ(host_.postPatchRuns[0].substitutions, (MicroUpdateHost::Substitutions{{"$MICROUPDATE_VERSION", "3"}}));

    // A second run finds everything applied.
    MicroUpdateManager again(FileFetcher(http().url(), "C:\\target"), host_);
    again.loadReleasePatches(*panel_->getBuilds().begin());
    EXPECT_FALSE(again.installPatches());
    EXPECT_EQ(host_.postPatchRuns.size(), 1u);
}

}  // namespace
