// The packages of a run installed group by group: each group is a package whose needs are all
// installed (with its twin of the same name and version), found by resolving the not yet
// installed packages one at a time in a repository of the run's packages and the installed ones.
// After each group its packages count as installed, so later groups find their needs met.
#include <algorithm>
#include <sstream>

#include "packages/pkg_manager.h"
#include "packages/repository.h"
#include "installer/engine/installer.h"
#include "installer/run/progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

constexpr int kResolutionAttempts = 100;

// A dummy that requires something is a marker for the resolver, never installed.
bool isRequiringDummy(const Package& package) {
    return package.getType() == Package::kTypeDummy && !package.getRequires().empty();
}

bool isInstalled(const Package& package) { return package.getType() == Package::kTypeSystem; }

std::string dump(const Repository& repository) {
    std::ostringstream text;
    text << "Number of packages: " << repository.getPackages().size() << "\n";
    for (const Package* package : repository.getPackages())
        text << "  " << package->getType() << " " << *package << "\n";
    return text.str();
}

// The other package of the install list with the same name and version; null when there is none
// or it is installed already.
Package* twinOf(const Package* package, const PackageList& installList) {
    for (Package* other : installList) {
        if (other == package || other->getPooledName() != package->getPooledName() ||
            !(other->getVersion() == package->getVersion()))
            continue;
        return isInstalled(*other) ? nullptr : other;
    }
    return nullptr;
}

// What `package` and its twin need, by a resolver that black-lists at once and tries again with
// what it black-listed, at most kResolutionAttempts times.
PackageList resolveNeeds(Package* package, Package* twin, const PackageList& installList, Repository& tinyRepository,
                         const ResolverOptions& options) {
    PackageList necessary;
    PkgManager resolver(tinyRepository, necessary, options);
    resolver.setOsArch(Opsys().arch());
    resolver.addStartPackages(installList);
    resolver.setLevel(5);
    for (int attempt = 0;; ++attempt) {
        resolver.forgetResolved();
        try {
            resolver.findRequiredFor(package);
            if (twin) resolver.findRequiredFor(twin);
            return necessary;
        } catch (const PkgManager::unhappy&) {
            if (attempt == kResolutionAttempts - 1)
                throw error(kErrorDependencies, kAgainNoAdvice, kStateStable, kSupportNeeded)
                    << translate("err_prep_group");
            LogLine(3) << "In prepareInstallGroup: resolver failed, will try again now";
        }
    }
}

// The installed package `remover` takes away; null for any other package.
Package* removedBy(const Package* remover, Repository& repository) {
    if (!remover->isDummyRemover()) return nullptr;
    return repository.findInstalledPackage(PooledString(remover->getObsolete(0)->getName()));
}

// Puts the removers of `installList`, in the places they held, in the reverse of the install
// order: the reverse of the components' order (the base product's key package comes first there,
// so it goes last) and every package only after the packages being removed that need it. A removal
// cut short then leaves nothing installed whose needs are gone, and the release stays installed
// until its last component goes. Where packages need each other, the reversed order decides.
void orderRemovals(PackageList& installList, Repository& repository) {
    std::vector<std::size_t> places;
    std::vector<Package*> waiting;
    for (std::size_t at = 0; at < installList.size(); ++at)
        if (removedBy(installList[at], repository)) {
            places.push_back(at);
            waiting.insert(waiting.begin(), installList[at]);
        }
    const auto neededByAnother = [&](const Package* remover) {
        const Package* removed = removedBy(remover, repository);
        return std::any_of(waiting.begin(), waiting.end(), [&](const Package* other) {
            return other != remover && removedBy(other, repository)->dependsOn(*removed);
        });
    };
    for (const std::size_t place : places) {
        auto next = std::find_if_not(waiting.begin(), waiting.end(), neededByAnother);
        if (next == waiting.end()) next = waiting.begin();
        installList[place] = *next;
        waiting.erase(next);
    }
}

}  // namespace

void Installer::installPackages(const PackageList& list, bool skipBuildPackages) {
    LogLine(2) << "Create tiny repository only with resolved list and system packages";
    Repository tinyRepository;
    for (Package* package : packageList_)
        if (!isRequiringDummy(*package)) tinyRepository.addBorrowedPackage(package, package->getSource());
    for (Package* package : repository_->getPackages())
        if (isInstalled(*package)) tinyRepository.addBorrowedPackage(package, package->getSource());
    tinyRepository.resolveRequires();
    LogLine(3) << "Installer::installPackages: tiny repository following:\n" << dump(tinyRepository);

    LogLine(3) << "installPackages: find non-system package to installation";
    PackageList installList;
    for (Package* package : list) {
        if (isInstalled(*package) || isRequiringDummy(*package)) continue;
        if (skipBuildPackages && package->getType() == Package::kTypeBuild) continue;
        LogLine(3) << "  add to installList " << *package;
        installList.push_back(package);
    }
    orderRemovals(installList, tinyRepository);
    Progress::stage(4, static_cast<int>(installList.size()));
    ProductsProgress* progress = ProductsProgress::instance();
    auto markInstalled = [&](const Group& group) {
        if (progress)
            for (const Package* package : group)
                progress->set_progress(ProductsProgress::kInstalled, package->getName());
    };

    // The requirements the tiny repository resolved are written into the shared packages.
    struct Refresh {
        Repository& repository;
        ~Refresh() { repository.markDirty(); }
    } refresh{*repository_};

    auto pending = [&] {
        return std::any_of(installList.begin(), installList.end(), [](const Package* p) { return !isInstalled(*p); });
    };
    while (pending()) {
        checkTermination();
        Group group;
        prepareInstallStep(group, installList, tinyRepository);
        try {
            installPackagesGroup(group);
        } catch (const error&) {
            markInstalled(group);
            throw;
        }
        markInstalled(group);
        updateSystemRepository(group);
    }
}

void Installer::prepareInstallStep(Group& group, const PackageList& installList, Repository& tinyRepository) {
    group.clear();
    auto init = std::find_if(installList.begin(), installList.end(), [](const Package* p) { return !isInstalled(*p); });
    if (init == installList.end()) throw ZO_INTERNAL_ERROR() << " (no package left to install)";
    group.push_back(*init);
    LogLine(3) << "DEBUG: prepareInstallStep: add init package " << (*init)->getFileName();

    bool stepReady = false;
    while (!collectNeeds(group, installList, tinyRepository)) {
        if (stepReady) {
            LogLine(3) << "DEBUG: prepareInstallStep: stepReady, set groupReady too";
            return;
        }
        LogLine(3) << "DEBUG: prepareInstallStep: !groupReady && !stepready: "
                   << "remove all except last from installGroup, set stepReady flag";
        group.erase(group.begin(), group.end() - 1);
        stepReady = true;
        LogLine(3) << "DEBUG: prepareInstallStep: now in installGroup only " << group.front()->getFileName();
    }
}

// One walk over the group, which grows by the packages its members need; true when it met a
// package whose needs are all installed, which then is the group.
bool Installer::collectNeeds(Group& group, const PackageList& installList, Repository& tinyRepository) {
    bool groupReady = false;
    for (std::size_t i = 0; i < group.size(); ++i) {
        Package* current = group[i];
        Package* twin = twinOf(current, installList);
        LogLine(3) << "DEBUG: prepareInstallStep: currPackage is " << current->getFileName();
        if (twin) LogLine(3) << "DEBUG: prepareInstallStep: currPackage2 is " << twin->getFileName();

        const PackageList necessary = resolveNeeds(current, twin, installList, tinyRepository, settings_.resolver);
        LogLine(3) << "DEBUG: prepareInstallStep: resolve results for package(s):";
        for (const Package* needed : necessary)
            LogLine(3) << "DEBUG: (" << needed->getType() << ") " << needed->getFileName();
        LogLine(3) << "DEBUG: ----  end of resolving results ---- ";

        const bool needsMore = std::any_of(necessary.begin(), necessary.end(), [&](const Package* needed) {
            return needed != current && needed != twin && !isInstalled(*needed);
        });
        if (!needsMore) {
            LogLine(3) << "DEBUG: prepareInstallStep: there is no non-system packages in necessaryList,"
                       << " push only currPackage in installGroup, set groupReady flag";
            group.assign(1, current);
            if (twin) {
                group.push_back(twin);
                LogLine(3) << "DEBUG: prepareInstallStep: add currPackage2 " << *twin << " to installGroup";
            }
            groupReady = true;
            LogLine(3) << "DEBUG: prepareInstallStep: groupReady = true; ( installGroup.push_back(currPackage2) )";
            continue;
        }
        LogLine(3) << "DEBUG: prepareInstallStep: nonsystem_found = true;  (type != SYSTEM)";
        LogLine(3) << "DEBUG: prepareInstallStep: there is non-system packages in necessaryList,"
                   << " add all non-system packages to installGroup";
        for (Package* needed : necessary) {
            if (isInstalled(*needed)) continue;
            if (std::find(group.begin(), group.end(), needed) == group.end()) {
                LogLine(3) << "DEBUG: prepareInstallStep: add " << needed->getFileName() << " to installGroup";
                group.push_back(needed);
            } else {
                LogLine(3) << "DEBUG: prepareInstallStep: " << *needed << " is already in installGroup.";
            }
        }
    }
    return groupReady;
}

void Installer::updateSystemRepository(const Group& group) {
    LogLine(3) << "DEBUG: Installer::updateSystemRepository() entry:";
    for (Package* replacing : group)
        for (Package* old : repository_->findObsoletedBy(replacing)) {
            if (!isInstalled(*old)) continue;
            LogLine(3) << "DEBUG: The package " << *old
                       << " was removed from the system because it was replaced (obsoleted) with package "
                       << *replacing;
            old->setType(Package::kTypeRemoved);
        }
    for (Package* replacing : group)
        for (Package* old : repository_->findByName(replacing->getPooledName())) {
            if (!isInstalled(*old) || !(old->getVersion() < replacing->getVersion())) continue;
            LogLine(3) << "DEBUG: The package " << *old
                       << " was removed from the system because it was replaced with the newer package " << *replacing;
            old->setType(Package::kTypeRemoved);
        }
    for (Package* installed : group) {
        installed->setType(Package::kTypeSystem);
        LogLine(3) << "DEBUG: The package " << *installed << " is now installed in the system";
    }
    repository_->dropRemovedPackages();
}
