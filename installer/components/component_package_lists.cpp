// The packages of a settled selection: the start list of the package resolver (what the
// components marked for install bring, and dummy removers for what has to go), and, after
// package resolution, the components that the resolved packages pull in or push out.
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "packages/package.h"
#include "packages/repository.h"
#include "installer/components/component_manager.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/version.h"

namespace {

// Fills the start list of the package resolver, component by component.
class PackagesToInstall : public ComponentManager::Visitor {
public:
    PackagesToInstall(PackageList& packages, Repository& repository, SystemSpecificConfigurator* configurator)
        : packages_(packages), repository_(repository), configurator_(configurator) {
        // Packages the caller already put in the list count as scheduled, so a component that
        // brings the same name doesn't add it again.
        for (const Package* package : packages_) names_.insert(package->getPooledName());
    }

    void visit(ZoComponent& component) override;
    using Visitor::visit;

    void addExtraRemovers(const std::vector<Package*>& removers);

private:
    void addComponentPackages(const ZoComponent& component);
    void addRmPackages(const ZoComponent& component);
    void addKeyPackageSet(const ZoComponent& component);
    void addKeyPackages(const ZoComponent& component, const std::vector<std::string>& names);
    void addKeyProvides(const ZoComponent& component, const std::vector<std::string>& provides);
    void addRemovers(const ZoComponent& component);

    // Adding to the list and to the names happens together here, since a direct push to the list
    // would leave listed() unaware of the package. The duplicate check is left to the caller:
    // build and key packages are tested with listed() first.
    void append(Package* package) {
        packages_.push_back(package);
        names_.insert(package->getPooledName());
    }
    bool listed(PooledString name) const { return names_.count(name) != 0; }
    // The installed package of `package`'s name when its version is the same or newer; null otherwise.
    Package* installedSameOrNewer(const Package& package) {
        // The lookup goes by name alone, so the architecture plays no part. With 2.0 installed and
        // 1.9 offered, 2.0 < 1.9 is false and the installed package is returned, so the caller
        // skips the offer. With 1.8 installed the result is null and the offer goes on.
        Package* installed = repository_.findInstalledPackage(package.getPooledName());
        return installed && !(installed->getVersion() < package.getVersion()) ? installed : nullptr;
    }

    PackageList& packages_;
    Repository& repository_;
    SystemSpecificConfigurator* configurator_;
    // The names the list holds, so that a name is scheduled once.
    std::unordered_set<PooledString> names_;
};

// A component marked neither for install nor for removal adds nothing to the list.
void PackagesToInstall::visit(ZoComponent& component) {
    if (component.isMarkedForInstall()) {
        LogLine(3) << "Get packages for installation from selected component " << component.id;
        // Build packages go first because a key package is skipped once its name is listed. A
        // build package skipped here as already installed doesn't enter the names, so a key
        // package of that name is still looked up and compared on its own.
        addComponentPackages(component);
        addRmPackages(component);
        addKeyPackageSet(component);
    } else if (component.isMarkedForRemove()) {
        LogLine(3) << "Get packages for removal from selected component " << component.id;
        const ZoRadioGroup* group = component.getRadioGroup();
        // Stays null for a component outside a radio group, which then takes the plain removal
        // path. In this branch the component isn't marked for install, so an active member that is
        // must be another member of the group.
        const ZoComponent* active = group ? group->getActive() : nullptr;
        if (active && active->isMarkedForInstall()) {
            // The new member's packages replace the old ones through their own relations.
            LogLine(3) << "  Skip packages of component " << component.id << " as it is part of radio group "
                       << "and packages should be removed via package dependencies "
                       << "(of packages from component " << active->id << ")";
            return;
        }
        addRemovers(component);
    }
}

void PackagesToInstall::addComponentPackages(const ZoComponent& component) {
    for (const Package* offered : component.packages) {
        // The list takes the repository's own object, not the one the component holds, matched by
        // name, version and architecture. A miss ends the whole walk with an error, and what
        // earlier components and packages added stays in the caller's list.
        Package* own = repository_.findPackage(offered->getPooledName(), offered->getVersion(), offered->getArch());
        if (!own) {
            LogLine(1) << "Package " << *offered << " from inf3 file not found in build headers (hdr.gz) file.";
            throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << (messageFormat("err_misheaders") % ".inf3" % ".hdr.gz");
        }
        // Only the name is compared, so the first version scheduled wins and a different version
        // from a later component is passed over.
        if (listed(own->getPooledName())) continue;
        // A port is scheduled whatever is installed: its options may have changed.
        if (component.portOptions.count(own->getFileName()) == 0) {
            if (Package* installed = installedSameOrNewer(*own)) {
                LogLine(1) << "  skip package '" << *own << "'"
                           << " from component " << component.id
                           << " - there is same or newer version of this package is installed (in system " << *installed
                           << ")";
                continue;
            }
        }
        append(own);
        LogLine(3) << "  Scheduling the following package for installation: " << own->getFileName();
    }
}

void PackagesToInstall::addRmPackages(const ZoComponent& component) {
    if (component.packagesToRemove.empty()) return;
    LogLine(3) << "Get packages for removal from selected component " << component.id << " (via <rmpackages>)";
    for (const std::string& name : component.packagesToRemove) {
        // A name from <rmpackages> that isn't installed gets no remover, unlike the packages of a
        // component marked for removal.
        if (!repository_.findInstalledPackage(PooledString(name))) continue;
        append(&repository_.addRemoverFor(name));
        LogLine(3) << "  Scheduling the following package for remove: " << name;
    }
}

// Picks one key-package set. The first in order that has provides and counts as installed wins, so
// an existing installation keeps its variant. With sets A (no provides), B and C (both installed
// through provides), B is used; if neither B nor C is installed, the choice falls back to the
// first set, A.
void PackagesToInstall::addKeyPackageSet(const ZoComponent& component) {
    if (component.keyPackageSets.empty()) return;
    for (const Component::keypackages_t& set : component.keyPackageSets) {
        if (set.keyProvides.empty() || !component.isKeyPackageSetInstalled(repository_, set)) continue;
        addKeyPackages(component, set.keyPackages);
        addKeyProvides(component, set.keyProvides);
        return;
    }
    // The fallback uses just the package names of the first set, even if it has provides: those
    // were not found installed, so there may be no provider to look up. The empty check at the top
    // makes front() valid.
    addKeyPackages(component, component.keyPackageSets.front().keyPackages);
}

void PackagesToInstall::addKeyPackages(const ZoComponent& component, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // A key package may be written with a path, while the scheduled names are bare, so the
        // path is cut off before the comparison.
        if (listed(PooledString(fileops::basename(name)))) continue;
        Package* found = component.findAvailablePackage(name, repository_, configurator_);
        if (!found) {
            // A missing key package is only logged and the rest go on, whereas a missing build
            // package stops the run.
            LogLine(1) << "Warning: key package " << name << " is not available";
            continue;
        }
        // When the repository holds the same name, version and architecture, its object goes into
        // the list; otherwise the found one is used as it is.
        Package* own = repository_.findPackage(found->getPooledName(), found->getVersion(), found->getArch());
        Package* package = own ? own : found;
        // There is no exception for ports here: an installed key package of the same or a newer
        // version is skipped in every case.
        if (Package* installed = installedSameOrNewer(*package)) {
            LogLine(2) << "  skip  keypackage '" << *package << "'"
                       << " from component " << component.id
                       << " - same or newer version of this package is already installed"
                       << " (in system " << *installed << ")";
            continue;
        }
        append(package);
        LogLine(3) << "  add package from keypackage to install list: " << package->getFileName();
    }
}

// Turns provides into package names and hands them to addKeyPackages. All provides are resolved
// before any provider is scheduled, so a failure adds none of them, though the set's plain key
// packages are already in the list by then.
void PackagesToInstall::addKeyProvides(const ZoComponent& component, const std::vector<std::string>& provides) {
    std::vector<std::string> providers;
    for (const std::string& name : provides) {
        Package* provider = repository_.findNewestProvider(name);
        if (!provider)
            throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "Failed to add package to install list by key provide: no packages that provide '" << name
                << "' are installed.";
        // The provider has to be a package of the system, since the set was chosen because it is
        // installed. Any other type breaks that assumption and is an internal error.
        if (provider->getType() != Package::kTypeSystem) throw ZO_INTERNAL_ERROR();
        providers.push_back(provider->getName());
    }
    // Going through the names applies the usual checks: a provider is scheduled only if its name
    // isn't listed yet and the package found for it is newer than the installed one.
    addKeyPackages(component, providers);
}

// Covers the component's build packages only; its key packages get no remover here.
void PackagesToInstall::addRemovers(const ZoComponent& component) {
    // Installed or not: the resolver decides what the removers really remove.
    for (const Package* package : component.packages) {
        append(&repository_.addRemoverFor(package->getName()));
        LogLine(3) << "  Scheduling the following package for remove: " << package->getName();
    }
}

void PackagesToInstall::addExtraRemovers(const std::vector<Package*>& removers) {
    for (Package* remover : removers) {
        // This test comes before getObsolete(0), which is read as the name of the package the
        // dummy remover targets. Entries of another kind are dropped silently.
        if (!remover->isDummyRemover()) continue;
        if (!repository_.findInstalledPackage(PooledString(remover->getObsolete(0)->getName()))) continue;
        append(remover);
    }
}

void logPackageList(const PackageList& packages) {
    LogLine line(2);
    // Leaves before the packages are formatted when nothing would be written at this level.
    if (!line.reachesOutput()) return;
    line << "Following packages will be installed: ";
    if (packages.empty()) line << "(empty)";
    for (const Package* package : packages) line << *package << " ";
    line << " ----------------";
}

// The package and key-package names of a component, as written.
std::vector<std::string> packageNamesOf(const ZoComponent& component) {
    // The result may hold a name twice, for instance when two key-package sets share it; NeedAlso
    // puts the names into a set and a map, where repeats don't matter.
    std::vector<std::string> names;
    for (const Package* package : component.packages) names.push_back(package->getName());
    for (const Component::keypackages_t& set : component.keyPackageSets)
        names.insert(names.end(), set.keyPackages.begin(), set.keyPackages.end());
    return names;
}

// Which names the components requested for install bring, and which component brings the others.
class NeedAlso : public ComponentManager::Visitor {
public:
    // Sorts names by the current request, so the walk has to be complete before collect() is
    // called. Anything but REQ_INSTALL, a removal request included, lands among the owners. If two
    // such components carry the same name, the one visited last is recorded.
    void visit(ZoComponent& component) override {
        for (const std::string& name : packageNamesOf(component)) {
            if (component.getRequest() == REQ_INSTALL)
                selected_.insert(name);
            else
                owners_[name] = component.id;
        }
    }
    using Visitor::visit;

    std::vector<std::string> collect(const PackageList& resolved) const {
        // The set gives the ids sorted and once each, even when several packages of one component
        // are pulled in. The log line instead lists the package names in the order of the resolved
        // list.
        std::set<std::string> ids;
        std::vector<std::string> pulled;
        for (const Package* package : resolved) {
            if (package->getType() != Package::kTypeBuild) continue;
            const std::string name = package->getName();
            auto owner = owners_.find(name);
            // A name some requested component brings needs no one else: if A is requested and B is
            // not, and both carry package p, B isn't reported. A package no component carries is a
            // plain dependency and is passed over too.
            if (selected_.count(name) != 0 || owner == owners_.end()) continue;
            pulled.push_back(name);
            ids.insert(owner->second);
        }
        LogLine(2) << "The following packages from not selected components will be installed because they are "
                      "required by other components' packages you selected for installation: "
                   << pulled;
        return {ids.begin(), ids.end()};
    }

private:
    std::set<std::string> selected_;
    std::map<std::string, std::string> owners_;
};

// Which installed component each key-package name belongs to.
class NeedAlsoRemove : public ComponentManager::Visitor {
public:
    void visit(ZoComponent& component) override {
        // A component that isn't installed has nothing to lose, and one already requested for
        // removal needs no second mention.
        if (!component.isInstalled() || component.getRequest() == REQ_REMOVE) return;
        // Only key packages tie a component to a removal; losing another of its build packages
        // doesn't report it. A name shared by several components is credited to the last one
        // visited.
        for (const Component::keypackages_t& set : component.keyPackageSets)
            for (const std::string& name : set.keyPackages) owners_[name] = &component;
    }
    using Visitor::visit;

    std::vector<ZoComponent*> collect(const PackageList& resolved, Repository& repository, bool* denyingOnly) const {
        // Ordered by address, as the components are everywhere in the selection code.
        std::set<ZoComponent*> all;
        std::set<ZoComponent*> denying;
        for (Package* remover : resolved) {
            if (!remover->isDummyRemover()) continue;
            // One remover may take out several installed packages, so each of them is traced back
            // to its component.
            for (const Package* removed : repository.findObsoletedBy(remover)) {
                auto owner = owners_.find(removed->getName());
                if (owner == owners_.end()) continue;
                all.insert(owner->second);
                if (owner->second->denyImplicitRemoval) denying.insert(owner->second);
            }
        }
        // With A and B affected and only B denying implicit removal, a caller that passes
        // denyingOnly gets B alone and true. A caller that passes null gets both, and if nobody
        // denies, the full set comes back with false.
        const bool narrowed = denyingOnly && !denying.empty();
        if (denyingOnly) *denyingOnly = narrowed;
        const std::set<ZoComponent*>& chosen = narrowed ? denying : all;
        // Address order makes the result free of duplicates but says nothing about the order in
        // the component tree.
        std::vector<ZoComponent*> result(chosen.begin(), chosen.end());
        LogLine(2) << "The following components should be removed due to packages dependencies: " << result;
        return result;
    }

private:
    std::map<std::string, ZoComponent*> owners_;
};

}  // namespace

void ComponentManager::getPackagesToInstall(PackageList& packages, Repository& repository,
                                            SystemSpecificConfigurator* configurator) {
    LogLine(2) << "Getting packages to installation list:";
    PackagesToInstall collector(packages, repository, configurator);
    // The walk comes first, so the extra removers of the work mode stand at the end of the list,
    // after everything the components added.
    accept(collector);
    collector.addExtraRemovers(extraRemovers);
    logPackageList(packages);
}

std::vector<std::string> ComponentManager::needAlsoInstall(const PackageList& resolved) {
    // A new visitor for each call reads the requests as they stand now, so marks changed since an
    // earlier call are taken into account.
    NeedAlso need;
    accept(need);
    return need.collect(resolved);
}

std::vector<ZoComponent*> ComponentManager::needAlsoRemove(const PackageList& resolved, Repository& repository,
                                                           bool* denyingOnly) {
    NeedAlsoRemove need;
    accept(need);
    return need.collect(resolved, repository, denyingOnly);
}
