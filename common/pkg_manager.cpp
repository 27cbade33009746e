/*
 * Finds the packages a request needs by working through a growing list in passes. Searching one
 * package can append others, put a requirement on the deferred list, or meet a clash that
 * black-lists a package and throws `unhappy`. The driver catches that, goes back to the start list
 * and begins another pass with the black list kept, so the same choice is not made again. When two
 * unrequested packages conflict, nested trial managers resolve both outcomes on copies and the
 * results are compared. An `error` ends the resolution, except that a trial turns a dependency
 * error into a failed outcome.
 */
#include "common/pkg_manager.h"

#include <tinyxml.h>

#include <algorithm>
#include <sstream>

#include "common/necessary_index.h"
#include "common/repository.h"
#include "common/resolver_repository.h"
#include "common/run_progress.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/translate.h"
#include "system/version.h"

namespace {

std::string printedDependency(const Dependency& dependency) {
    std::ostringstream text;
    dependency.print(text);
    return text.str();
}

// The printed text of a dependency, built without a stream: the resolved set's key.
std::string resolvedKey(const Dependency& dependency) {
    // Anything without a version is keyed by its name alone. With a version, relation and version
    // join the key, so two requirements on foo with different versions are settled separately.
    const auto* logical = dynamic_cast<const DependencyLogical*>(&dependency);
    if (!logical || !logical->getVersion()) return dependency.getName();
    std::string key(logical->getPooledName().view());
    key += DependencyLogical::relationText(logical->getRelation());
    key += logical->getVersion()->toFullString();
    return key;
}

// A logical dependency already carries its pooled name; other names are pooled here so that the
// repository can be searched by them.
PooledString dependencyName(const Dependency& dependency) {
    if (const auto* logical = dynamic_cast<const DependencyLogical*>(&dependency)) return logical->getPooledName();
    return PooledString(dependency.getName());
}

}  // namespace

// A trial fails on a dependency error: one of class 5, or one of the dependency messages that
// carry no codes (a conflict or install message). Anything else ends the whole resolution.
bool isDependencyFailure(const error& failure) {
    return failure.getClass() == kErrorDependencies || failure.getClass() == 0;
}

namespace {

// Raises the log nesting depth for one trial resolution and lowers it again, whatever happens.
class NestingDepth {
public:
    NestingDepth() { increaseLogNestingDepth(); }
    ~NestingDepth() { decreaseLogNestingDepth(); }
    // A copy would lower the depth a second time without having raised it.
    NestingDepth(const NestingDepth&) = delete;
    NestingDepth& operator=(const NestingDepth&) = delete;
};

}  // namespace

// --- Construction ----------------------------------------------------------------------------------

PkgManager::PkgManager(Repository& repository, PackageList& necessary, const ResolverOptions& options)
    : repository_(std::make_unique<ResolverRepository>(repository)),
      necessary_(necessary),
      upgradeSystemPackages_(options.upgradeSystemPackages),
      forceRemovePackagesTree_(options.forceRemovePackagesTree),
      startCopy_(necessary),
      requestedSet_(necessary.begin(), necessary.end()),
      counters_(std::make_shared<ResolverCounters>()) {
    index_ = makeIndex(nullptr);
    for (const Package* package : necessary) requestedNames_.insert(package->getPooledName().handle());
}

// Builds the manager of a trial, which owns its repository but works on the caller's list. Without
// a base it copies the start list. With a base it notes just the start size, and the list must not
// be empty because its last entry is taken as the new one. The parent must outlive the trial,
// which reads the parent's black list through `blackBase_`.
PkgManager::PkgManager(std::unique_ptr<ResolverRepository> repository, PackageList& necessary,
                       const ResolverOptions& options, const PkgManager& parent, const NecessaryIndex* base)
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
    // The counters are shared with the parent, so trials at every depth add to one set of totals.
    ++counters_->repositoryCopies;
    counters_->deepestTrial = std::max(counters_->deepestTrial, trialDepth_);
}

PkgManager::~PkgManager() = default;

// The callback tells the index whether a package of the same name is installed. It holds the raw
// repository pointer, so the index must not be queried after `repository_` is gone.
std::unique_ptr<NecessaryIndex> PkgManager::makeIndex(const NecessaryIndex* base) const {
    ResolverRepository* repository = repository_.get();
    return std::make_unique<NecessaryIndex>(
        [repository](const Package* package) {
            return repository->findInstalledPackage(package->getPooledName()) != nullptr;
        },
        base);
}

// Marks the packages as requested without adding them to the necessary list or the start copy.
// From then on, black-listing one of them counts as failing the request.
void PkgManager::addStartPackages(const PackageList& packages) {
    requested_.insert(requested_.end(), packages.begin(), packages.end());
    requestedSet_.insert(packages.begin(), packages.end());
    for (const Package* package : packages) requestedNames_.insert(package->getPooledName().handle());
}

// A trial that shares its parent's list has just the last entry in its own sets; the earlier
// entries are found through the parent's index.
bool PkgManager::isRequested(const Package* package) const {
    return requestedSet_.count(package) != 0 || (requestedBase_ && requestedBase_->contains(package));
}

bool PkgManager::requestsName(PooledString name) const {
    return requestedNames_.count(name.handle()) != 0 || (requestedBase_ && requestedBase_->hasName(name));
}

// Searches this manager first and then its parents, so a package black-listed outside is black in
// the trials below, while a trial's own entries stay hidden from its parents. Null means no
// manager in the chain has it. The result points into a black list and is good only while that
// entry exists.
const ReasonPtr* PkgManager::blackReasonOf(const Package* package) const {
    for (const PkgManager* manager = this; manager; manager = manager->blackBase_) {
        auto black = manager->blackList_.find(const_cast<Package*>(package));
        if (black != manager->blackList_.end()) return &black->second;
    }
    return nullptr;
}

// A package of the removed type counts as black without an entry, so a true answer does not mean
// that `blackReasonOf` has a reason to give.
bool PkgManager::isBlackListed(const Package* package, bool quiet) const {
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

// Identity is by name, version and architecture, not by address, so two separate objects can be
// twins and a package is its own twin.
bool PkgManager::isTwin(const Package* a, const Package* b) const {
    return a->getPooledName() == b->getPooledName() && a->getVersion() == b->getVersion() &&
           a->getPooledArch() == b->getPooledArch();
}

// --- The driver ------------------------------------------------------------------------------------

void PkgManager::findNecessaryPackages(bool predictive) {
    // On success `necessary_` holds the complete list. With `predictive`, its last entry is the
    // package being tried out, and black-listing that package ends the search with an error
    // instead of another pass.
    FunctionTracer trace("PkgManager::findNecessaryPackages");
    if (necessary_.empty()) throw error(kErrorInternal, 0, 0, 2) << "start packages list for resolver is empty";
    repository_->refreshCaches();
    LogLine(2) << "PkgManager: start resolving packages";

    std::size_t limit = passLimit();
    Package* predictivePackage = nullptr;
    bool finished = false;
    for (std::size_t pass = 0; !finished && pass < limit; ++pass) {
        passInterruptionPoint();
        LogLine(2) << "findNecessaryPackages(): start pass " << pass;
        ++counters_->passes;
        std::size_t position = 0;
        // The first predictive pass searches from the last entry on: with 5 entries it starts at
        // position 4 and leaves 0 to 3 alone. Later passes start from 0, since a restart throws
        // away what was found.
        if (predictive && pass == 0) {
            position = necessary_.size() - 1;
            predictivePackage = necessary_[position];
        }
        // While this is set, `findRequiredFor` skips refreshing the repository caches, which was
        // done above. Each way out of the try block has to clear it.
        inPass_ = true;
        try {
            // The list is its own work queue: a search may append entries, so the size is read
            // again each time. Settling a deferred requirement can also add packages, so the pass
            // is complete only when both the queue and the deferred list are empty.
            do {
                while (position < necessary_.size()) findRequiredFor(necessary_[position++]);
                resolveDefferedDependencies();
            } while (position < necessary_.size() || !deferred_.empty());
            finished = true;
            inPass_ = false;
        } catch (const unhappy&) {
            inPass_ = false;
            ++counters_->restarts;
            LogLine(1) << "Unhappy caught; try to resolve again.";
            restartFromStart(predictivePackage);
            // The restart puts this package back in the list even if it is black by now, so the
            // test has to come here, before another pass is spent on it.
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
        // Each pass up to the limit ended in `unhappy`, so the request is reported as unsolvable
        // instead of being tried without end.
        LogLine(1) << "passCount is reached passLimit";
        throw error(kErrorDependencies, 1, 1, 3) << translate("err_bad_deps");
    }
    LogLine(2) << "=== Package resolving sucessfuly ends ===";
    logNecessaryList(2);
}

// The bound grows with the repository, since larger ones may need more black-listing rounds: 2
// packages allow 3 passes, 500 allow 500.
std::size_t PkgManager::passLimit() const { return std::max<std::size_t>(repository_->packageCount(), 3); }

// Gives a trial a list of its own to grow. A shared list has no start copy, so its first
// `startSize_` entries are taken; what was appended later is left out.
PackageList PkgManager::startPackages() const {
    if (!sharesParentList_) return startCopy_;
    return PackageList(necessary_.begin(), necessary_.begin() + static_cast<std::ptrdiff_t>(startSize_));
}

// Undoes everything a pass built up except the black list, which is what makes the next pass
// choose differently.
void PkgManager::restartFromStart(Package* predictive) {
    // A shared list only ever grows past its start entries, so cutting it back restores them.
    if (sharesParentList_)
        necessary_.resize(startSize_);
    else
        necessary_ = startCopy_;
    stateChanged();
    // The predictive package may not be part of the start copy, so it is appended again unless it
    // or a twin is already there.
    if (predictive) {
        bool listed = std::any_of(necessary_.begin(), necessary_.end(),
                                  [&](const Package* entry) { return isTwin(entry, predictive); });
        if (!listed) necessary_.push_back(predictive);
    }
    // The index, the deferred requirements and the resolved set all describe the list just
    // discarded. Keeping resolved entries would let a requirement count as met by packages that
    // are no longer listed.
    index_->reset();
    deferred_.clear();
    resolved_.clear();
}

void PkgManager::clearResolved() { resolved_.clear(); }

void PkgManager::logNecessaryList(int level) const {
    // Tested first so that the list is not walked for lines the log would drop.
    if (!resolverLogReaches(level)) return;
    for (const Package* package : necessary_)
        LogLine(level) << " (" << package->getType() << ") " << package->getFileName();
}

// --- One package -----------------------------------------------------------------------------------

void PkgManager::findRequiredFor(Package* package) {
    FunctionTracer trace("findRequiredFor ", *package);
    // Inside a pass the driver has already refreshed the caches; a call from elsewhere has to do
    // it itself.
    if (!inPass_) repository_->refreshCaches();
    // A system package pulls in nothing: neither its requirements nor the indirect searches below
    // are looked at.
    if (package->getType() == Package::kTypeSystem) return;
    LogLine(2) << "Find directly required packages for " << *package;

    // The index and the copied pointer keep the loop valid even if the call changes the package's
    // requirements.
    for (std::size_t i = 0; i < package->getRequires().size(); ++i) {
        DependencyPtr requirement = package->getRequires()[i];
        try {
            if (selectBestResolvers(requirement, level_, false)) continue;
            // Level 5 is the last one `resolveDefferedDependencies` tries, so waiting would bring
            // nothing. This call does not return; below that level the requirement is deferred
            // instead.
            if (level_ >= 5) blackListMasterAndThrowUnhappy(requirement);
            LogLine(3) << "Will try to resolve it later, put to deffered list";
            deferDependency(requirement);
        } catch (const error&) {
            LogLine(1) << "Problem occured during searching directly resolved dependencies for '" << *requirement
                       << "' of package " << *package << " ";
            throw;
        }
    }

    // Pairs each indirect search with the text logged when it fails, so that one loop can run them
    // all with the same error handling.
    struct Search {
        void (PkgManager::*run)(Package*);
        const char* failure;
        const char* after;
    };
    static const Search searches[] = {
        {&PkgManager::findHardwiredDependencies, "Problem occured during searching indirect dependencies for package ",
         ""},
        {&PkgManager::findObsoletesDependencies,
         "Problem occured during search indirect dependencies produced by obsolete tags for package ", ""},
        {&PkgManager::findConflictsDependencies, "Problem occured during searching conflicts for package ", " "},
        {&PkgManager::findReverseConflicts, "Problem occured during searching reverse-conflicts for package ", ""},
        {&PkgManager::findOtherArchitectures, "Problem occured during searching other arch for package ", ""},
    };
    // The searches run in table order after the direct requirements. An error in one is logged
    // with the package it concerns and skips the rest.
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

void PkgManager::deferDependency(const DependencyPtr& dependency) {
    // The whole requirement decides: "foo >= 2" is not the same wait as "foo >= 1".
    for (const DependencyPtr& waiting : deferred_) {
        if (waiting->equals(dependency)) {
            LogLine(3) << *dependency << " is already in deffered list, skip";
            return;
        }
    }
    // Arrival order is kept, and it is the order in which each level tries the waiting
    // requirements.
    deferred_.push_back(dependency);
}

// Settles at most one requirement per call, so the driver can search the packages it brought in
// before the others are judged. With A and B waiting, both are tried at level 1 before either is
// tried at level 2. One that still fails at level 5 gets its owner black-listed, which leaves by
// exception.
void PkgManager::resolveDefferedDependencies() {
    FunctionTracer trace("PkgManager::resolveDefferedDependencies");
    LogLine(3) << "Resolve deffered dependencies.";
    for (int level = 1; level <= 5; ++level) {
        for (std::size_t i = 0; i < deferred_.size(); ++i) {
            DependencyPtr dependency = deferred_[i];
            if (selectBestResolvers(dependency, level, false)) {
                // The entry is looked up again instead of erased by index, so the right one goes
                // even if the call above shifted the list.
                auto settled = std::find(deferred_.begin(), deferred_.end(), dependency);
                if (settled != deferred_.end()) deferred_.erase(settled);
                return;
            }
            if (level == 5) blackListMasterAndThrowUnhappy(dependency);
        }
    }
}

// The test goes by the key's text, so a requirement settled for one package also counts for
// another package that asks for the same thing.
bool PkgManager::isResolved(const DependencyPtr& dependency) const {
    if (resolverDebugLogged())
        LogLine(3) << "dependency_hash_compare: hash for " << *dependency << " is " << dependency->hash();
    return resolved_.count(resolvedKey(*dependency)) != 0;
}

void PkgManager::markResolved(const DependencyPtr& dependency) {
    if (resolverDebugLogged())
        LogLine(3) << "dependency_hash_compare: hash for " << *dependency << " is " << dependency->hash();
    resolved_.insert(resolvedKey(*dependency));
}

// --- Admission -------------------------------------------------------------------------------------

bool PkgManager::appendNecessaryPackage(Package* package) {
    // Returns true when the package was appended, false when it or one with the same name, version
    // and architecture is already listed. A clash black-lists one side, which normally leaves by
    // `unhappy`; the loop goes on only if that side was black before.
    FunctionTracer trace("appendNecessaryPackage: ", *package, " ~", package->getType());
    // The positions gathered below come from the index, so it must first catch up with entries
    // added to the list since its last use.
    index_->sync(necessary_);

    // The entries the scan of the list would stop at, in list order.
    std::vector<std::size_t> positions;
    // Collecting candidates through the index avoids comparing the package with the whole list.
    // Being collected is not yet a clash; the loop below decides that.
    index_->collectPositions(package, positions);
    index_->collectNamePositions(package->getPooledName(), positions);
    for (const PackageList& related : {repository_->findConflictsOf(package), repository_->findConflictersOf(package)})
        for (Package* other : related) index_->collectPositions(other, positions);
    // Obsoleting a listed package (or being obsoleted by one) is a clash as well: both cannot
    // stay installed. Removers are left to their own rule.
    std::unordered_set<const Package*> obsoleteRelated;
    if (!package->isDummyRemover())
        for (const PackageList& related :
             {repository_->findObsoletedBy(package), repository_->findObsoletersOf(package)})
            for (Package* other : related)
                if (!other->isDummyRemover() && index_->contains(other)) {
                    obsoleteRelated.insert(other);
                    index_->collectPositions(other, positions);
                }
    // A remover clashes with the listed packages of the name it takes away.
    PooledString removedName;
    if (package->isDummyRemover()) {
        // A remover names what it takes away in its first obsoletes entry, so it must have at
        // least one.
        removedName = PooledString(package->getObsoletes().front()->getName());
        index_->collectNamePositions(removedName, positions);
    }
    // The first clash met usually ends the pass, so the order affects the outcome. Positions 7, 2,
    // 7 become 2, 7: list order, each entry judged once.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());

    for (std::size_t position : positions) {
        Package* entry = necessary_[position];
        if (entry == package) {
            LogLine(3) << *package << " is already in list, skip.";
            return false;
        }
        // An empty name means the package is not a remover. For a remover the listed entry is the
        // one that goes.
        if (!removedName.empty() && entry->getPooledName() == removedName) {
            LogLine(2) << *package << " - removes " << *entry << " which is already in necessaryList";
            appendBlackPackage(entry, std::make_shared<ReasonClash>(*entry, *package));
            continue;
        }
        if (entry->getPooledName() == package->getPooledName()) {
            // Of two versions the lower one goes. A new 1.0 against a listed 2.0 black-lists the
            // new package; a new 2.0 against a listed 1.0 black-lists the entry.
            if (entry->getVersion() == package->getVersion()) {
                // The same version for another architecture may stand beside the entry, and the
                // conflict tests below are skipped for the pair.
                if (entry->getPooledArch() != package->getPooledArch()) continue;
                LogLine(3) << *package << " skipped, same name-ver-arch is already in list.";
                return false;
            }
            auto clash = std::make_shared<ReasonClash>(*package, *entry);
            LogLine(2) << *package << " - there is another package '" << *entry << "'"
                       << " with same name in necessaryList";
            appendBlackPackage(package->getVersion() < entry->getVersion() ? package : entry, clash);
            continue;
        }
        // Either package may be the one that declares the conflict, so both directions are asked.
        if (repository_->conflictsWith(package, entry) || repository_->conflictsWith(entry, package)) {
            LogLine(2) << *package << " - conflicts with " << *entry << " which is already in necessaryList";
        } else if (obsoleteRelated.count(entry)) {
            LogLine(2) << *package << " - obsoletes or is obsoleted by " << *entry
                       << " which is already in necessaryList";
        } else {
            continue;
        }
        blackListClashOfConflict(entry, package);
    }
    LogLine(3) << *package << " added.";
    necessary_.push_back(package);
    // Reached only when no listed entry kept the package out. The index is synced straight away so
    // that lookups find the new entry.
    stateChanged();
    index_->sync(necessary_);
    return true;
}

// Acts on the answer of `selectBlackPackage`: 0 drops the listed entry, 1 drops the newcomer, and
// 2 means that neither could be preferred.
void PkgManager::blackListClashOfConflict(Package* entry, Package* package) {
    auto clash = std::make_shared<ReasonClash>(*entry, *package);
    try {
        switch (selectBlackPackage(entry, package)) {
            case 0:
                LogLine(2) << "appendNecessaryPackage(): add to black list " << *entry << " by selectBlackPackage().";
                appendBlackPackage(entry, clash);
                break;
            case 1:
                LogLine(2) << "appendNecessaryPackage(): add to black list " << *package << " by selectBlackPackage().";
                appendBlackPackage(package, clash);
                break;
            default:
                LogLine(1) << "Can't select which of conflicting packages add to blacklist: " << *entry << " or "
                           << *package << ": adding them both.";
                appendBlackPackage(entry, clash);
                appendBlackPackage(package, clash);
                break;
        }
    } catch (const error&) {
        LogLine(1) << "Unable to install both " << *entry << " and " << *package
                   << " because they conflict with each other.";
        throw;
    }
}

// --- The black list --------------------------------------------------------------------------------

void PkgManager::addBlackPackage(Package* package, const ReasonPtr& reason) {
    // Records this one package, without its twins or the packages that need it;
    // `appendBlackPackage` adds those. It returns normally for an unrequested package and raises
    // an error for a requested one, unless a newer version takes its place.
    FunctionTracer trace("addBlackPackage ", *package);
    if (isBlackListed(package, false)) {
        LogLine(3) << "already in blacklisted, skip";
        return;
    }
    // The entry is made before the request is judged, so it is in the black list while the problem
    // is explained.
    blackList_.emplace(package, reason);
    stateChanged();
    LogLine(3) << "addBlackPackage: " << package->getFileName() << " (" << package->creationNumber() << ")";
    if (!isRequested(package)) return;

    LogLine(1) << "The requested package \"" << package->getName() << "\" could not be installed: " << reason->text();
    const auto* clash = dynamic_cast<const ReasonClash*>(reason.get());
    // A clash needs two different packages; a reason naming the same object twice is an internal
    // error.
    if (clash && &clash->getOther() == &clash->getPackage()) throw internalError("common\\PkgManager", 2836);
    // A requested foo 1.0 that loses to foo 2.0 may go, since the newer one stands in for it.
    // Losing to an older version, or to a package of another name, fails the request.
    if (clash && clash->getOther().getPooledName() == package->getPooledName() &&
        clash->getOther().getVersion() > package->getVersion()) {
        LogLine(1) << "Allow to replace build package" << *package << "\n  with newer package " << clash->getOther();
        return;
    }
    LogLine(2) << "    ---- start dependency problems explanation -----";
    ConstPackageSet visited;
    explainProblem(package, visited);
    LogLine(2) << "    ---- end dependency problems explanation -----";
    // If a package of the required name carries an install message, this call raises that message
    // and the general error below is not reached.
    if (const auto* unresolved = dynamic_cast<const ReasonUnresolved*>(reason.get()))
        installMessageCheckByName(*unresolved->getDependency());
    throw error(kErrorDependencies, 1, 1, 3) << (messageFormat("err_deps_resolve_build") % package->toString());
}

void PkgManager::appendBlackPackage(Package* package, const ReasonPtr& reason) {
    // Black-lists the package, its twins and, step by step, the packages left with a requirement
    // nothing else can meet, then throws `unhappy`. If lib 1.0 goes and is the sole resolver of a
    // requirement of app, app goes too; with a usable lib 2.0 among the resolvers, app stays. It
    // returns only when the package was black already.
    FunctionTracer trace("appendBlackPackage ", *package);
    if (isBlackListed(package, true)) {
        LogLine(3) << " DEBUG: something wrong happened. " << *package << " is already in black list!";
        return;
    }
    BlackList newBlacks;
    blackSamePackages(newBlacks, package, reason);
    for (const auto& [twin, twinReason] : newBlacks)
        if (twin != package) LogLine(2) << "Black list package " << *twin << " too (same name,ver,arch)";

    while (!newBlacks.empty()) {
        // The pair is copied out, because the map entry is erased while both values are still
        // needed.
        auto [black, blackReason] = *newBlacks.begin();
        LogLine(2) << "Migrating " << *black << " to blacklist ";
        // The package has to be on the black list before its dependants are examined, since the
        // resolver test below asks for that. For a requested package this call can raise the final
        // error and end the loop.
        addBlackPackage(black, blackReason);
        newBlacks.erase(newBlacks.begin());
        for (Package* dependant : repository_->findRequirersOf(black)) {
            for (const DependencyPtr& entry : dependant->getRequires()) {
                // Requirements this package could not satisfy lose nothing by its going.
                if (!entry->isSatisfiedByPackage(*black)) continue;
                // Another resolver helps only if its owner is neither black nor a twin of the lost
                // package. Twins are tested separately because they may still be waiting in
                // `newBlacks` and not be on the black list yet.
                bool usable = std::any_of(entry->getResolvers().begin(), entry->getResolvers().end(),
                                          [&, black = black](const DependencyPtr& resolver) {
                                              Package* owner = &resolver->getOwner();
                                              return !isBlackListed(owner, true) && !isTwin(owner, black);
                                          });
                if (usable || isBlackListed(dependant, true)) continue;
                // Queued here, the dependant goes through the same steps in a later round, which
                // is how the loss spreads along a chain of requirements.
                newBlacks.emplace(dependant, std::make_shared<ReasonUnresolved>(entry));
                LogLine(2) << "Add package " << *dependant << " to black list"
                           << " because its dependency '" << *entry << "' resolved only by black-listed package "
                           << *black << ".";
            }
        }
    }
    // The necessary list may hold packages that are black by now, so the pass cannot continue; the
    // driver has to rebuild it from the start.
    LogLine(2) << "appendBlackPackage: throw unhappy exception";
    logNecessaryList(3);
    throw unhappy();
}

// Collects the package and those twins the reason applies to as well. For an unresolved
// requirement a twin is taken only if it has an equal one, since without it the twin may still be
// usable. For a clash the twins are taken along with the package.
void PkgManager::blackSamePackages(BlackList& blacks, Package* package, const ReasonPtr& reason) {
    FunctionTracer trace("blackSamePackages for ", *package);
    blacks.emplace(package, reason);
    std::vector<Package*> named(repository_->findByName(package->getPooledName()).begin(),
                                repository_->findByName(package->getPooledName()).end());
    for (Package* twin : named) {
        if (twin == package || !isTwin(twin, package)) continue;
        if (blacks.count(twin)) {
            LogLine(3) << "it is already in newBlacks list, skipping.";
            continue;
        }
        if (isBlackListed(twin, true)) {
            LogLine(3) << "it is already in blackList, skipping.";
            continue;
        }
        ReasonPtr twinReason;
        if (const auto* unresolved = dynamic_cast<const ReasonUnresolved*>(reason.get())) {
            for (const DependencyPtr& entry : twin->getRequires()) {
                if (!entry->equals(unresolved->getDependency())) continue;
                // The reason refers to the twin's own requirement, so a later explanation speaks
                // of the twin and not of the first package.
                twinReason = std::make_shared<ReasonUnresolved>(entry);
                break;
            }
            if (!twinReason) {
                LogLine(3) << "Debug: package " << *twin << " not black listed!";
                continue;
            }
        } else if (const auto* clash = dynamic_cast<const ReasonClash*>(reason.get())) {
            twinReason = std::make_shared<ReasonClash>(*twin, clash->getOther());
        } else {
            LogLine(3) << "DEBUG: reason is undefined type";
            continue;
        }
        blacks.emplace(twin, twinReason);
        LogLine(3) << "DEBUG: blackSamePackages " << *twin << " because \"" << twinReason->text() << "\"";
    }
}

// Does not return. Normally the owner of the requirement is black-listed and `unhappy` starts
// another pass. An owner of the dummy type cannot be dropped that way, and one that is already
// black gives nothing new to try, so both end in an error.
void PkgManager::blackListMasterAndThrowUnhappy(const DependencyPtr& dependency) {
    FunctionTracer trace("PkgManager::blackListMasterAndThrowUnhappy");
    Package* master = &dependency->getOwner();
    LogLine(2) << "selectBestResolvers(): Can't find solution for '" << *dependency << "' of " << *master << ".";
    if (master->getType() != Package::kTypeDummy) {
        LogLine(2) << "Add " << *master << " to black list";
        try {
            appendBlackPackage(master, std::make_shared<ReasonUnresolved>(dependency));
        } catch (const error&) {
            LogLine(1) << "Solution for dependency '" << *dependency << "' is not available.";
            throw;
        }
    }
    // An install message of a package with the wanted name takes the place of the general text
    // below.
    installMessageCheckByName(*dependency);
    throw error(kErrorDependencies, 1, 1, 2)
        << ("Can't find solution for '" + printedDependency(*dependency) + "' of " + master->toString() + ".");
}

// Stops at the first package of that name that has a message, because the check raises it. When
// none has one, it returns and the caller reports its own error.
void PkgManager::installMessageCheckByName(const Dependency& dependency) {
    std::span<Package* const> named = repository_->findByName(dependencyName(dependency));
    PackageList packages(named.begin(), named.end());
    for (Package* package : packages) installMessageCheck(package);
}

// Raises the package's own message as an error. Packages that are not a `WinPackage`, or that have
// no info element or no message, pass without effect.
void PkgManager::installMessageCheck(Package* package) {
    auto* windows = dynamic_cast<WinPackage*>(package);
    if (!windows || !windows->hasInfoElement()) return;
    const TiXmlElement* message = windows->getInfoElement().FirstChildElement("install-message");
    if (!message) return;
    LogLine(3) << "install message: " << message->Value() << " (row " << message->Row() << ", column "
               << message->Column() << ")";
    // TinyXML gives null when the element does not begin with text; the error then carries an
    // empty message.
    const char* text = message->GetText();
    throw error() << (text ? text : "");
}

// --- Which of two conflicting packages goes ---------------------------------------------------------

int PkgManager::selectBlackPackage(Package* entry, Package* package) {
    // Answers 0 when the listed entry should go, 1 when the new package should go, and 2 when
    // neither can be preferred. A requested package wins over an unrequested one without a trial.
    // Otherwise the tests run in this order: which trial succeeds, fewer removals, fewer new
    // packages, and last the creation number.
    bool entryRequested = isRequested(entry);
    bool packageRequested = isRequested(package);
    if (entryRequested && packageRequested) {
        LogLine(1) << "selectBlackPackage: both packages is requested to be installed";
        return 2;
    }
    if (entryRequested || packageRequested) {
        LogLine(3) << "  selectBlackPackage: package " << *(entryRequested ? entry : package)
                   << " is requested to install";
        return entryRequested ? 1 : 0;
    }
    LogLine(3) << "selectBlackPackage: " << *entry << " or " << *package << ": select with pre-resolving";
    // Each is filled only when its trial succeeds, so the figures are compared only after both
    // trials have.
    ResolverStatistics keepEntry;
    ResolverStatistics keepPackage;
    bool entryStays = runBlackChoiceTrial(entry, package, "fake1", keepEntry);
    bool packageStays = runBlackChoiceTrial(package, entry, "fake2", keepPackage);

    // Just one choice can be resolved, so the package whose trial failed is the one to go.
    if (entryStays != packageStays) {
        LogLine(3) << "  selectBlackPackage: resolving with " << *(entryStays ? package : entry) << " ends with error.";
        return entryStays ? 1 : 0;
    }
    if (!entryStays) {
        LogLine(2) << "selectBlackPackage: both branch of resolving ends with error";
        return 2;
    }
    // Fewer removals win: 1 with the entry kept against 3 with the package kept answers 1, so the
    // package goes.
    if (keepEntry.totalRemovals != keepPackage.totalRemovals) {
        bool entryBetter = keepEntry.totalRemovals < keepPackage.totalRemovals;
        LogLine(3) << "  selectBlackPackage: with " << *(entryBetter ? entry : package) << " less packages to remove.";
        return entryBetter ? 1 : 0;
    }
    // With equal removals the smaller installation wins: 4 new packages with the entry kept
    // against 2 with the package kept answers 0, so the entry goes.
    if (keepEntry.totalNew != keepPackage.totalNew) {
        bool entryMore = keepEntry.totalNew > keepPackage.totalNew;
        LogLine(3) << "  selectBlackPackage: with " << *(entryMore ? entry : package) << " great packages to install.";
        return entryMore ? 0 : 1;
    }
    // The one with the lower creation number goes: package 12 against entry 20 answers 1, package
    // 20 against entry 12 answers 0.
    LogLine(3) << "  selectBlackPackage: compare by index.";
    // By creation number, never by address: the same problem must give the same answer every run.
    return package->creationNumber() < entry->creationNumber() ? 1 : 0;
}

bool PkgManager::runBlackChoiceTrial(Package* keep, Package* remove, const char* label, ResolverStatistics& result) {
    // Resolves the start list as if `remove` were not available and tells whether that works. The
    // trial has its own copy of the repository and of the list, so this manager's list and black
    // list stay as they are. On failure `result` is not filled.
    ++counters_->blackChoiceTrials;
    PackageList list = startPackages();
    PkgManager trial(repository_->copy(), list, ResolverOptions{upgradeSystemPackages_, forceRemovePackagesTree_},
                     *this, nullptr);
    NestingDepth depth;
    try {
        // `addBlackPackage` is used because `appendBlackPackage` would finish by throwing
        // `unhappy`, and no pass is running yet to catch it.
        trial.addBlackPackage(remove, std::make_shared<ReasonClash>(*remove, *keep));
        trial.findNecessaryPackages(false);
        trial.calcStatistics(result);
        return true;
    } catch (const error& failure) {
        // Only a dependency error answers the question this trial asks; other errors would make
        // its result meaningless, so they pass out.
        if (!isDependencyFailure(failure)) throw;
        LogLine(3) << "Resolving " << label << " ends with error: " << failure.text();
        return false;
    }
}
