// The installation state of a component: whether it is installed, whether the installed copy is
// the newest the update source offers, and whether it can be installed at all, from its
// key-package sets and its own packages looked up in the repository.
#include <algorithm>

#include "packages/package.h"
#include "packages/repository.h"
#include "installer/catalog/release.h"
#include "installer/components/component_error_places.h"
#include "installer/components/configurator.h"
#include "installer/components/zo_component.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/version.h"

// The working record of one check; only the component's stored values outlive it.
class ComponentStateCheck {
public:
    // The configurator may be null; findAvailablePackage then leaves that source out.
    ComponentStateCheck(ZoComponent& component, Repository& repository, SystemSpecificConfigurator* configurator)
        : component_(component), repository_(repository), configurator_(configurator) {}

    void run();

private:
    // The verdict on one key-package set. It starts out favourable and the tests can only clear
    // flags, so a set without names counts as installed, available and latest.
    struct SetFlags {
        bool installed = true;
        bool available = true;
        bool latest = true;
    };

    void checkKeyPackageSets();
    void testExcluded(const Component::keypackages_t& set, SetFlags& flags);
    void testKeyPackages(const Component::keypackages_t& set, SetFlags& flags);
    void testKeyProvides(const Component::keypackages_t& set, SetFlags& flags);
    void checkBuildPackages();
    void noteMissedBasePackage(Package& installed);
    ComponentMode decideMode() const;
    void store(ComponentMode mode);

    void noteInstalled(const Package* package) { note(package, installedTime_, installedVersion_); }
    void noteAvailable(const Package* package) { note(package, availableTime_, availableVersion_); }
    // Raises time and version separately, so the two may come from different packages: build time
    // 100 with version 2.0 and build time 200 with version 1.5 leave 200 and 2.0. A null package
    // is ignored, which lets callers pass lookup results on unchecked.
    static void note(const Package* package, std::int32_t& time, Version& version);
    // An empty text means that no version was noted.
    static std::string versionText(const Version& version) {
        return version.version().empty() ? "" : version.toFullString();
    }
    Package* available(const std::string& name) const {
        return component_.findAvailablePackage(name, repository_, configurator_);
    }

    ZoComponent& component_;
    Repository& repository_;
    SystemSpecificConfigurator* configurator_;
    // These three flags collect the result over the key-package sets; checkBuildPackages may then
    // replace or raise them before decideMode reads them.
    bool installedLatest_ = false;
    bool installed_ = false;
    bool available_ = false;
    // Installed key packages that the component does not list itself. They are held back until
    // store, so the component's package list does not change while the checks read it.
    std::vector<Package*> missedBasePackages_;
    std::int32_t availableTime_ = 0;
    Version availableVersion_;
    std::int32_t installedTime_ = 0;
    Version installedVersion_;
};

void ComponentStateCheck::note(const Package* package, std::int32_t& time, Version& version) {
    if (!package) return;
    // Compared in 64 bits, since the build time is wider than the stored field.
    if (package->getBuildTime() > static_cast<std::int64_t>(time))
        time = static_cast<std::int32_t>(package->getBuildTime());
    if (version < package->getVersion()) version = package->getVersion();
}

void ComponentStateCheck::run() {
    LogLine(3) << "Check installation state for component " << component_.getFullName() << ":";
    // An error mode is final: the check neither repeats nor overwrites it.
    if (component_.mode_ == kComponentModeError) return;

    checkKeyPackageSets();
    // The build packages decide when there are no key-package sets, and they double-check a result
    // of available and latest. That second look can turn up2date into upgrade, for instance when a
    // build package is missing from the system. In the other cases the sets' verdict stands and
    // the build packages contribute just their build times.
    if (component_.keyPackageSets.empty() || (available_ && installedLatest_)) {
        checkBuildPackages();
    } else {
        for (const Package* package : component_.packages)
            if (package->getBuildTime() > static_cast<std::int64_t>(availableTime_))
                availableTime_ = static_cast<std::int32_t>(package->getBuildTime());
    }
    LogLine(3) << " ZoComponent: after build packages: inst_time=" << installedTime_ << ", avbl_time=" << availableTime_
               << ", inst_ver=" << versionText(installedVersion_) << ", avail_ver=" << versionText(availableVersion_);
    LogLine(3) << " finally check installed: is_comp_installed_latest=" << installedLatest_
               << ", is_comp_available=" << available_ << ", is_comp_installed=" << installed_;
    store(decideMode());
}

// The sets are alternatives, and the walk stops at the first one that is installed and latest.
// Installed and available add up over the sets: if the first set is installed but old and the
// second is not installed, the component still counts as installed.
void ComponentStateCheck::checkKeyPackageSets() {
    for (const Component::keypackages_t& set : component_.keyPackageSets) {
        if (installedLatest_) break;
        SetFlags flags;
        // The excluded packages go first because a hit clears `installed`, which the next test
        // uses to decide whether it can stop early.
        testExcluded(set, flags);
        testKeyPackages(set, flags);
        testKeyProvides(set, flags);
        installed_ = installed_ || flags.installed;
        // Both flags are needed, as `latest` alone does not prove that the set is present.
        // Overwriting the earlier value loses nothing, because the loop ends once it is true.
        installedLatest_ = flags.installed && flags.latest;
        available_ = available_ || flags.available;
    }
    LogLine(3) << " by keypackages:"
               << " is_comp_available=" << available_ << ", is_comp_installed_latest=" << installedLatest_
               << ", is_comp_installed=" << installed_ << ", avbl_time=" << availableTime_
               << ", inst_ver=" << versionText(installedVersion_) << ", avail_ver=" << versionText(availableVersion_);
}

// One installed excluded package rules the set out as installed. `available` is left alone, so the
// set can still make the component installable.
void ComponentStateCheck::testExcluded(const Component::keypackages_t& set, SetFlags& flags) {
    LogLine(3) << " test negative keypackages set: " << set.noKeyPackages;
    for (const std::string& name : set.noKeyPackages) {
        if (!flags.installed) break;
        const std::string base = fileops::basename(name);
        if (Package* installed = repository_.findInstalledPackage(base)) {
            LogLine(3) << "  In system installed " << *installed;
            flags.installed = flags.latest = false;
        } else {
            LogLine(3) << "  Package " << base << " is not installed";
        }
    }
}

void ComponentStateCheck::testKeyPackages(const Component::keypackages_t& set, SetFlags& flags) {
    LogLine(3) << " test positive keypackages set: " << set.keyPackages;
    for (const std::string& name : set.keyPackages) {
        // A missing package alone does not end the loop, since the remaining names still decide
        // whether the set can be installed.
        if (!flags.installed && !flags.available) break;
        const std::string base = fileops::basename(name);
        Package* installed = repository_.findInstalledPackage(base);
        if (installed) {
            LogLine(3) << "  In system installed " << *installed;
        } else {
            LogLine(3) << "  Package " << base << " is not installed";
            flags.installed = flags.latest = false;
        }
        // Takes the full name, not the base name, because the configurator is asked with it.
        Package* offered = available(name);
        if (offered)
            LogLine(3) << "  Following package is available: " << *offered;
        else
            LogLine(3) << "  New version of package " << name << " is not available.";
        noteInstalled(installed);
        noteAvailable(offered);
        if (installed) {
            noteMissedBasePackage(*installed);
            // An installed 1.2 with 1.3 on offer clears `latest` but keeps `installed`, which
            // leads to upgrade. An equal or older offer changes nothing.
            if (offered && installed->getVersion() < offered->getVersion()) flags.latest = false;
        } else if (!offered) {
            flags.available = false;
        }
    }
}

// Looks for a provider of each name instead of a package called so. Unlike a key package, an
// installed provider with no package on offer does clear `available`, while `installed` and
// `latest` keep their values.
void ComponentStateCheck::testKeyProvides(const Component::keypackages_t& set, SetFlags& flags) {
    LogLine(3) << " test key provides set: " << set.keyProvides;
    for (const std::string& provide : set.keyProvides) {
        if (!flags.available) break;
        Package* provider = repository_.findNewestProvider(provide);
        noteInstalled(provider);
        if (!provider) {
            LogLine(3) << "  No package installed in system provides " << provide;
            // Without a provider the set can be neither installed nor offered, so the remaining
            // names need no look.
            flags = SetFlags{false, false, false};
            break;
        }
        // The newest provider must be a package of the system. One of another type means the state
        // cannot be judged from it, and the check is aborted before anything is stored.
        if (provider->getType() != Package::kTypeSystem)
            throw internalError(internal_errors::kKeyProvideNotInstalledInCheck);
        LogLine(3) << "  In system installed " << *provider;
        Package* offered = available(provider->getName());
        noteAvailable(offered);
        if (offered) {
            LogLine(3) << "  Following package is available: " << *offered;
            if (provider->getVersion() < offered->getVersion()) flags.latest = false;
        } else {
            LogLine(3) << "  New version of package " << *provider << " that provides " << provide
                       << " is not available";
            flags.available = false;
        }
    }
}

// Skips a package whose name the component already lists, and one already collected, since several
// sets may name the same package.
void ComponentStateCheck::noteMissedBasePackage(Package& installed) {
    const std::string name = installed.getName();
    auto sameName = [&](const Package* package) { return package->getName() == name; };
    if (std::any_of(component_.packages.begin(), component_.packages.end(), sameName)) return;
    if (std::find(missedBasePackages_.begin(), missedBasePackages_.end(), &installed) != missedBasePackages_.end())
        return;
    LogLine(3) << "adding missed base package " << installed << " to component " << component_;
    missedBasePackages_.push_back(&installed);
}

void ComponentStateCheck::checkBuildPackages() {
    LogLine(3) << " Iterate for build packages...";
    // Leaves the flags as the sets set them. With no sets either, all three are still false and
    // the mode becomes error.
    if (component_.packages.empty()) return;
    // Starts these two verdicts afresh from the build packages, while installed_ keeps what the
    // sets found. A single missing or older package is enough to clear installedLatest_: with A
    // current and B missing, the result is upgrade.
    installedLatest_ = available_ = true;
    for (Package* package : component_.packages) {
        noteAvailable(package);
        Package* installed = repository_.findInstalledPackage(fileops::basename(package->getName()));
        noteInstalled(installed);
        if (installed) {
            installed_ = true;
            LogLine(3) << "  Compare system " << *installed << "\n      with build " << *package;
            if (installed->getVersion() < package->getVersion()) installedLatest_ = false;
            LogLine(3) << "   currently is_comp_installed_latest=" << installedLatest_;
        } else {
            LogLine(3) << "  Package " << package->getName() << " is not installed";
            installedLatest_ = false;
        }
    }
}

// The order matters, because a component that is latest is also installed and would otherwise be
// taken for an upgrade.
ComponentMode ComponentStateCheck::decideMode() const {
    if (installedLatest_) return kComponentModeUp2date;
    if (installed_) return kComponentModeUpgrade;
    return available_ ? kComponentModeInstall : kComponentModeError;
}

void ComponentStateCheck::store(ComponentMode mode) {
    component_.mode_ = mode;
    // Added in every mode, error included, now that no check walks the list any more.
    component_.packages.insert(component_.packages.end(), missedBasePackages_.begin(), missedBasePackages_.end());
    if (mode != kComponentModeError) {
        component_.serverBuildTime_ = availableTime_;
        component_.serverVersion_ = versionText(availableVersion_);
        // For a component that is not installed the local values are left as they were.
        if (mode == kComponentModeUpgrade || mode == kComponentModeUp2date) {
            component_.localBuildTime_ = installedTime_;
            component_.localVersion_ = versionText(installedVersion_);
        }
    }
    LogLine(3) << "Component " << component_.getFullName() << ": mode=" << static_cast<int>(mode);
    LogLine(1) << "Component " << component_.getFullName() << ": mode " << component_.getModeName() << ", "
               << " installed_buildtime=" << component_.localBuildTime_ << ", "
               << " available_buildtime=" << component_.serverBuildTime_;
    // The release is told just about upgrades and missing components; up2date and error leave it
    // untouched.
    ReleasePtr release = component_.getBuild()->getRelease();
    if (!release) return;
    if (mode == kComponentModeUpgrade)
        release->markComponentsUpdate();
    else if (mode == kComponentModeInstall)
        release->addNotInstalledComponent(component_.id);
}

// --- ZoComponent ---

void ZoComponent::checkInstallationState(Repository& repository, SystemSpecificConfigurator* configurator) {
    ComponentStateCheck(*this, repository, configurator).run();
}

// Picks the newest of the component's own package, the repository's provider and the
// configurator's package. A tie goes to the earlier source: own 1.4, repository 1.4 and
// configurator 1.5 give the configurator's, but without that one the own package is returned. Null
// when no source has one.
Package* ZoComponent::findAvailablePackage(const std::string& name, Repository& repository,
                                           SystemSpecificConfigurator* configurator) const {
    const std::string base = fileops::basename(name);
    Package* best = nullptr;
    auto consider = [&](Package* candidate) {
        if (candidate && (!best || best->getVersion() < candidate->getVersion())) best = candidate;
    };
    auto own = std::find_if(packages.begin(), packages.end(), [&](const Package* p) { return p->getName() == base; });
    if (own != packages.end()) consider(*own);
    consider(repository.findNewestProvider(base));
    if (configurator) consider(configurator->findPackage(name));
    return best;
}

// A plain presence test that compares no versions and changes nothing in the component. The
// excluded names must be absent and the other two kinds present; a set without names passes.
bool ZoComponent::isKeyPackageSetInstalled(Repository& repository, const keypackages_t& set) const {
    for (const std::string& name : set.noKeyPackages)
        if (repository.findInstalledPackage(fileops::basename(name))) return false;
    for (const std::string& name : set.keyPackages)
        if (!repository.findInstalledPackage(fileops::basename(name))) return false;
    for (const std::string& provide : set.keyProvides) {
        Package* provider = repository.findNewestProvider(provide);
        if (!provider) return false;
        if (provider->getType() != Package::kTypeSystem)
            throw internalError(internal_errors::kKeyProvideNotInstalledInSetTest);
    }
    return true;
}
