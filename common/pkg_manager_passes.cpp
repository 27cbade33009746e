// PkgManagerSteps: construction, the state queries, and the passes of a resolution (the driver,
// one package, the deferred requirements).
#include "common/pkg_manager_steps.h"

#include <algorithm>

#include "common/necessary_index.h"
#include "common/repository.h"
#include "common/resolver_repository.h"
#include "common/run_progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

// The printed text of a dependency, built without a stream: the resolved set's key.
std::string resolvedKey(const Dependency& dependency) {
    // A logical dependency without a version, like any other kind, is keyed by its name alone. A
    // versioned one adds relation and version, so two version ranges of one name stay separate
    // entries.
    const auto* logical = dynamic_cast<const DependencyLogical*>(&dependency);
    if (!logical || !logical->getVersion()) return dependency.getName();
    std::string key(logical->getPooledName().view());
    key += DependencyLogical::relationText(logical->getRelation());
    key += logical->getVersion()->toFullString();
    return key;
}

}  // namespace

// A trial fails on a dependency error: one of class 5, or one of the dependency messages that
// carry no codes (a conflict or install message). Anything else ends the whole resolution.
bool isDependencyFailure(const error& failure) {
    return failure.getClass() == kErrorDependencies || failure.getClass() == 0;
}

// --- Construction ----------------------------------------------------------------------------------

PkgManagerSteps::PkgManagerSteps(Repository& repository, PackageList& necessary, const ResolverOptions& options)
    : repository_(std::make_unique<ResolverRepository>(repository)),
      necessary_(necessary),
      upgradeSystemPackages_(options.upgradeSystemPackages),
      forceRemovePackagesTree_(options.forceRemovePackagesTree),
      startCopy_(necessary),
      requestedSet_(necessary.begin(), necessary.end()),
      counters_(std::make_shared<ResolverCounters>()) {
    // makeIndex reads repository_, so the index can be built only once that member is set.
    index_ = makeIndex(nullptr);
    // Names are kept as pool handles and compared as pointers, which relies on equal names sharing
    // one handle.
    for (const Package* package : necessary) requestedNames_.insert(package->getPooledName().handle());
}

// Builds a trial. The raw pointers to `parent` and `base` are kept, so both must outlive it. With
// a base, `necessary` must not be empty, since its last entry is taken as the candidate. Example:
// a parent list of 40 plus one candidate gives startSize_ 41, while requestedSet_ holds just the
// candidate and the other 40 are found through `base`.
PkgManagerSteps::PkgManagerSteps(std::unique_ptr<ResolverRepository> repository, PackageList& necessary,
                                 const ResolverOptions& options, const PkgManagerSteps& parent,
                                 const NecessaryIndex* base)
    : repository_(std::move(repository)),
      necessary_(necessary),
      upgradeSystemPackages_(options.upgradeSystemPackages),
      forceRemovePackagesTree_(options.forceRemovePackagesTree),
      startCopy_(base ? PackageList() : necessary),
      sharesParentList_(base != nullptr),
      startSize_(necessary.size()),
      osArch_(parent.osArch_),
      blackBase_(&parent),
      counters_(parent.counters_),
      trialDepth_(parent.trialDepth_ + 1) {
    index_ = makeIndex(base);
    // With a base, only the last entry is new: the others are read through the parent's index.
    auto first = base ? necessary.end() - 1 : necessary.begin();
    requestedBase_ = base;
    requestedSet_.insert(first, necessary.end());
    for (auto it = first; it != necessary.end(); ++it) requestedNames_.insert((*it)->getPooledName().handle());
    // The counters are shared with the parent, so work done in nested trials adds up in one
    // record. Depth is 0 for the outermost resolver, 1 for its trial and 2 for a trial inside
    // that.
    ++counters_->repositoryCopies;
    counters_->deepestTrial = std::max(counters_->deepestTrial, trialDepth_);
}

// Defined here, where the headers of NecessaryIndex and ResolverRepository are included, because
// unique_ptr needs complete types to delete them.
PkgManagerSteps::~PkgManagerSteps() = default;

std::unique_ptr<NecessaryIndex> PkgManagerSteps::makeIndex(const NecessaryIndex* base) const {
    ResolverRepository* repository = repository_.get();
    // The lambda holds a plain pointer into repository_, so the index must not be used after the
    // repository is gone.
    return std::make_unique<NecessaryIndex>(
        [repository](const Package* package) {
            return repository->findInstalledPackage(package->getPooledName()) != nullptr;
        },
        base);
}

// Records the packages as requested without putting them in the necessary list or the start copy.
// The list, the set and the names must be filled together, since isRequested and requestsName read
// different ones.
void PkgManagerSteps::addStartPackages(const PackageList& packages) {
    requested_.insert(requested_.end(), packages.begin(), packages.end());
    requestedSet_.insert(packages.begin(), packages.end());
    for (const Package* package : packages) requestedNames_.insert(package->getPooledName().handle());
}

bool PkgManagerSteps::isRequested(const Package* package) const {
    // A trial with a base finds its own candidate in the set and the parent's entries through the
    // parent's index.
    return requestedSet_.count(package) != 0 || (requestedBase_ && requestedBase_->contains(package));
}

bool PkgManagerSteps::requestsName(PooledString name) const {
    return requestedNames_.count(name.handle()) != 0 || (requestedBase_ && requestedBase_->hasName(name));
}

const ReasonPtr* PkgManagerSteps::blackReasonOf(const Package* package) const {
    // Searches this resolver's list first, then each parent's up to the outermost, so the nearest
    // reason wins. The result points into the list that holds it and is not a copy.
    for (const PkgManagerSteps* manager = this; manager; manager = manager->blackBase_) {
        auto black = manager->blackList_.find(const_cast<Package*>(package));
        if (black != manager->blackList_.end()) return &black->second;
    }
    return nullptr;
}

bool PkgManagerSteps::isBlackListed(const Package* package, bool quiet) const {
    if (blackReasonOf(package)) {
        if (!quiet) LogLine(3) << " [black blacklisted] " << *package;
        return true;
    }
    if (package->getType() == Package::kTypeRemoved) {
        if (!quiet) LogLine(3) << " [black REMOVED] " << *package;
        return true;
    }
    // Only a debug note: such a package should have been black-listed before the resolution.
    if (resolverDebugLogged() && repository_->getUnresolved().count(const_cast<Package*>(package)))
        LogLine(3) << " [error: non black but unresolved] " << *package;
    return false;
}

bool PkgManagerSteps::isTwin(const Package* a, const Package* b) const {
    return a->getPooledName() == b->getPooledName() && a->getVersion() == b->getVersion() &&
           a->getPooledArch() == b->getPooledArch();
}

// --- The driver ------------------------------------------------------------------------------------

void PkgManagerSteps::findNecessaryPackages(bool predictive) {
    FunctionTracer trace("PkgManager::findNecessaryPackages");
    if (necessary_.empty()) throw error(kErrorInternal, 0, 0, 2) << "start packages list for resolver is empty";
    repository_->refreshCaches();
    LogLine(2) << "PkgManager: start resolving packages";

    std::size_t limit = passLimit();
    // Stays null unless the run is predictive, which also switches off the black-list check after
    // a restart.
    Package* predictivePackage = nullptr;
    bool finished = false;
    for (std::size_t pass = 0; !finished && pass < limit; ++pass) {
        passInterruptionPoint();
        LogLine(2) << "findNecessaryPackages(): start pass " << pass;
        ++counters_->passes;
        std::size_t position = 0;
        if (predictive && pass == 0) {
            // Example: with 10 start packages the first pass begins at position 9 and skips the
            // nine before it. A restarted pass begins at 0 and goes through them all.
            position = necessary_.size() - 1;
            predictivePackage = necessary_[position];
        }
        // Tells findRequiredFor that the caches were refreshed already. Each way out of the pass
        // clears it, so a later direct call refreshes them again.
        inPass_ = true;
        try {
            // The list grows while it is walked, hence the index instead of an iterator. Each
            // round settles at most one deferred requirement, then visits the packages that this
            // added. The pass ends when no package is unvisited and nothing is deferred.
            do {
                while (position < necessary_.size()) findRequiredFor(necessary_[position++]);
                resolveDefferedDependencies();
            } while (position < necessary_.size() || !deferred_.empty());
            finished = true;
            inPass_ = false;
        } catch (const ResolverUnhappy&) {
            inPass_ = false;
            ++counters_->restarts;
            LogLine(1) << "Unhappy caught; try to resolve again.";
            restartFromStart(predictivePackage);
            // Tested after the restart, because the black list survives it. Trying further passes
            // is pointless once the package being predicted is itself ruled out.
            if (predictivePackage && isBlackListed(predictivePackage, false)) {
                LogLine(2) << "Can't find solution with predictionally for package " << *predictivePackage
                           << ": it was added to blacklist";
                throw error(kErrorDependencies, 1, 1, 3) << translate("err_deps_nochance");
            }
        } catch (...) {
            inPass_ = false;
            throw;
        }
    }
    if (!finished) {
        LogLine(1) << "passCount is reached passLimit";
        throw error(kErrorDependencies, 1, 1, 3) << translate("err_bad_deps");
    }
    LogLine(2) << "=== Package resolving sucessfuly ends ===";
    logNecessaryList(2);
}

// Example: a repository of 1200 packages allows 1200 passes, and one with a single package still
// allows 3.
std::size_t PkgManagerSteps::passLimit() const { return std::max<std::size_t>(repository_->packageCount(), 3); }

PackageList PkgManagerSteps::startPackages() const {
    if (!sharesParentList_) return startCopy_;
    return PackageList(necessary_.begin(), necessary_.begin() + static_cast<std::ptrdiff_t>(startSize_));
}

// Returns to the start packages but keeps the black list, which is what lets the next pass choose
// differently.
void PkgManagerSteps::restartFromStart(Package* predictive) {
    // A shared list only ever grows past its start entries, so cutting it back restores them.
    if (sharesParentList_)
        necessary_.resize(startSize_);
    else
        necessary_ = startCopy_;
    stateChanged();
    if (predictive) {
        // A predictive package missing from the start entries would be lost by the reset, so it is
        // put back. A twin already listed counts as present and prevents a double entry.
        bool listed = std::any_of(necessary_.begin(), necessary_.end(),
                                  [&](const Package* entry) { return isTwin(entry, predictive); });
        if (!listed) necessary_.push_back(predictive);
    }
    // These describe the dropped list. A resolved key left behind would pass a requirement as met
    // although its provider is no longer listed.
    index_->reset();
    deferred_.clear();
    resolved_.clear();
}

void PkgManagerSteps::clearResolved() {
    // Unlike a restart, this leaves the necessary list empty, so the caller has to fill it again
    // before resolving.
    necessary_.clear();
    index_->reset();
    deferred_.clear();
    resolved_.clear();
}

void PkgManagerSteps::logNecessaryList(int level) const {
    if (!resolverLogReaches(level)) return;
    for (const Package* package : necessary_)
        LogLine(level) << " (" << package->getType() << ") " << package->getFileName();
}

// --- One package -----------------------------------------------------------------------------------

void PkgManagerSteps::findRequiredFor(Package* package) {
    FunctionTracer trace("findRequiredFor ", *package);
    // Outside a pass nothing has refreshed the caches for this call, so it does so itself.
    if (!inPass_) repository_->refreshCaches();
    if (package->getType() == Package::kTypeSystem) return;
    LogLine(2) << "Find directly required packages for " << *package;

    // The size is read again on each turn and the pointer is copied, so the loop tolerates
    // requirements being added while providers are chosen.
    for (std::size_t i = 0; i < package->getRequires().size(); ++i) {
        DependencyPtr requirement = package->getRequires()[i];
        try {
            if (selectBestResolvers(requirement, level_, false)) continue;
            // Does not return, so a requirement reaches the deferred list only below level 5.
            if (level_ >= 5) blackListMasterAndThrowUnhappy(requirement);
            LogLine(3) << "Will try to resolve it later, put to deffered list";
            deferDependency(requirement);
        } catch (const error&) {
            LogLine(1) << "Problem occured during searching directly resolved dependencies for '" << *requirement
                       << "' of package " << *package << " ";
            throw;
        }
    }

    struct Search {
        void (PkgManagerSteps::*run)(Package*);
        const char* failure;
        const char* after;
    };
    // The searches run in this order after the direct requirements, and an exception from one
    // skips the rest. The texts serve the log only; the error is passed on unchanged.
    static const Search searches[] = {
        {&PkgManagerSteps::findHardwiredDependencies,
         "Problem occured during searching indirect dependencies for package ", ""},
        {&PkgManagerSteps::findObsoletesDependencies,
         "Problem occured during search indirect dependencies produced by obsolete tags for package ", ""},
        {&PkgManagerSteps::findConflictsDependencies, "Problem occured during searching conflicts for package ", " "},
        {&PkgManagerSteps::findReverseConflicts, "Problem occured during searching reverse-conflicts for package ", ""},
        {&PkgManagerSteps::findOtherArchitectures, "Problem occured during searching other arch for package ", ""},
    };
    for (const Search& search : searches) {
        try {
            (this->*search.run)(package);
        } catch (const error&) {
            LogLine(1) << search.failure << *package << search.after;
            throw;
        }
    }
}

// --- Deferred requirements -------------------------------------------------------------------------

void PkgManagerSteps::deferDependency(const DependencyPtr& dependency) {
    // The whole requirement decides: "foo >= 2" is not the same wait as "foo >= 1".
    for (const DependencyPtr& waiting : deferred_) {
        if (waiting->equals(dependency)) {
            LogLine(3) << *dependency << " is already in deffered list, skip";
            return;
        }
    }
    deferred_.push_back(dependency);
}

void PkgManagerSteps::resolveDefferedDependencies() {
    FunctionTracer trace("PkgManager::resolveDefferedDependencies");
    LogLine(3) << "Resolve deffered dependencies.";
    // All deferred requirements are tried at one level before the next level starts. Example: if
    // the first can be decided at level 3 and the second at level 2, the second is settled first.
    // The method then returns, so that the packages just added are visited before a harder choice
    // is made.
    for (int level = 1; level <= 5; ++level) {
        for (std::size_t i = 0; i < deferred_.size(); ++i) {
            DependencyPtr dependency = deferred_[i];
            if (selectBestResolvers(dependency, level, false)) {
                // Looked up again rather than erased at `i`, because choosing providers may itself
                // change the deferred list.
                auto settled = std::find(deferred_.begin(), deferred_.end(), dependency);
                if (settled != deferred_.end()) deferred_.erase(settled);
                return;
            }
            // At level 5 the first entry is either settled or ends the pass here, so a call with
            // waiting requirements never returns without settling one. That keeps the driver's
            // loop from spinning.
            if (level == 5) blackListMasterAndThrowUnhappy(dependency);
        }
    }
}

bool PkgManagerSteps::isResolved(const DependencyPtr& dependency) const {
    if (resolverDebugLogged())
        LogLine(3) << "dependency_hash_compare: hash for " << *dependency << " is " << dependency->hash();
    // Matching goes by text, so the same requirement coming from two packages counts as one. The
    // hash above is only logged.
    return resolved_.count(resolvedKey(*dependency)) != 0;
}

void PkgManagerSteps::markResolved(const DependencyPtr& dependency) {
    if (resolverDebugLogged())
        LogLine(3) << "dependency_hash_compare: hash for " << *dependency << " is " << dependency->hash();
    // Must build its key the same way as isResolved, or settled requirements would not be
    // recognised.
    resolved_.insert(resolvedKey(*dependency));
}
