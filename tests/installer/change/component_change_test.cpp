// End to end on the emulated machine, from the sample update source: a release installed with
// chosen components, upgraded to the next release, everything removed, and a failed installation
// that rolls back once and leaves the machine true to what was installed. The machine is read
// back with the zolvane-machine tool, as an administrator would.
#include "installer/change/component_change.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "installer/engine/win_package_engine.h"
#include "installer/home/installer_home.h"
#include "installer/options/options.h"
#include "installer/run/progress.h"
#include "installer/session/run_session.h"
#include "system/environment.h"
#include "tests/installer/catalog/catalog_test_support.h"
#include "tests/installer/components/components_test_support.h"
#include "tests/support/files.h"

namespace {

const char* const kCoreProduct = "{5A1E0C2D-7B1F-4C43-9E61-17050000C0DE}";
const char* const kWebProduct = "{5A1E0C2D-7B1F-4C43-9E61-17050000BEB0}";

class ComponentChangeTest : public CatalogFixture {
protected:
    void SetUp() override {
        CatalogFixture::SetUp();
        resetInstallerHomeDirCache();
        installWinPackageEngine();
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
        setPackageEngine(nullptr);
        resetInstallerHomeDirCache();
        CatalogFixture::TearDown();
    }

    ComponentChangeResult run(ComponentChange::Kind kind, const std::string& release,
                              std::vector<std::string> components = {}) {
        ComponentChange change;
        change.kind = kind;
        change.releaseIds = {release};
        change.components = std::move(components);
        return runComponentChange(change, Options::instance(), catalogReadingOf(Options::instance()));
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
    const ComponentChangeResult installed = run(ComponentChange::Kind::kInstall, "quorl-17.5", {"core", "web", "mail"});
    EXPECT_EQ(installed.packages,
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
    const ComponentChangeResult upgraded = run(ComponentChange::Kind::kUpgrade, "quorl-17.6");
    EXPECT_EQ(upgraded.packages, (std::vector<std::string>{"quorl-core-17.6-1.x64", "quorl-web-17.6-1.x64"}));
    EXPECT_EQ(recorded("quorl-core"), "17.6-1");
    EXPECT_EQ(recorded("quorl-web"), "17.6-1");
    EXPECT_EQ(recorded("quorl-mail"), "5.2-1");
    EXPECT_NE(machine("reg get --64 'HKLM\\SOFTWARE\\Vondrelis\\Quorl' Release").find("17.6"), std::string::npos);
    EXPECT_NE(machine("msi list").find(std::string(kCoreProduct) + "\tinstalled\t17.6.0\t"), std::string::npos)
        << machine("msi list");
    EXPECT_NE(testsupport::readFile(host("C:\\Program Files\\Quorl\\quorl-core.txt")).find("17.6"), std::string::npos);
    EXPECT_NE(machine("svc status QuorlPanel").find("RUNNING"), std::string::npos);

    // Removing everything leaves no product, service or package behind.
    run(ComponentChange::Kind::kRemove, "quorl-17.6");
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
        run(ComponentChange::Kind::kInstall, "quorl-17.5", {"core", "web"});
    });
    EXPECT_EQ(failure, "The installation of the package 'quorl-web' failed with code 1. (install: )\n");
    EXPECT_EQ(testsupport::readFile(homeFile("pkgs-rollback.log")), "packages rolled back\n");
    // The first group is installed and says so; nothing of the failed one is.
    EXPECT_EQ(recorded("quorl-core"), "17.5-1");
    EXPECT_TRUE(productRegistered(kCoreProduct));
    EXPECT_EQ(recorded("quorl-web"), "");
    EXPECT_FALSE(productRegistered(kWebProduct));

    // A second try finds the panel installed and installs only what is missing.
    std::filesystem::remove(homeFile("fail-web"));
    logged();
    run(ComponentChange::Kind::kInstall, "quorl-17.5", {"web"});
    EXPECT_EQ(recorded("quorl-web"), "17.5-1");
    EXPECT_TRUE(productRegistered(kWebProduct));
    // The panel is at the same version: its word is "update", for which it has no actions.
    EXPECT_EQ(logged().find("Package action: InstallMsiPackage, package: quorl-core"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(homeFile("pkgs-rollback.log")), "packages rolled back\n");
}

}  // namespace
