// PkgManagerSteps: what a package entering the necessary list does to installed packages (the
// consequence searches) and how each harm is cured (the mode solutions).
#include "packages/pkg_manager_steps.h"

#include <tinyxml.h>

#include <algorithm>
#include <set>
#include <span>
#include <sstream>
#include <unordered_set>

#include "packages/necessary_index.h"
#include "packages/resolver_repository.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/process_state.h"
#include "system/version.h"

namespace {

std::string printed(const Dependency& dependency) {
    std::ostringstream text;
    dependency.print(text);
    return text.str();
}

// What has been warned about, once per process: installed names of conflicts, dependencies of
// obsoletes and of upgrades.
std::set<std::string>& conflictWarnings() {
    // A function-local static is built on first call, so the set exists whenever it is first asked
    // for, whatever the order of static initialisation. The two sets below work the same way.
    static std::set<std::string> warned;
    return warned;
}
std::set<std::string>& obsoletesWarnings() {
    static std::set<std::string> warned;
    return warned;
}
std::set<std::string>& hardwiredWarnings() {
    static std::set<std::string> warned;
    return warned;
}

// Records the key and tells whether it was new, in one step. A repeated key silences only the log
// line; the callers go on to the removal either way.
bool firstWarning(std::set<std::string>& warned, const std::string& key) { return warned.insert(key).second; }

// Keeps the order of the input; kTypeSystem is how installed packages are told from the ones that
// could be installed.
PackageList installedOnly(const PackageList& packages) {
    PackageList installed;
    for (Package* package : packages)
        if (package->getType() == Package::kTypeSystem) installed.push_back(package);
    return installed;
}

// Detaches a list from the repository's storage, so a loop over it does not depend on that storage
// while its body appends packages or adds removers.
PackageList copied(std::span<Package* const> packages) { return PackageList(packages.begin(), packages.end()); }

// The text is a label for a choice the resolver has to make, such as "foo >= 2.0 for
// upgrade_mode_solution". The callers attach the acceptable candidates themselves with
// addResolver.
DependencyPtr artificialRequirement(const std::string& text) { return DependencyLogical::create(text, nullptr); }

}  // namespace

// After this the same conflicts and dependencies are warned about anew, as if none had been logged
// in this process.
void PkgManagerSteps::resetWarnings() {
    conflictWarnings().clear();
    obsoletesWarnings().clear();
    hardwiredWarnings().clear();
}

namespace {
// Nothing refers to this object by name: it exists to tie resetWarnings to the packages layer of
// process state, so it must not be dropped as an idle constant.
const ProcessStateReset warningsReset(ResetLayer::packages, "resolver warnings", &PkgManagerSteps::resetWarnings);
}

// --- Solutions -------------------------------------------------------------------------------------

bool PkgManagerSteps::canCure(const Package* package) {
    // Other steps may have appended to necessary_ since the last look, so the index is brought up
    // to date before the package is judged.
    index_->sync(necessary_);
    // A blacklisted package never cures anything. One scheduled for removal does not either,
    // except a dummy remover, which is exempt from that second test.
    return !isBlackListed(package, true) && (package->isDummyRemover() || !isScheduledForRemoval(package));
}

// Common end of the mode solutions. False means there was no candidate, so the caller tries its
// next cure. True means the cure is accepted, though not necessarily decided: when
// selectBestResolvers cannot settle on a resolver now, the requirement is deferred.
bool PkgManagerSteps::addArtificialRequirement(const DependencyPtr& requirement) {
    if (requirement->getResolvers().empty()) return false;
    if (!selectBestResolvers(requirement, level_, true)) deferDependency(requirement);
    return true;
}

// Returns the highest version of the same name that is not blacklisted, or null when that is not
// strictly newer than the given package. For foo 1.2 with candidates 1.1, 1.3 and a blacklisted
// 1.4 the result is 1.3. Architecture is not compared, and among equal versions the first one
// found is kept.
Package* PkgManagerSteps::findNewerNonBlackPackage(Package* package) {
    if (logLineDoesAnything(3)) LogLine(3) << "findNewerNonBlackPackage: for " << *package;
    Package* newest = nullptr;
    for (Package* candidate : copied(repository_->findByName(package->getPooledName()))) {
        if (isBlackListed(candidate, true)) continue;
        if (!newest || candidate->getVersion() > newest->getVersion()) newest = candidate;
    }
    return newest && newest->getVersion() > package->getVersion() ? newest : nullptr;
}

// Cures a lost requirement by adding the new version in another architecture beside newPackage. If
// foo 2.0 x64 does not meet the requirement but foo 2.0 x86 is among its resolvers, the x86
// package becomes a candidate; foo 1.0 x86 does not, because the version must equal that of
// newPackage.
bool PkgManagerSteps::archModeSolution(const DependencyPtr& requirement, Package* newPackage) {
    auto artificial =
        artificialRequirement(printed(*requirement) + " of " + newPackage->toString() + " for arch_mode_solution");
    for (const DependencyPtr& resolver : requirement->getResolvers()) {
        Package* owner = &resolver->getOwner();
        if (!canCure(owner)) continue;
        if (owner->getPooledName() == newPackage->getPooledName() && owner->getVersion() == newPackage->getVersion() &&
            owner->getPooledArch() != newPackage->getPooledArch())
            artificial->addResolver(resolver);
    }
    return addArtificialRequirement(artificial);
}

// Offers the curable packages with this name and exactly this version, so several architectures of
// one version may compete. The label says ">=", but the comparison below is for equality.
bool PkgManagerSteps::upgradeModeSolution(Package* package) {
    auto artificial = artificialRequirement(package->getName() + " >= " + package->getVersion().toFullString() +
                                            " for upgrade_mode_solution");
    LogLine(3) << "Upgrade mode solution: select from packages:";
    for (Package* candidate : copied(repository_->findByName(package->getPooledName()))) {
        if (!canCure(candidate)) continue;
        LogLine(3) << " " << *candidate;
        // The package's provide of itself stands as the resolver, so choosing it means choosing
        // that very package and not something else that provides the same name.
        if (candidate->getVersion() == package->getVersion()) artificial->addResolver(candidate->getSelfProvide());
    }
    return addArtificialRequirement(artificial);
}

// Cures the harm by letting another package take the place of the hurt one: the candidates are
// packages not yet installed that obsolete it. The hurt package's broken requirement then no
// longer matters, because the package itself goes.
bool PkgManagerSteps::obsoleteModeSolution(Package* hurt) {
    LogLine(3) << "   try obsoleteModeSolution, select from:";
    PackageList obsoleters = repository_->findObsoletersOf(hurt);
    if (obsoleters.empty()) {
        LogLine(3) << "<nothing>, return false";
        return false;
    }
    auto artificial = artificialRequirement("obsolete_mode_solution for " + hurt->getName());
    for (Package* obsoleter : obsoleters) {
        if (!canCure(obsoleter)) continue;
        // An installed obsoleter is already there and would bring no change, so it cannot be the
        // cure.
        if (obsoleter->getType() == Package::kTypeSystem) {
            LogLine(3) << " [skip_system]" << *obsoleter;
            continue;
        }
        LogLine(3) << "  " << *obsoleter;
        // A package may obsolete several things; only the entries that the hurt package matches
        // become resolvers.
        for (const DependencyPtr& obsolete : obsoleter->getObsoletes())
            if (hurt->satisfies(*obsolete)) artificial->addResolver(obsolete);
    }
    // Obsoleters may have been found and then been filtered out one by one, so emptiness is tested
    // again after the loop.
    if (artificial->getResolvers().empty()) {
        LogLine(3) << "   obsoleteModeSolution- none obsoleters found, false.";
        return false;
    }
    LogLine(3) << " with selectBestResolvers.";
    return addArtificialRequirement(artificial);
}

// Looks for another package to meet the same requirement, leaving the dependant as it is. The
// clone keeps the requirement's own terms, and its resolvers are cleared to be refilled with the
// acceptable part of the original ones.
bool PkgManagerSteps::replaceModeSolution(const DependencyPtr& requirement, Package* oldPackage, Package* newPackage) {
    DependencyPtr artificial = requirement->clone();
    artificial->clearResolvers();
    LogLine(3) << "   try search replace mode solution. select from:";
    for (const DependencyPtr& resolver : requirement->getResolvers()) {
        Package* owner = &resolver->getOwner();
        if (!canCure(owner)) continue;
        // Three kinds of owner are accepted. With old foo 1.0 x64 and new foo 2.0 x64 they are: a
        // package of another name, such as bar; foo 2.0 x86, the new version in another
        // architecture; and foo 1.5 x64, newer than the old one in the same architecture. The old
        // foo 1.0 x64 fits none of them, and neither does foo 1.5 x86.
        bool otherName = owner->getPooledName() != oldPackage->getPooledName();
        bool otherArchOfNew = !otherName && owner->getVersion() == newPackage->getVersion() &&
                              owner->getPooledArch() != newPackage->getPooledArch();
        bool newerOfOld = !otherName && owner->getVersion() > oldPackage->getVersion() &&
                          architecturesEqual(owner->getArch(), oldPackage->getArch());
        if (!otherName && !otherArchOfNew && !newerOfOld) continue;
        LogLine(3) << "    " << *owner;
        artificial->addResolver(resolver);
    }
    if (artificial->getResolvers().empty()) {
        LogLine(3) << "<nothing>, return false";
        return false;
    }
    return addArtificialRequirement(artificial);
}

// Last resort, called once the other cures have failed. It either returns, with a remover appended
// or the removal found needless, or throws; there is no result to test.
void PkgManagerSteps::removeModeSolution(Package* hurt, Package* cause) {
    if (!forceRemovePackagesTree_) {
        // Nothing installed may go: a package nobody asked for that would need it gone is not used,
        // and another way is searched, as a trial of the same choice would; only a requested one
        // refuses the run.
        if (!isRequested(cause) && !isBlackListed(cause, true)) {
            // The black list entry is made before the throw, so it is in place when a caller
            // catches the error and searches again. The reason records which pair of packages
            // clashed.
            LogLine(2) << "Add " << *cause << " to black list: installing it would need " << *hurt << " removed";
            appendBlackPackage(cause, std::make_shared<ReasonClash>(*cause, *hurt));
        }
        throw error(kErrorDependencies, 1, 1, 2) << (messageFormat("err_deps_badpkg") % hurt->toString());
    }
    // A requested package of the same name replaces the hurt one anyway: removing the name
    // would take the requested package too.
    if (isRequested(hurt) || requestsName(hurt->getPooledName())) return;
    // A remover is made for a name, not for one version or architecture, which is why the
    // requested names had to be ruled out just above.
    Package& remover = repository_->addRemoverFor(hurt->getName());
    try {
        // The removal is planned like an installation: the remover becomes one more necessary
        // package, and an error raised while appending it is passed on.
        appendNecessaryPackage(&remover);
    } catch (const error&) {
        LogLine(1) << "Could not create remover for " << hurt->getName();
        throw;
    }
}

// --- Search 1: installed packages that need the old version -----------------------------------------

// The searches run for every package appended, in every trial: their opening lines are made only
// when the log does anything with them.
void PkgManagerSteps::findHardwiredDependencies(Package* package) {
    if (logLineDoesAnything(3)) LogLine(3) << "  find indirect hardwired dependencies for " << *package;
    // An upgrade means installed, strictly older and of equal architecture: foo 2.0 x64 upgrades
    // an installed foo 1.0 x64, but not foo 1.0 x86 and not another foo 2.0.
    const auto upgraded = [package](const Package* old) {
        return old->getType() == Package::kTypeSystem && old->getVersion() < package->getVersion() &&
               architecturesEqual(old->getArch(), package->getArch());
    };
    // Checked before the copy the checks below need: nearly every package upgrades nothing.
    const std::span<Package* const> named = repository_->findByName(package->getPooledName());
    if (std::none_of(named.begin(), named.end(), upgraded)) return;
    // From here on a copy is needed, because hardwiredCheck may append packages and removers while
    // the loop runs.
    for (Package* old : copied(named)) {
        if (!upgraded(old)) continue;
        PackageList dependants = installedOnly(repository_->findRequirersOf(old));
        if (dependants.empty()) LogLine(2) << "  No packages that requires older version, skipped";
        for (Package* dependant : dependants) {
            try {
                hardwiredCheck(package, old, dependant);
            } catch (const error&) {
                LogLine(1) << "Failed to check whether it is necessary to upgrade " << *dependant
                           << " along with upgrade of " << *old << " by " << *package;
                throw;
            }
        }
    }
}

// Tells whether the upgrade can live beside newPackage. Each of its requirements needs a resolver
// that is not blacklisted and is either newPackage itself or a package of another name. With
// newPackage foo 2.0, an upgrade that requires something only foo 1.0 offers is refused; if bar
// offers it too, the upgrade passes.
bool PkgManagerSteps::isSuitableUpgrade(Package* upgrade, Package* newPackage) const {
    for (const DependencyPtr& requirement : upgrade->getRequires()) {
        bool usable = false;
        // Assumed until a resolver disproves it. The old versions do not count, since newPackage
        // is about to take their place.
        bool onlyOtherVersions = true;
        for (const DependencyPtr& resolver : requirement->getResolvers()) {
            const Package* owner = &resolver->getOwner();
            if (isBlackListed(owner, true)) continue;
            usable = true;
            if (owner == newPackage || owner->getPooledName() != newPackage->getPooledName()) onlyOtherVersions = false;
        }
        // A requirement with no resolvers leaves usable false and so fails here as well.
        if (!usable || onlyOtherVersions) return false;
    }
    return true;
}

// Tries the cures in a fixed order, from keeping the dependant to losing it: another architecture
// of the new package, an upgrade of the dependant, another provider, an obsoleter of the
// dependant, and finally its removal. The first cure that succeeds ends the check.
void PkgManagerSteps::hardwiredCheck(Package* newPackage, Package* oldPackage, Package* dependant) {
    const DependencyList requirements = dependant->getRequires();
    for (const DependencyPtr& requirement : requirements) {
        // Only what the upgrade breaks is handled: met by the old version and not by the new one.
        // If bar requires foo < 2, replacing foo 1.0 by 2.0 breaks it, while replacing it by 1.5
        // does not.
        if (!oldPackage->satisfies(*requirement) || newPackage->satisfies(*requirement)) continue;
        LogLine(3) << "Hardwired package detected: dependency '" << *requirement << "' of package " << *dependant
                   << " is resolved by old " << *oldPackage << " but not resolved by necessary " << *newPackage;
        try {
            if (archModeSolution(requirement, newPackage)) return;
        } catch (const error&) {
            LogLine(1) << "Upgrade of " << *dependant << " is necessary, but " << *requirement << " is resolved "
                       << " only by " << *oldPackage << " package";
            throw;
        }
        if (Package* upgrade = findNewerNonBlackPackage(dependant)) {
            LogLine(3) << "  newer non-blacklisted found: " << *upgrade;
            // Suitability is tested first, because an upgrade that itself needs the departing
            // version would only repeat the problem.
            if (isSuitableUpgrade(upgrade, newPackage) && upgradeModeSolution(upgrade)) return;
        }
        if (replaceModeSolution(requirement, oldPackage, newPackage)) return;
        if (obsoleteModeSolution(dependant)) return;
        // The key is the requirement's text, so a second dependant with the same requirement is
        // treated in full but not logged here again.
        if (firstWarning(hardwiredWarnings(), printed(*requirement)))
            LogLine(2) << "Unresolved dependency: necessary package " << *newPackage << " has older version "
                       << *oldPackage << ". After upgrade we will have unresolved dependency '" << *requirement
                       << "' of package " << *dependant << ", add to removable list " << dependant->getName();
        try {
            removeModeSolution(dependant, newPackage);
        } catch (const error&) {
            LogLine(1) << "A dependency problem is found: an older version of required package " << *newPackage
                       << " is installed (" << *oldPackage << ") "
                       << ". After upgrade procedure the dependency '" << *requirement << "' of package " << *dependant
                       << " will be unresolved. Try to add to removable list " << dependant->getName();
            throw;
        }
    }
}

// --- Search 2: installed packages the new package obsoletes -------------------------------------------

void PkgManagerSteps::findObsoletesDependencies(Package* package) {
    if (logLineDoesAnything(3)) LogLine(3) << "  find indirect obsoletes dependency for " << *package;
    PackageList obsoleted = repository_->findObsoletedBy(package);
    if (obsoleted.empty() && logLineDoesAnything(3)) LogLine(3) << "    this package have no obsoletes";
    for (Package* gone : obsoleted) {
        // A package that is not installed takes nothing away when it is obsoleted.
        if (gone->getType() != Package::kTypeSystem) {
            LogLine(3) << "    skip not system " << *gone;
            continue;
        }
        LogLine(3) << "    fix all requires for " << *gone;
        for (Package* dependant : installedOnly(repository_->findRequirersOf(gone))) {
            const DependencyList requirements = dependant->getRequires();
            for (const DependencyPtr& requirement : requirements)
                if (requirement->isSatisfiedByPackage(*gone))
                    fixObsoletedRequirement(package, gone, dependant, requirement);
        }
    }
}

// Starts with two ways out that need no cure: another necessary package already meets the
// requirement, or the dependant is itself obsoleted by a necessary package. Otherwise the cures
// run from upgrade through obsoleter and replacement to removal. Here an obsoleter is tried before
// a replacement, the reverse of the order in hardwiredCheck.
void PkgManagerSteps::fixObsoletedRequirement(Package* newPackage, Package* obsoleted, Package* dependant,
                                              const DependencyPtr& requirement) {
    // Fixing an earlier requirement may have appended packages; without this the membership tests
    // below could miss them and a second cure would be started.
    index_->sync(necessary_);
    for (const DependencyPtr& provided : repository_->providersOf(*requirement)) {
        Package* owner = &provided->getOwner();
        // The obsoleted package is excluded because it is going away, even though it still
        // provides what is asked for.
        if (owner != obsoleted && requirement->isSatisfiedBy(*provided) && index_->contains(owner)) return;
    }
    for (Package* obsoleter : repository_->findObsoletersOf(dependant)) {
        if (obsoleter->getType() == Package::kTypeSystem) {
            LogLine(3) << *obsoleter << " [skip-system]";
            continue;
        }
        // An obsoleter that is merely available does not help yet; it is left to
        // obsoleteModeSolution further down.
        if (!index_->contains(obsoleter)) continue;
        LogLine(3) << "      There is obsoleter " << *obsoleter << " for " << *dependant << " in necessaryList";
        LogLine(3) << "      so no need to fix " << *dependant;
        return;
    }
    LogLine(3) << "      fix obsoleted requires '" << *requirement << "' from " << *dependant;
    Package* upgrade = findNewerNonBlackPackage(dependant);
    if (upgrade) {
        // The upgrade helps unless one of its requirements can only be met by the obsoleted
        // package itself (or its twins).
        bool stillNeeds = false;
        // A quick test that spares the walk through the requirements when the upgrade does not
        // depend on the obsoleted package.
        if (upgrade->dependsOn(*obsoleted)) {
            for (const DependencyPtr& entry : upgrade->getRequires()) {
                const std::span<const DependencyPtr> resolvers = entry->getResolvers();
                bool throughObsoleted =
                    std::any_of(resolvers.begin(), resolvers.end(),
                                [&](const DependencyPtr& resolver) { return &resolver->getOwner() == obsoleted; });
                // Compared by name, version and architecture rather than by address, so a second
                // object for the same package counts as the obsoleted one too.
                bool onlyObsoleted =
                    std::all_of(resolvers.begin(), resolvers.end(), [&](const DependencyPtr& resolver) {
                        const Package* owner = &resolver->getOwner();
                        return owner->getPooledName() == obsoleted->getPooledName() &&
                               owner->getVersion() == obsoleted->getVersion() &&
                               owner->getPooledArch() == obsoleted->getPooledArch();
                    });
                // Both tests are needed: all_of is true for an empty resolver list, and
                // throughObsoleted rules that case out. Resolvers that are the obsoleted package
                // and its twin make the upgrade useless; add one from bar and the upgrade stays
                // possible.
                if (throughObsoleted && onlyObsoleted) stillNeeds = true;
            }
        }
        if (!stillNeeds) {
            LogLine(2) << "We also need to install " << *upgrade << " because " << *newPackage << " obsoletes "
                       << *obsoleted << " which is needed for " << *dependant;
            // When no package of that version can be used, this is false and control falls through
            // to the remaining cures.
            if (upgradeModeSolution(upgrade)) return;
        }
    }
    if (obsoleteModeSolution(dependant)) return;
    if (replaceModeSolution(requirement, obsoleted, newPackage)) return;
    if (firstWarning(obsoletesWarnings(), printed(*requirement)))
        LogLine(2) << "Unresolved obsoletes: necessary package " << *newPackage << " obsoletes package " << *obsoleted
                   << ". After installation of necessary package we will have the dependency '" << *requirement
                   << "' of package " << *dependant << " unresolved, add to removable " << dependant->getName();
    try {
        removeModeSolution(dependant, newPackage);
    } catch (const error&) {
        LogLine(1) << "A dependency problem is found: the required package " << *newPackage << " obsoletes "
                   << *obsoleted << " package."
                   << ". After installation the dependency '" << *requirement << "' of package " << *dependant
                   << " will be unresolved. Try to add to removable " << dependant->getName();
        throw;
    }
}

// --- Searches 3 and 4: conflicts with installed packages ----------------------------------------------

bool PkgManagerSteps::cureConflict(Package* newPackage, Package* installed) {
    Package* upgrade = findNewerNonBlackPackage(installed);
    // The newer version cures nothing when it still conflicts, in either direction.
    if (upgrade && !repository_->conflictsWith(newPackage, upgrade) &&
        !repository_->conflictsWith(upgrade, newPackage) && upgradeModeSolution(upgrade))
        return true;
    return obsoleteModeSolution(installed);
}

// Handles conflicts seen from the new package's side: each installed package it conflicts with is
// upgraded, obsoleted or, failing both, removed.
void PkgManagerSteps::findConflictsDependencies(Package* package) {
    if (logLineDoesAnything(3)) LogLine(3) << "  find indirect conflicts dependency for " << *package;
    for (Package* installed : installedOnly(repository_->findConflictsOf(package))) {
        LogLine(3) << "Found conflict with " << *installed;
        if (cureConflict(package, installed)) continue;
        // The key is the installed package's name and the set is shared with findReverseConflicts,
        // so a name warned about in one search is not warned about again in the other.
        if (firstWarning(conflictWarnings(), installed->getName()))
            LogLine(2) << "Unresolved conflict: necessary package " << *package << " conflicts with " << *installed
                       << ". There is no upgrade solution or obsoleter for " << installed->getName()
                       << ", adding to removable list " << installed->getName();
        try {
            removeModeSolution(installed, package);
        } catch (const error& failure) {
            // Default text, kept when the installed package offers no message of its own or when
            // reading that message fails.
            std::string message = "A dependency problem is found: required package " + package->getName() +
                                  " conflicts with " + installed->getName() +
                                  ". Please uninstall this package from system. ";
            try {
                // The info element is reached through WinPackage, so an installed package of
                // another type keeps the default text.
                auto* windows = dynamic_cast<WinPackage*>(installed);
                if (!windows) {
                    LogLine(1) << "Unexpected dynamic_cast error: " << installed->getName();
                } else if (windows->hasInfoElement()) {
                    if (const TiXmlElement* custom = windows->getInfoElement().FirstChildElement("conflict-message")) {
                        LogLine(3) << "conflict message: " << custom->Value() << " (row " << custom->Row()
                                   << ", column " << custom->Column() << ")";
                        // GetText returns null when the element does not begin with text, hence
                        // the empty string in its place; building a string from null would be
                        // undefined.
                        message = std::string("A dependency problem is found: ") +
                                  (custom->GetText() ? custom->GetText() : "") + " ";
                    }
                }
            } catch (...) {
                LogLine(1) << "Unexpected exception caught";
            }
            LogLine(3) << message;
            LogLine(3) << failure.text();
            // A new error carries the message for the user, while the text of the original failure
            // goes to the log only. The other searches rethrow what they caught.
            throw error() << message;
        }
    }
}

// The opposite direction: the installed package is the one that conflicts with the new one. The
// cures are the same, as cureConflict checks an upgrade both ways, but a failed removal is
// rethrown unchanged.
void PkgManagerSteps::findReverseConflicts(Package* package) {
    if (logLineDoesAnything(3)) LogLine(3) << "  find indirect back conflicts for " << *package;
    for (Package* installed : installedOnly(repository_->findConflictersOf(package))) {
        if (cureConflict(package, installed)) continue;
        if (firstWarning(conflictWarnings(), installed->getName()))
            LogLine(2) << "Unresolved conflict: the other package " << *installed
                       << " conflicts with necessary package " << *package
                       << ". There is no upgrade or obsoleter solution,"
                       << " add to removable list " << installed->getName();
        try {
            removeModeSolution(installed, package);
        } catch (const error&) {
            LogLine(1) << "A dependency problem was found: the package " << *installed
                       << " conflicts with required package " << *package
                       << ". No upgrade or obsolete solution was found."
                       << " Try to add " << installed->getName() << " to removable list";
            throw;
        }
    }
}

// --- Search 5: the other architectures of an installed package ----------------------------------------

void PkgManagerSteps::findOtherArchitectures(Package* package) {
    if (logLineDoesAnything(3)) LogLine(3) << "  find indirect arch deps for " << *package;
    // Copied only for the packages appended: nearly every package has no other one installed.
    const std::span<Package* const> found = repository_->findByName(package->getPooledName());
    // The set hashes and compares pointers, not characters, so it relies on equal pooled
    // architectures giving the same handle.
    std::unordered_set<const char*> architectures;
    for (Package* installed : found)
        if (installed->getType() == Package::kTypeSystem && installed->getVersion() < package->getVersion() &&
            installed->getPooledArch() != package->getPooledArch())
            architectures.insert(installed->getPooledArch().handle());
    if (architectures.empty()) return;
    const PackageList named = copied(found);
    // The package itself cannot match, because its own architecture was kept out of the set. The
    // loop runs over the copy, since appending may start further searches that change the
    // repository's list.
    for (Package* other : named)
        if (other->getVersion() == package->getVersion() && architectures.count(other->getPooledArch().handle()))
            appendNecessaryPackage(other);
}
