// `PkgManager`: the package-level dependency resolver. It extends a list of start packages, in
// place, into the necessary list: every package to install so that each requirement of each
// listed package is met, plus dummy removers for installed packages that must go. Packages that
// cannot be used go to the black list with a `Reason`; black-listing in the middle of a pass
// restarts the resolution from the start packages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/dependency.h"
#include "common/package.h"
#include "common/resolver_reason.h"

class NecessaryIndex;
class error;
class Repository;
class ResolverRepository;

// The options the resolver reads; the caller fills them from its option record.
struct ResolverOptions {
    // "upgrade-system-packages": newer versions beat installed ones in cmpPriority.
    bool upgradeSystemPackages = false;
    // "force-remove-packages-tree": installed packages may be removed through dummy removers.
    bool forceRemovePackagesTree = false;
};

// True for the failures that end a trial resolution's branch instead of the whole resolution:
// errors of class 5 and the code-less dependency messages.
bool isDependencyFailure(const error& failure);

// What a resolution did, counted over its trial resolutions too (figures for the benchmark).
struct ResolverCounters {
    std::uint64_t passes = 0;
    std::uint64_t restarts = 0;
    std::uint64_t contests = 0;
    std::uint64_t blackChoiceTrials = 0;  // trial resolutions choosing which conflicting package goes
    std::uint64_t gravityTrials = 0;      // trial resolutions of the level-4 comparison
    std::uint64_t repositoryCopies = 0;
    int deepestTrial = 0;
};

class PkgManager {
public:
    // Thrown when a package was black-listed in the middle of a pass; caught by the driver.
    class unhappy {};

    using BlackList = PackageMap<ReasonPtr>;

    // Takes a copy of `necessary` (the start packages) as the start copy; level 1, os arch empty.
    // `repository` and `necessary` must outlive the resolver; `necessary` is extended in place.
    PkgManager(Repository& repository, PackageList& necessary, const ResolverOptions& options);
    ~PkgManager();

    PkgManager(const PkgManager&) = delete;
    PkgManager& operator=(const PkgManager&) = delete;

    // --- Configuration ---

    // Appends to the requested list.
    void addStartPackages(const PackageList& packages);
    void setOsArch(const std::string& osArch) { osArch_ = osArch; }
    const std::string& getOsArch() const { return osArch_; }
    // Below 5 undecided requirements are deferred; at 5 or above their owner is black-listed.
    void setLevel(int level) { level_ = level; }
    int getLevel() const { return level_; }

    // --- Resolution ---

    // Black-lists every package with a requirement nothing resolves. Raises
    // "err_deps_resolve_build" when a requested package is among them.
    void blackListUnresolved();
    // Extends the necessary list until every requirement is met, restarting after each
    // black-listing, at most the pass limit times. Predictive: pass 0 resolves only the last
    // start package. Raises error (3,0,0,2) for an empty list, (5,1,1,3) "err_bad_deps" when
    // every pass restarted, "err_deps_nochance" when the predictive package was black-listed,
    // and the errors of the steps. On failure the list holds what the failed pass left.
    void findNecessaryPackages(bool predictive);
    // The number of passes findNecessaryPackages allows: the repository's package count, at
    // least 3.
    std::size_t passLimit() const;
    // Resolves one package's requirements and consequences, appending what it needs. Raises
    // `unhappy` after a black-listing and the errors of the steps.
    void findRequiredFor(Package* package);
    // Resolves at most one deferred requirement: the first, in list order, decided at the
    // lowest level. At level 5 an undecided one black-lists its owner (`unhappy`).
    void resolveDefferedDependencies();
    // Forgets every resolved requirement (for callers that restart findRequiredFor themselves).
    void clearResolved();

    // --- Results ---

    // Zeroes `statistics` and counts the necessary list.
    void calcStatistics(ResolverStatistics& statistics) const;
    // The dependency report of the collected problems (logged too); at most three problems in
    // the text, then a pointer to the log file.
    std::string reportProblems() const;

    // --- State ---

    // True for a package of the requested list or of the start copy.
    bool isRequested(const Package* package) const;
    // True for a black-listed package or one of type 'z'; logs at level 3 unless `quiet`.
    bool isBlackListed(const Package* package, bool quiet) const;
    // The packages black-listed by this resolver (a trial's own additions only: it reads its
    // parent's list through the parent).
    const BlackList& getBlackList() const { return blackList_; }
    const std::vector<std::string>& getProblems() const { return problems_; }
    const DependencyList& getDeferred() const { return deferred_; }
    const PackageList& getNecessary() const { return necessary_; }
    const ResolverCounters& getCounters() const { return *counters_; }

    // --- Admission and the black list ---

    // Appends `package` unless it (or the same name, version and arch) is listed; a listed
    // other version or a conflicting entry black-lists one side (`unhappy`). True when added.
    bool appendNecessaryPackage(Package* package);
    // Black-lists `package` with `reason` without restarting; a requested package is explained
    // and raises "err_deps_resolve_build" (unless a newer package of its name replaces it).
    void addBlackPackage(Package* package, const ReasonPtr& reason);
    // Black-lists `package`, its twins and every package left without a usable provider, then
    // throws `unhappy`. Returns normally when `package` was black-listed already.
    void appendBlackPackage(Package* package, const ReasonPtr& reason);
    // Puts `package` with `reason`, and each twin (same name, version and arch) not yet
    // black-listed with a reason of the same kind, into `blacks`.
    void blackSamePackages(BlackList& blacks, Package* package, const ReasonPtr& reason);
    // Black-lists the owner of `dependency` (`unhappy`); for a dummy or already black-listed
    // owner raises (5,1,1,2) "Can't find solution for ...", or an install message.
    [[noreturn]] void blackListMasterAndThrowUnhappy(const DependencyPtr& dependency);
    // Which of two conflicting packages goes: 0 the listed `entry`, 1 the new `package`, 2 both.
    int selectBlackPackage(Package* entry, Package* package);

    // --- Choosing among providers ---

    // Decides which providers of `requirement` join the necessary list. True when settled
    // (now, before, or an rpmlib requirement); false when it must wait for a higher level.
    bool selectBestResolvers(const DependencyPtr& requirement, int level, bool skipResolvedCheck);
    // Same-named candidates: > 0 keeps `best`, < 0 rejects it, 0 equal.
    int cmpPriority(Package* best, Package* test);
    // Differently named candidates at `level` (1 to 5): > 0 keeps `best`, < 0 rejects it, 0 tie.
    int smartGravity(const DependencyPtr& requirement, Package* best, Package* test, int level);
    // Architecture priority: > 0 when `best` suits the machine better. Raises (3,1,1,3) when
    // the os arch is not set and the texts differ.
    int archPriority(const Package* best, const Package* test) const;

    // --- Reasons ---

    // Appends the explanation of a black-listed `package` to the problems, walking the packages
    // that could have helped once each.
    void explainProblem(Package* package, ConstPackageSet& visited);

    // --- Consequences for installed packages ---

    // The newest non-black-listed package of `package`'s name when newer than it; null otherwise.
    Package* findNewerNonBlackPackage(Package* package);
    // The mode solutions: true when the consequence is cured (possibly by deferring).
    bool archModeSolution(const DependencyPtr& requirement, Package* newPackage);
    bool upgradeModeSolution(Package* package);
    bool obsoleteModeSolution(Package* hurt);
    bool replaceModeSolution(const DependencyPtr& requirement, Package* oldPackage, Package* newPackage);
    // Adds a remover for `hurt` (nothing for a requested package or one whose name a requested
    // package has). Raises (5,1,1,2)
    // "err_deps_badpkg" without "force-remove-packages-tree".
    void removeModeSolution(Package* hurt);

    // The process-wide warning sets of the consequence searches are emptied. Part of
    // resetProcessState; a benchmark calls it alone between two resolutions.
    static void resetWarnings();

private:
    // A trial resolver over a repository copy. With `base` (the parent's index, covering all of
    // `necessary` but its last entry) the requested packages are `necessary` read through `base`.
    PkgManager(std::unique_ptr<ResolverRepository> repository, PackageList& necessary, const ResolverOptions& options,
               const PkgManager& parent, const NecessaryIndex* base);
    std::unique_ptr<NecessaryIndex> makeIndex(const NecessaryIndex* base) const;

    void deferDependency(const DependencyPtr& dependency);
    bool isResolved(const DependencyPtr& dependency) const;
    void markResolved(const DependencyPtr& dependency);
    void restartFromStart(Package* predictive);
    // The start packages: the start copy, or the first `startSize_` entries of a shared list.
    PackageList startPackages() const;
    void logNecessaryList(int level) const;
    void installMessageCheck(Package* package);
    void installMessageCheckByName(const Dependency& dependency);
    void checkAgainstEntries(Package* package, bool& alreadyListed);
    void blackListClashOfConflict(Package* entry, Package* package);
    bool runBlackChoiceTrial(Package* keep, Package* remove, const char* label, ResolverStatistics& result);
    int trialComparison(Package* best, Package* test);
    bool runGravityTrial(Package* candidate, ResolverStatistics& result);
    bool runGravityTrialOnce(Package* candidate, ResolverStatistics& result);
    // Marks a change of the necessary list or the black list: remembered trial outcomes expire.
    void stateChanged() { ++stateEpoch_; }
    bool isTwin(const Package* a, const Package* b) const;
    // The reason `package` is black-listed for, here or in a parent's list; null when it is not.
    const ReasonPtr* blackReasonOf(const Package* package) const;
    // True when a requested package has the name `name`.
    bool requestsName(PooledString name) const;

    // Provider choice helpers.
    int sourceKindPriority(const Package* best, const Package* test) const;
    bool isScheduledForRemoval(const Package* package) const;
    bool isLeaving(const Package* package) const;
    bool conflictsWithSystemOrNecessary(Package* package);
    int missingRequirements(const Package* package) const;
    int contestCandidates(const DependencyPtr& requirement, int level, std::vector<Package*>& winners, int& usable);

    // The consequence searches, in the order findRequiredFor runs them.
    void findHardwiredDependencies(Package* package);
    void hardwiredCheck(Package* newPackage, Package* oldPackage, Package* dependant);
    bool isSuitableUpgrade(Package* upgrade, Package* newPackage) const;
    void findObsoletesDependencies(Package* package);
    void fixObsoletedRequirement(Package* newPackage, Package* obsoleted, Package* dependant,
                                 const DependencyPtr& requirement);
    void findConflictsDependencies(Package* package);
    void findReverseConflicts(Package* package);
    bool cureConflict(Package* newPackage, Package* installed);
    void findOtherArchitectures(Package* package);
    bool addArtificialRequirement(const DependencyPtr& requirement);
    // True for a package a solution may offer: not black-listed, its name not being removed.
    bool canCure(const Package* package);

    std::unique_ptr<ResolverRepository> repository_;
    PackageList& necessary_;
    bool upgradeSystemPackages_;
    bool forceRemovePackagesTree_;
    int level_ = 1;
    PackageList startCopy_;
    // A level-4 trial extends its parent's list in place (the parent cuts it back afterwards), so
    // its start packages are the first `startSize_` entries of that list instead of a copy.
    bool sharesParentList_ = false;
    std::size_t startSize_ = 0;
    PackageList requested_;
    std::string osArch_;
    DependencyList deferred_;
    std::unordered_set<std::string> resolved_;
    BlackList blackList_;
    // A trial's parent, whose black list stays unchanged while the trial runs: read, not copied.
    const PkgManager* blackBase_ = nullptr;
    std::vector<std::string> problems_;

    std::unique_ptr<NecessaryIndex> index_;
    std::unordered_set<const Package*> requestedSet_;
    std::unordered_set<const char*> requestedNames_;
    const NecessaryIndex* requestedBase_ = nullptr;
    std::shared_ptr<ResolverCounters> counters_;
    int trialDepth_ = 0;
    bool inPass_ = false;

    // Outcomes of the level-4 trials: a trial depends only on the necessary list, the black list
    // and its candidate, so while neither list changes the same candidate gives the same outcome.
    struct TrialOutcome {
        bool succeeded = false;
        ResolverStatistics statistics;
    };
    std::unordered_map<const Package*, TrialOutcome> trialOutcomes_;
    std::uint64_t stateEpoch_ = 0;
    // Per-candidate checks of the running contest, kept to reuse their storage.
    std::vector<char> contestPlain_;
    std::vector<char> contestResolvable_;
    std::uint64_t outcomesEpoch_ = 0;
    std::size_t outcomesListSize_ = 0;
};
