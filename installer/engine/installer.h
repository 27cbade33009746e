// The installation engine of one run: the packages of the selected components resolved into the
// full set to install and remove, downloaded, and installed group by group between the
// bootstrapper sequences "prep" and "post"; a failed group runs the "pkgs" rollback once.
// `Installer` holds the run's logic, `InstallWin` the Windows form: where each package is
// downloaded from and how one group is installed through the packages' own action lists.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "packages/package.h"
#include "packages/resolver_records.h"
#include "installer/run/products_progress.h"
#include "system/checked_pointer.h"

class ComponentManager;
class Repository;
class SourceList;
class SystemSpecificConfigurator;

// What the run's options decide for the engine.
struct InstallerSettings {
    // "--upgrade-system-packages" and "--force-remove-packages-tree", for every resolution.
    ResolverOptions resolver;
    // "--download-only": the packages are downloaded, nothing is installed.
    bool downloadOnly = false;
};

class Installer {
public:
    using Group = PackageList;

    // Stores the three (none may be null when used) with the run's settings and creates the
    // run's ProductsProgress. The bootstrapper actions and the list of packages under way expand
    // through the repository's macros (Repository::macros), the run's.
    Installer(Repository* repository, ComponentManager* componentManager, SystemSpecificConfigurator* configurator,
              const InstallerSettings& settings);
    virtual ~Installer();

    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // The packages of the run, as findPackagesToInstall resolved them.
    const PackageList& getPackageList() const { return packageList_; }
    // No package of this system is a kernel package.
    bool hasKernelPackages() const { return false; }

    // The packages of the selected components, completed by the package resolver.
    virtual PackageList& findPackagesToInstall() = 0;
    // Refuses a set that would remove a held package, downgrade an installed one or replace a
    // held one: "err_rmhold", "err_downgrade", "err_hold_replace" (class dependencies).
    virtual void checkPackageSet(const std::list<std::string>& holdPatterns);
    // Downloads, then installs what it downloaded (installDownloaded).
    virtual void install(bool installSystemOnly);
    // Unless the settings say download only: runs "prep", the groups and "post"; with
    // `installSystemOnly` neither sequence runs and build packages are left out. The packages
    // must have been downloaded.
    void installDownloaded(bool installSystemOnly);
    // Installs one group formed by prepareInstallStep.
    virtual void installPackagesGroup(const Group& group) = 0;
    // The bootstrapper sequences around the packages; a failure raises "err_prep_actions_failed"
    // or "err_post_actions_failed".
    virtual bool installPrep();
    // Installs every package of `list` that is not installed yet, group by group in dependency
    // order, each group recorded as installed in the run's repository once it succeeded.
    virtual void installPackages(const PackageList& list, bool skipBuildPackages);
    virtual bool installPost();
    // Registers the packages with the run's progress record, then fetches them.
    virtual void downloadPackages();

    // The next group: the first package not yet installed, or the first package it needs whose
    // own needs are all installed, with its twin of the same name and version. Raises
    // "err_prep_group" when the resolver cannot settle a package in 100 attempts.
    void prepareInstallStep(Group& group, const PackageList& installList, Repository& tinyRepository);
    // The group's packages become system packages; the installed ones they obsolete or replace
    // with a newer version are dropped.
    void updateSystemRepository(const Group& group);

protected:
    checked_pointer<Repository> repository_;
    checked_pointer<ComponentManager> componentManager_;
    checked_pointer<SystemSpecificConfigurator> configurator_;
    InstallerSettings settings_;
    PackageList packageList_;
    std::unique_ptr<ProductsProgress> productsProgress_;

private:
    // Each package to install counts against its build's release, one without a build against
    // every release; the installation counts as started.
    void registerProgress();
    bool collectNeeds(Group& group, const PackageList& installList, Repository& tinyRepository);
};

class InstallWin : public Installer {
public:
    InstallWin(Repository* repository, ComponentManager* componentManager, SystemSpecificConfigurator* configurator,
               SourceList* sourceList, const InstallerSettings& settings);

    PackageList& findPackagesToInstall() override;
    void installPackagesGroup(const Group& group) override;

    // "install", "update", "upgrade" or "nothing", by the installed version of the name.
    std::string actionWord(const Package& package);
    // The line the error report is headed with when the package fails.
    std::string packageMessage(const Package& package);
    // Performs the package's action sequence named `word`; none: nothing. A non-zero result
    // raises the internal-class error naming the package, the code, the word and the display name.
    // An "install" or "remove" sequence lists the package as under way until it succeeds
    // (PackageUnderWay), for the next run to take away what a kill or a failure left of it.
    void runPackageActions(const Package& package, const std::string& word);
    // Runs the "remove" sequence of an installed package.
    void removePackage(const Package& installed);
    // Gives every Windows package of a known build the source of its build and type letter.
    void buildSourceTable();

private:
    checked_pointer<SourceList> sourceList_;
};

// A new InstallWin; the caller owns it.
std::unique_ptr<Installer> createInstaller(Repository* repository, ComponentManager* componentManager,
                                           SystemSpecificConfigurator* configurator, SourceList* sourceList,
                                           const InstallerSettings& settings);
