// End to end on the emulated machine, from the sample update source, through the run session's
// steps as the faces take them: a release installed with chosen components, upgraded to the next
// release, everything removed, and a failed installation that rolls back once and leaves the
// machine true to what was installed. The machine is read back with the zolvane-machine tool, as
// an administrator would.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/release.h"
#include "installer/components/component_manager.h"
#include "installer/home/installer_home.h"
#include "installer/options/options.h"
#include "installer/run/progress.h"
#include "installer/session/run_session.h"
#include "system/environment.h"
#include "system/error.h"
#include "tests/installer/catalog/catalog_test_support.h"
#include "tests/installer/components/components_test_support.h"
#include "tests/support/files.h"

namespace {

const char* const kCoreProduct = "{5A1E0C2D-7B1F-4C43-9E61-17050000C0DE}";
const char* const kWebProduct = "{5A1E0C2D-7B1F-4C43-9E61-17050000BEB0}";

// What a change does to the installed components.
enum class ChangeKind {
    // Installs the named components (and what they need).
    kInstall,
    // Upgrades every installed component that the loaded builds offer newer.
    kUpgrade,
    // Removes the named components, or every installed component when none is named.
    kRemove,
};

// The first component of the tree with `id`; null when none.
ZoComponent* findComponent(ComponentManager& components, const std::string& id) {
    struct Finder : ComponentManager::Visitor {
        explicit Finder(const std::string& id) : id(id) {}
        void visit(ZoComponent& component) override {
            if (!found && component.id == id) found = &component;
        }
        using Visitor::visit;
        const std::string& id;
        ZoComponent* found = nullptr;
    } finder(id);
    components.accept(finder);
    return finder.found;
}

// Every installed component of the tree.
std::vector<ZoComponent*> installedComponents(ComponentManager& components) {
    struct Collector : ComponentManager::Visitor {
        void visit(ZoComponent& component) override {
            if (component.isInstalled()) found.push_back(&component);
        }
        using Visitor::visit;
        std::vector<ZoComponent*> found;
    } collector;
    components.accept(collector);
    return collector.found;
}

// The change of `kind` on the components named `ids`, written into the tree and resolved among
// the components.
void requestChange(ComponentManager& components, ChangeKind kind, const std::vector<std::string>& ids) {
    ComponentsChangeset changeset;
    if (kind == ChangeKind::kUpgrade) {
        ComponentManager::MarkComponentsForUpgrade upgrade;
        components.accept(upgrade);
        changeset = upgrade.getChangeset();
    } else {
        const ComponentRequest request = kind == ChangeKind::kInstall ? REQ_INSTALL : REQ_REMOVE;
        std::vector<ZoComponent*> chosen;
        for (const std::string& id : ids) {
            ZoComponent* component = findComponent(components, id);
            if (!component)
                throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
                    << "The component " << id << " is not offered by the loaded releases.";
            chosen.push_back(component);
        }
        if (kind == ChangeKind::kRemove && chosen.empty()) chosen = installedComponents(components);
        for (ZoComponent* component : chosen) changeset.requests[component] = request;
    }
    if (!changeset.requests.empty()) components.applyChangeset(changeset);
}

std::string printed(const Package& package) {
    std::ostringstream text;
    text << package;
    return text.str();
}

class ComponentChangeTest : public CatalogFixture {
protected:
    void SetUp() override {
        CatalogFixture::SetUp();
        resetInstallerHomeDirCache();
        setEnv("ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR);  // the sample EXE installer finds the machine tool by it
        std::filesystem::copy(
            kSampleSource, served_,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        Options& options = Options::instance();
        options.source = SourceUrl(served_.string() + "/");
        options.componentOptions["panel"]["admin_password"] = "pass word 1";
        options.componentOptions["panel"]["data_dir"] = "C:\\Hosted Sites";
        Progress::reset();
    }

    void TearDown() override {
        resetInstallerHomeDirCache();
        CatalogFixture::TearDown();
    }

    // Takes the session's steps for the change of `kind` on `components` of `release`, up to the
    // installation step; answers the resolved packages, printed ("name-version.arch"), in
    // installation-list order.
    std::vector<std::string> run(ChangeKind kind, const std::string& release,
                                 const std::vector<std::string>& components = {}) {
        const Options& options = Options::instance();
        RunSession session(options);
        session.setTarget(getInstallerHomeDir());
        EXPECT_EQ(session.readCatalogue(), RunSession::Reading::kRead);
        session.settleAllReleases();
        ReleasePtr chosen = session.catalogue().findRelease(release);
        if (!chosen) throw std::runtime_error("the sample offers no release " + release);
        chosen->setSelected(true);
        EXPECT_EQ(session.loadBuilds(), RunSession::Reading::kRead);
        session.settleComponentStates();
        requestChange(session.components(), kind, components);
        session.collectChanges();
        session.prepareSettings();
        std::vector<std::string> packages;
        for (const Package* package : session.findPackages()) packages.push_back(printed(*package));
        session.installChange();
        return packages;
    }

    // What `zolvane-machine ARGUMENTS` prints about this test's machine.
    std::string machine(const std::string& arguments) {
        const std::string command = std::string("'") + ZOLVANE_BIN_DIR + "/zolvane-machine' " + arguments + " 2>&1";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, read);
            ::pclose(pipe);
        }
        return output;
    }

    // The version a package recorded for itself; "" when it is not installed.
    std::string recorded(const std::string& package) {
        std::string value = machine("reg get --64 'HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages' " + package);
        if (value.find("cannot read value") != std::string::npos) return "";
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
        return value;
    }

    bool productRegistered(const std::string& code) { return machine("msi list").find(code) != std::string::npos; }

    std::filesystem::path homeFile(const std::string& name) { return host(getInstallerHomeDir() + "\\" + name); }
};

TEST_F(ComponentChangeTest, AReleaseIsInstalledUpgradedAndRemovedOnTheMachine) {
    const std::vector<std::string> installed = run(ChangeKind::kInstall, "quorl-17.5", {"core", "web", "mail"});
    EXPECT_EQ(installed,
              (std::vector<std::string>{"quorl-core-17.5-1.x64", "quorl-web-17.5-1.x64", "quorl-mail-5.2-1.x64"}));
    EXPECT_EQ(recorded("quorl-core"), "17.5-1");
    EXPECT_EQ(recorded("quorl-web"), "17.5-1");
    EXPECT_EQ(recorded("quorl-mail"), "5.2-1");
    EXPECT_TRUE(productRegistered(kCoreProduct));
    EXPECT_TRUE(productRegistered(kWebProduct));
    EXPECT_NE(machine("svc status QuorlPanel").find("RUNNING"), std::string::npos) << machine("svc status QuorlPanel");
    EXPECT_NE(machine("reg get --64 'HKLM\\SOFTWARE\\Vondrelis\\Quorl' HttpPort").find("8880"), std::string::npos);
    EXPECT_NE(machine("reg get --64 'HKLM\\SOFTWARE\\Vondrelis\\Mail' Version").find("5.2"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(host("C:\\Program Files\\Quorl\\quorl-core.txt")));
    EXPECT_FALSE(std::filesystem::exists(homeFile("pkgs-rollback.log")));
    const std::string log = logged();
    EXPECT_NE(log.find("Install command successfully completed"), std::string::npos);
    EXPECT_EQ(log.find("pass word 1"), std::string::npos) << "the password is never logged";

    // The next release upgrades what it offers newer, the panel's Windows Installer product with
    // it; mail stays as it is.
    const std::vector<std::string> upgraded = run(ChangeKind::kUpgrade, "quorl-17.6");
    EXPECT_EQ(upgraded, (std::vector<std::string>{"quorl-core-17.6-1.x64", "quorl-web-17.6-1.x64"}));
    EXPECT_EQ(recorded("quorl-core"), "17.6-1");
    EXPECT_EQ(recorded("quorl-web"), "17.6-1");
    EXPECT_EQ(recorded("quorl-mail"), "5.2-1");
    EXPECT_NE(machine("reg get --64 'HKLM\\SOFTWARE\\Vondrelis\\Quorl' Release").find("17.6"), std::string::npos);
    EXPECT_NE(machine("msi list").find(std::string(kCoreProduct) + "\tinstalled\t17.6.0\t"), std::string::npos)
        << machine("msi list");
    EXPECT_NE(testsupport::readFile(host("C:\\Program Files\\Quorl\\quorl-core.txt")).find("17.6"), std::string::npos);
    EXPECT_NE(machine("svc status QuorlPanel").find("RUNNING"), std::string::npos);

    // Removing everything leaves no product, service or package behind.
    run(ChangeKind::kRemove, "quorl-17.6");
    EXPECT_EQ(recorded("quorl-core"), "");
    EXPECT_EQ(recorded("quorl-web"), "");
    EXPECT_EQ(recorded("quorl-mail"), "");
    EXPECT_FALSE(productRegistered(kCoreProduct));
    EXPECT_FALSE(productRegistered(kWebProduct));
    EXPECT_EQ(machine("svc status QuorlPanel").find("RUNNING"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(host("C:\\Program Files\\Quorl\\quorl-core.txt")));
}

TEST_F(ComponentChangeTest, AFailedSecondGroupRollsBackOnceAndTheMachineKeepsWhatWasInstalled) {
    std::ofstream(homeFile("fail-web")) << "fail";
    const std::string failure = CatalogFixture::errorText([&] {
        run(ChangeKind::kInstall, "quorl-17.5", {"core", "web"});
    });
    EXPECT_EQ(failure, "The installation of the package 'quorl-web' failed with code 1. (install: )\n");
    EXPECT_EQ(testsupport::readFile(homeFile("pkgs-rollback.log")), "packages rolled back\n");
    EXPECT_NE(testsupport::readFile(homeFile("zo_action_time.xml")).find("status=\"failed\""), std::string::npos)
        << "the failed installation is in the run statistics";
    // The first group is installed and says so; nothing of the failed one is.
    EXPECT_EQ(recorded("quorl-core"), "17.5-1");
    EXPECT_TRUE(productRegistered(kCoreProduct));
    EXPECT_EQ(recorded("quorl-web"), "");
    EXPECT_FALSE(productRegistered(kWebProduct));

    // A second try finds the panel installed and installs only what is missing.
    std::filesystem::remove(homeFile("fail-web"));
    logged();
    run(ChangeKind::kInstall, "quorl-17.5", {"web"});
    EXPECT_EQ(recorded("quorl-web"), "17.5-1");
    EXPECT_TRUE(productRegistered(kWebProduct));
    // The panel is at the same version: its word is "update", for which it has no actions.
    EXPECT_EQ(logged().find("Package action: InstallMsiPackage, package: quorl-core"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(homeFile("pkgs-rollback.log")), "packages rolled back\n");
}

}  // namespace
