/*
 * Decides how a component's mode (install, upgrade, up2date or error) follows from comparing
 * installed packages with offered ones. Two tests read a whole build description into a component
 * tree, register products on the test machine, load them into the repository through
 * `SourceSysMsi` and then check the tree. The other three put installed and offered packages
 * straight into the repository and check hand-made components. In both ways the packages must be
 * in place before the check, because the check stores the mode that the assertions read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/components/zo_component.h"
#include "installer/sources/system_sources.h"
#include "platform/msi/msi_database.h"
#include "system/text.h"
#include "tests/installer/components/components_test_support.h"

namespace {

// Windows Installer product codes that stand for the key packages of the components.
const std::string kCore = "{C0000000-0000-0000-0000-000000000001}";
const std::string kWeb = "{C0000000-0000-0000-0000-000000000002}";
const std::string kMail = "{C0000000-0000-0000-0000-000000000003}";
const std::string kDns = "{C0000000-0000-0000-0000-000000000004}";
const std::string kFtp = "{C0000000-0000-0000-0000-000000000005}";
const std::string kStats = "{C0000000-0000-0000-0000-000000000006}";
const std::string kBackup = "{C0000000-0000-0000-0000-000000000007}";
const std::string kAddon = "{C0000000-0000-0000-0000-000000000008}";

// The default build time of 100 comes back in the expected server build times below; web passes
// 200 to stand out in the log.
std::string package(const std::string& name, const std::string& version, const std::string& buildTime = "100") {
    return "<package name=\"" + name +
           "\" file=\"p.msi\" md5=\"00000000000000000000000000000000\" size=\"1\" version=\"" + version +
           "\" release=\"\" arch=\"x64\" buildtime=\"" + buildTime + "\"/>";
}

// An empty `packages` makes a component that can be recognised by its key but has nothing to
// offer.
std::string component(const std::string& name, const std::string& keys, const std::string& packages) {
    return "<component name=\"" + name + "\" description=\"" + name + "\"><keypackages>" + keys + "</keypackages>" +
           packages + "</component>";
}

std::string key(const std::string& name) { return "<keypackage name=\"" + name + "\"/>"; }

// Each component isolates one case. For ftp, its own key is installed at 2.0, but the forbidden
// mail product is installed too, so the key set fails and ftp counts as not installed. For addon,
// the key is missing from the package list, which holds addon-files alone.
const std::string kDescription = catalog_xml::buildDescription(
    "",
    "<product id=\"quorl\"><release id=\"R1\" name=\"Release R1\" version=\"1.0\" upgrade_allowed_from=\"0.1\"/>"
    "</product>" +
        component("core", key(kCore), package(kCore, "2.0")) +      // not installed
        component("web", key(kWeb), package(kWeb, "2.0", "200")) +  // an older one installed
        component("mail", key(kMail), package(kMail, "2.0")) +      // the same one installed
        component("dns", key(kDns), "") +                           // neither installed nor offered
        component("ftp", "<nokeypackage name=\"" + kMail + "\"/>" + key(kFtp), package(kFtp, "2.0")) +
        component("stats", key(kStats), "") +    // installed, nothing newer offered
        component("backup", key(kBackup), "") +  // its product is broken
        component("addon", key(kAddon), package("addon-files", "1.0")));

class InstallationStateTest : public ComponentsFixture {
protected:
    // Registers the given products plus the broken one, and reads them into the repository
    // afterwards, so that the source finds them all.
    void installProducts(const std::vector<std::pair<std::string, std::string>>& products) {
        for (const auto& [code, version] : products) registerProduct(code, version);
        // The backup product is registered with a version but marked broken. As its component
        // offers no package either, error is the expected mode.
        machine::msi::ProductRecord broken;
        broken.productCode = wstr(kBackup);
        broken.properties = {{L"VersionString", L"1.0"}};
        broken.broken = true;
        machine::msi::registerProduct(broken);
        // The source owns what it read: it lives as long as the test.
        installed_ = std::make_unique<SourceSysMsi>(*repository_);
        installed_->getBrief();
    }

    // The source was built on `*repository_`, which the base class destroys, so it has to go
    // first.
    void TearDown() override {
        installed_.reset();
        ComponentsFixture::TearDown();
    }

    std::unique_ptr<SourceSysMsi> installed_;
};

TEST_F(InstallationStateTest, ModesFollowTheInstalledSystemAndTheOfferedPackages) {
    ComponentManager manager;
    // Without a parameter manager the loader skips component settings, which play no part in the
    // mode.
    TreeLoader loader(manager, nullptr, *config_);
    ReleasePtr release = makeRelease("quorl");
    loader.load(makeBuild(release, kDescription));
    loader.commit();
    // Core and dns are left out on purpose. Web is older than its offer (1.5 against 2.0), mail
    // equals it, and stats and addon have installed keys with no offer for those keys.
    installProducts({{kWeb, "1.5"}, {kMail, "2.0"}, {kFtp, "2.0"}, {kStats, "1.0"}, {kAddon, "3.0"}});
    // Drops what was logged so far, so the later searches see the check's own messages.
    logged();

    checkInstalled(manager);

    struct Row {
        std::string component;
        std::string mode;
        std::string localVersion;
        std::string serverVersion;
        int localBuildTime;
        int serverBuildTime;
    };
    // Stats has no offer, so its installed 1.0 is also reported as the server version. Addon takes
    // 3.0 for both versions from its key package, yet is an upgrade because addon-files is not
    // installed; the build time of 100 comes from that offered package.
    const Row rows[] = {
        {"core", "install", "", "2.0", 0, 100},    {"web", "upgrade", "1.5", "2.0", 0, 200},
        {"mail", "up2date", "2.0", "2.0", 0, 100}, {"dns", "error", "", "", 0, 0},
        {"ftp", "install", "", "2.0", 0, 100},     {"stats", "up2date", "1.0", "1.0", 0, 0},
        {"backup", "error", "", "", 0, 0},         {"addon", "upgrade", "3.0", "3.0", 0, 100},
    };
    for (const Row& row : rows) {
        ZoComponentPtr c = loader.component(row.component);
        EXPECT_EQ(c->getModeName(), row.mode) << row.component;
        EXPECT_EQ(c->getLocalVersion(), row.localVersion) << row.component;
        EXPECT_EQ(c->getServerVersion(), row.serverVersion) << row.component;
        EXPECT_EQ(c->getLocalBuildTime(), row.localBuildTime) << row.component;
        EXPECT_EQ(c->getServerBuildTime(), row.serverBuildTime) << row.component;
    }
    // The installed key package the addon's list lacked is installed (and removed) with it.
    ZoComponentPtr addon = loader.component("addon");
    // The description gave addon one package, and the check appended the installed key. The
    // assertion stops the test before `back()` is used on a list of another size.
    ASSERT_EQ(addon->packages.size(), 2u);
    EXPECT_EQ(addon->packages.back()->getName(), kAddon);
    EXPECT_EQ(addon->packages.back()->getType(), Package::kTypeSystem);
    const std::string log = logged();
    EXPECT_NE(log.find("Component quorl/web: mode upgrade,  installed_buildtime=0,  available_buildtime=200\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("adding missed base package " + kAddon + "-3.0"), std::string::npos) << log;
    EXPECT_NE(log.find(" test negative keypackages set:  '" + kMail + "'\n"), std::string::npos) << log;
}

TEST_F(InstallationStateTest, ErrorIsFinalAndARepeatedCheckAddsNoPackageTwice) {
    ComponentManager manager;
    TreeLoader loader(manager, nullptr, *config_);
    // The temporary release survives this statement because `makeBuild` stores it in the fixture;
    // the build itself refers to it weakly.
    loader.load(makeBuild(makeRelease("quorl"), kDescription));
    loader.commit();
    installProducts({{kAddon, "3.0"}});
    checkInstalled(manager);
    EXPECT_EQ(loader.component("dns")->getModeName(), "error");

    // The product appears meanwhile: an error stays an error.
    registerProduct(kDns, "1.0");
    installed_.reset();
    installProducts({{kAddon, "3.0"}, {kDns, "1.0"}});
    checkInstalled(manager);
    // Checked for the first time now, dns would look like stats above, installed at 1.0 with
    // nothing offered, and be up2date. The earlier error wins.
    EXPECT_EQ(loader.component("dns")->getModeName(), "error");
    // The two are addon-files and the key adopted by the first check; the second check must
    // recognise that key and not append it again.
    EXPECT_EQ(loader.component("addon")->packages.size(), 2u);
}

TEST_F(InstallationStateTest, TheSecondKeySetIsTriedOnlyWhileTheFirstIsNotInstalledAndLatest) {
    ReleasePtr release = makeRelease("quorl");
    BuildPtr build = makeBuild(release, catalog_xml::buildDescription());
    addPackage("new", "2.0", Package::kTypeBuild);
    addPackage("new", "2.0", Package::kTypeSystem);
    addPackage("old", "1.0", Package::kTypeSystem);
    addPackage("old", "2.0", Package::kTypeBuild);

    // The first set is installed at the offered 2.0, so it settles the mode. Had the second set
    // been consulted, old (1.0 installed, 2.0 offered) would have made this an upgrade.
    ZoComponent first(build, "first", "", "", {{{"new"}, {}, {}}, {{"old"}, {}, {}}});
    first.checkInstallationState(*repository_, nullptr);
    EXPECT_EQ(first.getModeName(), "up2date");

    // Nothing installed or offered is called absent, so the check moves on to the second set and
    // finds old outdated.
    ZoComponent second(build, "second", "", "", {{{"absent"}, {}, {}}, {{"old"}, {}, {}}});
    second.checkInstallationState(*repository_, nullptr);
    EXPECT_EQ(second.getModeName(), "upgrade");
}

TEST_F(InstallationStateTest, KeyProvidesNeedAnInstalledProvider) {
    ReleasePtr release = makeRelease("quorl");
    BuildPtr build = makeBuild(release, catalog_xml::buildDescription());
    // The package provides dotnet besides its own name, and its system type makes it count as
    // installed.
    addPackage("runtime", "1.0", Package::kTypeSystem, "dotnet");

    // The third list of a key set holds provides, so this component is recognised by a capability
    // and names no package.
    ZoComponent provided(build, "provided", "", "", {{{}, {}, {"dotnet"}}});
    provided.checkInstallationState(*repository_, nullptr);
    EXPECT_EQ(provided.getModeName(), "up2date");
    EXPECT_TRUE(provided.isKeyPackageSetInstalled(*repository_, provided.keyPackageSets.front()));

    // No package provides java, which ends in error and not in install.
    ZoComponent missing(build, "missing", "", "", {{{}, {}, {"java"}}});
    missing.checkInstallationState(*repository_, nullptr);
    EXPECT_EQ(missing.getModeName(), "error");
    EXPECT_FALSE(missing.isKeyPackageSetInstalled(*repository_, missing.keyPackageSets.front()));

    // A provider that is merely offered is not enough: the check fails with an error text instead
    // of choosing a mode.
    addPackage("sdk", "1.0", Package::kTypeBuild, "sdk-api");
    ZoComponent notInstalled(build, "offered", "", "", {{{}, {}, {"sdk-api"}}});
    EXPECT_NE(errorText([&] {
                  notInstalled.checkInstallationState(*repository_, nullptr);
              }).find("installer\\ZoComponent, line 358"),
              std::string::npos);
}

TEST_F(InstallationStateTest, OwnPackagesMustBeCurrentEvenWhenTheKeysAre) {
    ReleasePtr release = makeRelease("quorl");
    BuildPtr build = makeBuild(release, catalog_xml::buildDescription());
    addPackage("key", "1.0", Package::kTypeSystem);
    ZoComponent component(build, "c", "", "", {{{"key"}, {}, {}}});
    // The component keeps plain pointers. The packages belong to `config_`, which lives until
    // `TearDown`, after the component is gone.
    component.packages.push_back(&addPackage("key", "1.0", Package::kTypeBuild));
    component.packages.push_back(&addPackage("files", "2.0", Package::kTypeBuild));
    // The key is current at 1.0, which alone would give up2date; files lags at 1.0 behind the
    // offered 2.0 and turns the result into upgrade.
    addPackage("files", "1.0", Package::kTypeSystem);
    component.checkInstallationState(*repository_, nullptr);
    EXPECT_EQ(component.getModeName(), "upgrade");
}

}  // namespace
