/*
 * Checks which packages a component selection puts on the installation list, and which components
 * a resolved package list pulls in or pushes out. Offered and installed packages go into the
 * fixture's repository, components are built over them, and the printed list, returned components
 * or log text are compared with what is expected. The component helper checks installation state
 * at once and appends to the shared manager, so the packages it relies on must be added before it
 * is called, and the order of its calls shapes the order of the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/components/component_manager.h"
#include "tests/installer/components/components_test_support.h"

namespace {

class PackageListsTest : public ComponentsFixture {
protected:
    void SetUp() override {
        ComponentsFixture::SetUp();
        build_ = makeBuild(makeRelease("quorl"), catalog_xml::buildDescription());
    }

    // Tests put the address of the returned reference into components, so it has to stay valid
    // while more packages are added.
    Package& offer(const std::string& name, const std::string& version) {
        return addPackage(name, version, Package::kTypeBuild);
    }
    // Adds a package as already present on the system, against which offered versions are
    // compared. alsoProvides names something it supplies beyond its own name, as smtp-engine
    // supplies smtp below.
    Package& install(const std::string& name, const std::string& version, const std::string& alsoProvides = "") {
        return addPackage(name, version, Package::kTypeSystem, alsoProvides);
    }

    // A top-level component with `packages`, its state checked, carrying `request`.
    ZoComponentPtr component(const std::string& id, const std::vector<Package*>& packages,
                             ComponentRequest request = REQ_INSTALL, std::vector<Component::keypackages_t> keys = {}) {
        auto made = std::make_shared<ZoComponent>(build_, id, "Component " + id, "", std::move(keys));
        made->packages = packages;
        // The check is given the repository and works on the component's packages, so both have to
        // be filled by now.
        made->checkInstallationState(*repository_, nullptr);
        made->setRequest(request);
        manager_.nodes.push_back(made);
        return made;
    }

    // The printed packages of the start list.
    std::vector<std::string> startList() {
        PackageList packages;
        manager_.getPackagesToInstall(packages, *repository_, nullptr);
        std::vector<std::string> printed;
        for (const Package* package : packages) printed.push_back(package->toString());
        return printed;
    }

    using Names = std::vector<std::string>;

    ComponentManager manager_;
    BuildPtr build_;
};

// web is installed in the same version and mail in 3.0, newer than the offered 2.0, so panel alone
// remains.
TEST_F(PackageListsTest, PackagesInstalledInTheSameOrANewerVersionAreLeftOut) {
    Package& panel = offer("panel", "2.0");
    Package& web = offer("web", "2.0");
    Package& mail = offer("mail", "2.0");
    install("web", "2.0");
    install("mail", "3.0");
    component("core", {&panel, &web, &mail});
    logged();
    EXPECT_EQ(startList(), Names{"panel-2.0"});
    const std::string log = logged();
    EXPECT_NE(log.find("  skip package 'web-2.0' from component core - there is same or newer version of this "
                       "package is installed (in system web-2.0)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Following packages will be installed: panel-2.0  ----------------"), std::string::npos) << log;
}

// php 8.1 is installed in exactly the offered version and would otherwise be left out. The
// component is being upgraded, panel going from 1.0 to 2.0, and it has options under php-8.1.msi,
// the same text as the package's file name.
TEST_F(PackageListsTest, APortOfAnUpgradedComponentIsScheduledEvenWhenInstalled) {
    Package& port = offer("php", "8.1");
    port.setFileName("php-8.1.msi");
    Package& panel = offer("panel", "2.0");
    install("php", "8.1");
    install("panel", "1.0");
    ZoComponentPtr made = component("php", {&port, &panel});
    made->portOptions["php-8.1.msi"]["threads"] = "4";
    ASSERT_EQ(made->getMode(), kComponentModeUpgrade);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(startList(), (Names{"php-8.1", "panel-2.0"}));
}

// core comes first in the tree and brings runtime. web lists runtime after its own package, yet
// the entry keeps its earlier place and is not repeated.
TEST_F(PackageListsTest, APackageOfTwoComponentsIsScheduledOnceByTheFirst) {
    Package& shared = offer("runtime", "1.0");
    Package& web = offer("web", "1.0");
    component("core", {&shared});
    component("web", {&web, &shared});
    EXPECT_EQ(startList(), (Names{"runtime-1.0", "web-1.0"}));
}

// extra is not installed and still gets a remover, unlike the names in packagesToRemove and
// extraRemovers, which yield one only for installed packages.
TEST_F(PackageListsTest, ARemovedComponentGetsARemoverForEachOfItsPackages) {
    Package& panel = offer("panel", "2.0");
    Package& extra = offer("extra", "2.0");
    install("panel", "1.0");
    component("core", {&panel, &extra}, REQ_REMOVE);
    EXPECT_EQ(startList(), (Names{"dummy_obsoleter_panel-0.0", "dummy_obsoleter_extra-0.0"}));
}

TEST_F(PackageListsTest, SwitchingARadioGroupSchedulesOnlyTheNewMember) {
    Package& bind = offer("bind", "9.0");
    Package& windows = offer("windows-dns", "1.0");
    install("bind", "9.0");
    auto group = std::make_shared<ZoRadioGroup>("dns", "Name server", build_);
    ZoComponentPtr old = component("dns-bind", {&bind}, REQ_REMOVE);
    ZoComponentPtr chosen = component("dns-windows", {&windows}, REQ_INSTALL);
    // component() has put both members at the top level. Replacing the list leaves the group as
    // the one root, so the members are reached through it.
    manager_.nodes = {group};
    group->addComponent(old);
    group->addComponent(chosen);
    logged();
    EXPECT_EQ(startList(), Names{"windows-dns-1.0"});
    EXPECT_NE(logged().find("  Skip packages of component dns-bind as it is part of radio group and packages should "
                            "be removed via package dependencies (of packages from component dns-windows)"),
              std::string::npos);
}

TEST_F(PackageListsTest, RmpackagesRemoveOnlyWhatIsInstalled) {
    Package& panel = offer("panel", "2.0");
    install("legacy-panel", "1.0");
    ZoComponentPtr made = component("core", {&panel});
    made->packagesToRemove = {"legacy-panel", "never-installed"};
    EXPECT_EQ(startList(), (Names{"panel-2.0", "dummy_obsoleter_legacy-panel-0.0"}));
}

TEST_F(PackageListsTest, KeyPackagesComeFromTheFirstSetTheSystemSatisfies) {
    offer("mail-first", "1.0");
    offer("mail-second", "2.0");
    install("mail-second", "1.0");
    install("smtp-engine", "1.0", "smtp");
    offer("smtp-engine", "2.0");
    component("mail", {}, REQ_INSTALL, {{{"mail-first"}, {}, {}}, {{"mail-second"}, {}, {"smtp"}}});
    EXPECT_EQ(startList(), (Names{"mail-second-2.0", "smtp-engine-2.0"}));
}

TEST_F(PackageListsTest, WithoutASatisfiedSetOnlyTheFirstSetsKeyPackagesAreScheduled) {
    const std::vector<std::vector<Component::keypackages_t>> keySets = {
        {{{"mail-first"}, {}, {}}, {{"mail-second"}, {}, {}}},                // no set has key provides
        {{{"mail-first"}, {}, {}}, {{"mail-second"}, {}, {"not-provided"}}},  // none is satisfied
    };
    offer("mail-first", "1.0");
    offer("mail-second", "1.0");
    for (const auto& keys : keySets) {
        // Without this the component of the previous round would still contribute to this round's
        // list.
        manager_.nodes.clear();
        component("mail", {}, REQ_INSTALL, keys);
        EXPECT_EQ(startList(), Names{"mail-first-1.0"});
    }
}

TEST_F(PackageListsTest, AKeyPackageThatIsNotAvailableIsOnlyAWarning) {
    offer("present", "1.0");
    ZoComponentPtr made = component("mail", {}, REQ_INSTALL, {{{"present"}, {}, {}}});
    // The set with the absent name goes in after component() has checked the state, so that check
    // still sees a set whose package is available.
    made->keyPackageSets = {{{"absent", "present"}, {}, {}}};
    logged();
    EXPECT_EQ(startList(), Names{"present-1.0"});
    EXPECT_NE(logged().find("Warning: key package absent is not available"), std::string::npos);
}

// Both removers are in the repository, but gone has no installed package behind it, so one entry
// is left.
TEST_F(PackageListsTest, ExtraRemoversCountOnlyForInstalledPackages) {
    install("here", "1.0");
    manager_.extraRemovers = {&repository_->addRemoverFor("here"), &repository_->addRemoverFor("gone")};
    logged();
    EXPECT_EQ(startList(), Names{"dummy_obsoleter_here-0.0"});
}

TEST_F(PackageListsTest, AnEmptyListIsLoggedAsEmpty) {
    logged();
    EXPECT_EQ(startList(), Names{});
    const std::string log = logged();
    EXPECT_NE(log.find("Getting packages to installation list:"), std::string::npos);
    EXPECT_NE(log.find("Following packages will be installed: (empty) ----------------"), std::string::npos) << log;
}

TEST_F(PackageListsTest, APackageTheRepositoryDoesNotHoldIsAMismatchOfTheDescriptions) {
    Package& listed = offer("panel", "2.0");
    // Built as a local object and not through offer(), so the repository has no record of it.
    Package stray("stray", "1.0");
    component("core", {&listed, &stray});
    // Declared outside the try block so that its contents can be checked after the throw.
    PackageList packages;
    try {
        manager_.getPackagesToInstall(packages, *repository_, nullptr);
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), kErrorRepository);
        EXPECT_EQ(failure.getSupport(), kSupportNeeded);
        EXPECT_EQ(failure.text(),
                  "The Quorl Installer's configuration files .inf3 and .hdr.gz contain lists of packages that do not "
                  "match.\n");
    }
    EXPECT_EQ(packages.size(), 1u);  // what came before stays
    EXPECT_NE(logged().find("Package stray-1.0 from inf3 file not found in build headers (hdr.gz) file."),
              std::string::npos);
}

TEST_F(PackageListsTest, ComponentsPulledInByResolvedBuildPackagesAreNamed) {
    Package& panel = offer("panel", "1.0");
    Package& web = offer("web", "1.0");
    Package& mail = offer("mail", "1.0");
    // Being in the resolved list is not enough to name a component; the package must also have the
    // build type, which this one loses here.
    mail.setType(Package::kTypeUpdate);
    Package& dns = offer("dns", "1.0");
    component("core", {&panel, &web});
    component("web", {&web}, REQ_LEAVE);
    component("mail", {&mail}, REQ_LEAVE);
    // This component lists no packages and is recognised through its key package set.
    component("dns", {}, REQ_LEAVE, {{{"dns"}, {}, {}}});
    logged();
    // "web" is brought by the requested core; "mail" is no build package.
    EXPECT_EQ(manager_.needAlsoInstall({&panel, &web, &mail, &dns}), Names{"dns"});
    EXPECT_NE(logged().find("because they are required by other components' packages you selected for installation: "
                            " 'dns'"),
              std::string::npos);
}

TEST_F(PackageListsTest, ComponentsPushedOutByRemoversAreNamedDenyingOnesFirst) {
    Package& panel = offer("panel", "2.0");
    install("panel", "2.0");
    Package& web = offer("web", "2.0");
    install("web", "2.0");
    ZoComponentPtr core = component("core", {&panel}, REQ_LEAVE, {{{"panel"}, {}, {}}});
    ZoComponentPtr site = component("web", {&web}, REQ_LEAVE, {{{"web"}, {}, {}}});
    site->denyImplicitRemoval = true;
    PackageList resolved = {&repository_->addRemoverFor("panel"), &repository_->addRemoverFor("web")};
    std::vector<ZoComponent*> both = {core.get(), site.get()};
    // The result is expected in address order, which can differ between runs, so the expected list
    // is sorted the same way.
    std::sort(both.begin(), both.end());

    bool narrowed = false;
    // With the flag passed, the answer is narrowed to the component that denies implicit removal;
    // the call without it returns both.
    EXPECT_EQ(manager_.needAlsoRemove(resolved, *repository_, &narrowed), std::vector<ZoComponent*>{site.get()});
    EXPECT_TRUE(narrowed);
    EXPECT_EQ(manager_.needAlsoRemove(resolved, *repository_), both);

    site->denyImplicitRemoval = false;
    // narrowed is still true from the first call, so the check that follows also proves that the
    // flag gets cleared.
    EXPECT_EQ(manager_.needAlsoRemove(resolved, *repository_, &narrowed), both);
    EXPECT_FALSE(narrowed);
    EXPECT_NE(logged().find("The following components should be removed due to packages dependencies: "),
              std::string::npos);

    // A component already requested for removal is not pushed out by the packages.
    core->setRequest(REQ_REMOVE);
    // denyImplicitRemoval is off by now, so core is missing because of its own request and not
    // through narrowing.
    EXPECT_EQ(manager_.needAlsoRemove(resolved, *repository_), std::vector<ZoComponent*>{site.get()});
}

}  // namespace
