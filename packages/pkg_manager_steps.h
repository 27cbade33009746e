// `PkgManagerSteps`: the resolution behind `PkgManager` (pkg_manager.h), step by step: the
// passes, the admission of packages to the necessary list, the black list, the choice among the
// providers of a requirement, the consequences for installed packages and the explanations. A
// trial resolution is another `PkgManagerSteps` reading its parent's lists. Only the resolver's
// own files and its tests include this header.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "packages/address_table.h"
#include "packages/black_entries.h"
#include "packages/black_list_digest.h"
#include "packages/block_shared_list.h"
#include "packages/borrowed_list.h"
#include "packages/dependency.h"
#include "packages/necessary_index.h"
#include "packages/noted_questions.h"
#include "packages/package.h"
#include "packages/pass_record.h"
#include "packages/provider_choice.h"
#include "packages/resolver_reason.h"
#include "packages/resolver_records.h"
#include "system/error.h"

class Repository;
class ResolverRepository;

// True for the failures that end a trial resolution's branch instead of the whole resolution:
// errors of class 5 and the code-less dependency messages.
bool isDependencyFailure(const error& failure);

// Which of two conflicting packages goes to the black list.
enum class ClashLoser { entry, package, both };

// Runs `step`; when it raises an error, writes `line` first and raises the error again; when it
// ends with a failure noted in `*noted` instead of raised, writes `line`. While no output takes
// the line no handler is set up: a failed trial then unwinds to its caller in one go instead of
// being caught and raised again at each frame. Either way the same is computed.
template <typename Step, typename Line>
void noteFailure(Step&& step, Line&& line, const std::unique_ptr<error>* noted = nullptr) {
    if (!resolverLogReaches(1)) return step();
    try {
        step();
    } catch (const error&) {
        line();
        throw;
    }
    if (noted && *noted) line();
}

class PkgManagerSteps {
public:
    using BlackList = PackageMap<ReasonPtr>;

    // As PkgManager's constructor.
    PkgManagerSteps(Repository& repository, PackageList& necessary, const ResolverOptions& options);
    ~PkgManagerSteps();

    PkgManagerSteps(const PkgManagerSteps&) = delete;
    PkgManagerSteps& operator=(const PkgManagerSteps&) = delete;

    // --- Configuration (as PkgManager's) ---

    void addStartPackages(const PackageList& packages);
    void setOsArch(const std::string& osArch) {
        osArch_ = osArch;
        stateChanged();
    }
    const std::string& getOsArch() const { return osArch_; }
    void setLevel(int level) { level_ = level; }
    int getLevel() const { return level_; }

    // --- Passes ---

    // As PkgManager's.
    void blackListUnresolved();
    void findNecessaryPackages(bool predictive);
    // The number of passes findNecessaryPackages allows: the repository's package count, at
    // least 3.
    std::size_t passLimit() const;
    // Logs, at the end of a whole resolution, that the trial limit (trialLimit_) cut its trials
    // short.
    void logTrialLimitReached() const;
    // Resolves one package's requirements and consequences, appending what it needs. Raises
    // `ResolverUnhappy` after a black-listing and the errors of the steps.
    void findRequiredFor(Package* package);
    // Resolves at most one deferred requirement: the first, in list order, decided at the
    // lowest level. At level 5 an undecided one black-lists its owner (`ResolverUnhappy`).
    void resolveDefferedDependencies();
    // Empties the necessary list and forgets the requirements settled and put off so far (for
    // callers that restart findRequiredFor themselves); the black list stays.
    void clearResolved();

    // --- Results (as PkgManager's) ---

    void calcStatistics(ResolverStatistics& statistics) const;
    std::string reportProblems() const;

    // --- State ---

    // True for a package of the requested list or of the start copy.
    bool isRequested(const Package* package) const;
    // True for a black-listed package or one of type 'z'; logs at level 3 unless `quiet`.
    bool isBlackListed(const Package* package, bool quiet) const;
    // The packages black-listed by this resolver (a trial's own additions only: it reads its
    // parent's list through the parent).
    const BlackList& getBlackList() const {
        if (!blackListMap_) blackListMap_ = std::make_unique<BlackList>();
        return blackList_->asMap(*blackListMap_);
    }
    const std::vector<std::string>& getProblems() const { return problems_; }
    const DependencyList& getDeferred() const { return deferred_; }
    const PackageList& getNecessary() const { return necessary_; }
    const ResolverCounters& getCounters() const { return *counters_; }

    // --- Admission and the black list ---

    // Appends `package` unless it (or the same name, version and arch) is listed; a listed
    // other version or a conflicting entry black-lists one side (`ResolverUnhappy`). True when
    // added.
    bool appendNecessaryPackage(Package* package);
    // Black-lists `package` with `reason` without restarting; a requested package is explained
    // and raises "err_deps_resolve_build" (unless a newer package of its name replaces it).
    void addBlackPackage(Package* package, const ReasonPtr& reason);
    // Black-lists `package`, its twins and every package left without a usable provider, then
    // throws `ResolverUnhappy`. Returns normally when `package` was black-listed already.
    void appendBlackPackage(Package* package, const ReasonPtr& reason);
    // Puts `package` with `reason`, and each twin (same name, version and arch) not yet
    // black-listed with a reason of the same kind, into `blacks`.
    void blackSamePackages(BlackList& blacks, Package* package, const ReasonPtr& reason);
    // Black-lists the owner of `dependency` (`ResolverUnhappy`); for a dummy or already
    // black-listed owner raises (5,1,1,2) "Can't find solution for ...", or an install message.
    // Returns only with a trial's failure noted instead of raised (failure_).
    void blackListMasterAndThrowUnhappy(const DependencyPtr& dependency);
    // Which of two conflicting packages goes: the listed `entry`, the new `package`, or both.
    ClashLoser selectBlackPackage(Package* entry, Package* package);

    // --- Choosing among providers ---

    // Decides which providers of `requirement` join the necessary list. True when settled
    // (now, before, or an rpmlib requirement); false when it must wait for a higher level.
    bool selectBestResolvers(const DependencyPtr& requirement, int level, bool skipResolvedCheck);
    // Same-named candidates: `best`, `test`, or neither when they are equal.
    Preferred cmpPriority(Package* best, Package* test);
    // Differently named candidates at `level` (1 to 5): `best`, `test`, or neither on a tie.
    Preferred smartGravity(const DependencyPtr& requirement, Package* best, Package* test, int level);
    // The candidate whose architecture suits the machine better. Raises (3,1,1,3) when the os
    // arch is not set and the texts differ.
    Preferred archPriority(const Package* best, const Package* test) const;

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
    // Adds a remover for `hurt`, which `cause` entering the list harms (nothing for a requested
    // package or one whose name a requested package has). Without "force-remove-packages-tree":
    // black-lists `cause` when it is not requested (`ResolverUnhappy`), else raises (5,1,1,2)
    // "err_deps_badpkg".
    void removeModeSolution(Package* hurt, Package* cause);

    // Test hook: whether a black-choice trial is answered by an earlier trial of the same choice
    // (on by default; the answers are the same either way).
    static void reuseBlackChoiceOutcomes(bool enabled);
    // Test hook: whether a pass restarting after a black choice takes over the winning trial's
    // final pass (on by default; the answers are the same either way).
    static void takeOverTrialPasses(bool enabled);
    // Test hook: whether a restart after a black choice that leaves the resolution where the
    // winning trial started takes that trial's end (on by default; the answers are the same
    // either way).
    static void takeOverTrialEnds(bool enabled);
    // Test hook: whether a pass is recorded, so that a trial or a restart takes over its steps
    // (on by default; the answers are the same either way).
    static void recordPasses(bool enabled);
    // Test hook: whether a contest noted undecided, or a trial's outcome, is answered again while
    // nothing it asked about arrived (on by default; the answers are the same either way).
    static void reuseContestNotes(bool enabled);
    // Test hook: whether a level-4 trial is answered by an earlier trial of the same candidate,
    // run by any resolver of the resolution before a restart or in another trial, whose questions
    // the list and the black list answer the same now (on by default; the answers are the same
    // either way).
    static void reuseTrialOutcomesAcrossStates(bool enabled);
    // Test hook: whether the contest notes and trial outcomes of a pass outlive the steps it
    // takes over from the pass it follows (on by default; the answers are the same either way).
    static void keepNotesOverTakenSteps(bool enabled);
    // Test hook: whether a pass resuming after a restart, with no kept trial pass to take over,
    // follows the pass that ended, taking over its steps where they asked about no package
    // black-listed since (on by default; the answers are the same either way).
    static void followEndedPasses(bool enabled);
    // Test hook: whether a trial's pass that stops following the pass it branched from takes
    // over the steps of a pass another trial kept that stood where it stands, up to its first
    // question about a package whose black-list state differs, and whether a trial keeps for
    // that the pass it ends by taking a nested trial's end (on by default; the answers are the
    // same either way).
    static void joinKeptTrialPasses(bool enabled);
    // Test hook: whether a black choice answered by the outcome of an earlier trial of it leaves
    // that trial's end for the restart after the choice to take, as a trial run there would (on
    // by default; the answers are the same either way).
    static void keepTrialEndsWithOutcomes(bool enabled);
    // Test hook: whether a contest of levels 2 to 4 is answered, without being run, by a contest
    // of the same requirement and level run in any resolver of the resolution, before a restart
    // or in another trial, whose questions the list and the black list answer the same now, and
    // whose trials' outcomes are known the same without running them (on by default; the answers
    // are the same either way).
    static void reuseKeptContests(bool enabled);
    // Test hook: whether a trial that has read the whole list (it restarted) notes no more of
    // the packages and names it asks the list about (on by default; the answers are the same
    // either way).
    static void skipQuestionsOfWholeList(bool enabled);
    // Test hook: whether a level-4 trial outcome filed for the running state is checked against
    // the entries appended since by its questions when asked again, instead of being watched by
    // the index meanwhile (on by default; the answers are the same either way).
    static void checkOutcomesWhenAsked(bool enabled);
    // Test hook: the trial limit of the resolutions constructed next, instead of the one their
    // repository sets (0: as the repository sets it).
    static void limitTrials(std::size_t limit);

    // The process-wide warning sets of the consequence searches are emptied. Part of
    // resetProcessState (system/process_state.h); a test or a benchmark calls it alone between two
    // resolutions.
    static void resetWarnings();

private:
    // The switches of the two hooks above.
    static bool recordingPasses;
    static bool reusingContestNotes;

    // What the contest of one requirement found on one level.
    struct Contest {
        std::vector<Package*> winners;
        int usable = 0;     // candidates neither black-listed, leaving nor unresolvable
        bool tied = false;  // differently named candidates are equal on this level
    };
    // How one candidate fares against all the others of a contest.
    enum class Standing { wins, rejected, tied };

    // A trial resolver over a repository copy. With `base` (the parent's index, covering all of
    // `necessary` but its last entry) the requested packages are `necessary` read through `base`.
    // Without `base`, `start` holds what `necessary` starts with: the trial's start packages, shared
    // with its parent rather than copied.
    PkgManagerSteps(std::unique_ptr<ResolverRepository> repository, PackageList& necessary,
                    const ResolverOptions& options, const PkgManagerSteps& parent, const NecessaryIndex* base,
                    std::shared_ptr<const PackageList> start = nullptr);
    std::unique_ptr<NecessaryIndex> makeIndex(const NecessaryIndex* base) const;
    ResolverOptions options() const { return ResolverOptions{upgradeSystemPackages_, forceRemovePackagesTree_}; }

    // Passes. findNecessaryPackages is the loop of the passes; these make the rest out of line:
    // the start (answers the pass limit), a pass's start (answers the position it begins at,
    // noting the predictive package at pass 0), the restart after a pass that ended unhappy (true
    // when it took a trial's end: the resolution is over) and the end.
    [[gnu::noinline]] std::size_t startResolution();
    [[gnu::noinline]] std::size_t startPass(std::size_t pass, bool predictive, std::optional<std::size_t> resumeAt,
                                            Package*& predictivePackage);
    [[gnu::noinline]] bool restartAfterPass(std::size_t pass, std::size_t limit, Package* predictivePackage,
                                            std::optional<std::size_t>& resumeAt);
    [[gnu::noinline]] void endResolution(bool finished);
    void deferDependency(const DependencyPtr& dependency);
    // True when the requirement numbered `key` (ResolvedKeys) is settled.
    bool isResolved(const DependencyPtr& dependency, std::size_t key) const;
    // isResolved without its debug line.
    bool resolvedKeySet(std::size_t key) const { return key < resolved_.size() && resolved_[key]; }
    void markResolved(const DependencyPtr& dependency);
    void restartFromStart(Package* predictive);
    // The work loop of one pass from `position` (at `part_` of its package); false when it ended
    // with `ResolverUnhappy`.
    bool runPass(std::size_t position);
    // findRequiredFor's part `part` of `package` without its lines: requirement `part`, or the
    // searches after the last. True when the package is done.
    bool findRequiredPart(Package* package, std::size_t part);
    // Settles requirement `i` of `package`, deferring it when undecided.
    void settleRequirement(Package* package, std::size_t i);
    // The searches of the consequences of `package` for installed packages.
    void runSearches(Package* package);
    // Starts the record of a pass that begins at `position` when one may be kept; a trial's first
    // pass takes over its parent's state up to the parent's first question about the package
    // removed. Answers the position the pass begins at.
    std::size_t beginPass(std::size_t position, bool recordable);
    // After a restart: takes the state of the ended pass at the last step that asked about none
    // of the packages black-listed since, or of a finished trial's pass where that reaches
    // further, and answers the position to resume at; none when it cannot (the log is written,
    // or a remover was made), and the pass starts afresh.
    std::optional<std::size_t> resumeAfterBlackListing();
    // A pass following another's record, at the loop's `position` before a step: when its last
    // step made the same changes as the followed one's, it takes over the followed steps up to
    // the next question about a package whose black-list state differs; otherwise it stops
    // following. Answers the position to go on from.
    std::size_t followRecord(std::size_t position);
    // Drops the running record, the passes it borrows from and the finished trials kept.
    void forgetRecords();
    // Takes `state` for this pass's list (the first entries of `list`), deferred requirements and
    // settled ones; answers the position the work loop resumes at.
    std::size_t takeState(const PassRecord::State& state, const PackageList& list);
    // takeState for a state that extends this pass's own (`list` starts with this pass's whole
    // list, and the black list is the same): the list only grows, so the notes of undecided
    // contests and the trial outcomes stay as valid as they would after making those steps.
    std::size_t takeStateAhead(const PassRecord::State& state, const PackageList& list);
    // Takes the deferred requirements, settled texts and part of `state`; answers its position.
    std::size_t takeProgress(const PassRecord::State& state);
    // When `list` is the parent's list (a black-choice trial taking its parent's state), has this
    // resolver's index read its first `size` entries through the parent's index; false when it
    // does not (the index is left as it was).
    bool readParentPrefix(const PackageList& list, std::size_t size);
    // True when `list` is the list of the resolver this black-choice trial runs for: the trial
    // takes its entries by borrowing them (borrowed_).
    bool lendsList(const PackageList& list) const {
        return !sharesParentList_ && blackBase_ && &list == &blackBase_->necessary_;
    }
    // The entry at `position` of the list `following_` follows.
    const Package* followedEntry(std::size_t position) const {
        return borrowed_ && lendsList(*following_.list) ? borrowed_->lentEntry(position) : (*following_.list)[position];
    }
    // The changes to the necessary list other than appending an entry: while the list is
    // borrowed, the lender's entries they overwrite are set aside.
    void cutList(std::size_t size);
    void replaceList(const PackageList& list, std::size_t size);
    // True when this resolver's running pass may be taken over by a black-choice trial: it
    // started from the start packages at level 1, with no requested packages beside them.
    bool passCanBeTakenOver() const;
    // The start packages: the start copy, or the first `startSize_` entries of a shared list.
    std::shared_ptr<const PackageList> startPackages() const;
    // Logs the necessary list at `level`: every entry when `whole`, else its counts and its first
    // kNecessaryEntriesLogged entries, then "... and K more".
    void logNecessaryList(int level, bool whole) const;
    static constexpr std::size_t kNecessaryEntriesLogged = 10;
    // Entry points called outside a pass bring the repository's caches up to date and forget
    // the undecided contests.
    void refreshOutsidePass();
    bool isTwin(const Package* a, const Package* b) const;
    // The reason `package` is black-listed for, here or in a parent's list; null when it is not.
    const ReasonPtr* blackReasonOf(const Package* package) const;
    // True when a requested package has the name `name`.
    bool requestsName(PooledString name) const;
    // Marks a change other than an appended entry (the black list, a restart, the requested
    // packages): remembered trial outcomes expire. Appended entries expire only the outcomes whose
    // trials asked about them.
    void stateChanged() { ++stateEpoch_; }
    // Notes, for this resolver and the trials around it, that the whole shared list was read.
    void readsWholeList() const;

    // Admission and the black list.
    // The positions, in order, of the requirements of `dependant` whose name hash is one of
    // `hashes` (sorted), in `positions`.
    void collectRequirementsHashed(const Package& dependant, const std::vector<std::uint32_t>& hashes,
                                   std::vector<std::uint32_t>& positions);
    // The requirements of a package with many, by the hashes of their names, for the resolution
    // and its trials: black-listing a package looks for the requirements it meets in each of its
    // dependants, and a ladder's trials black-list a provider of one of a package's thousand
    // requirements at every rung. Filed again when the package's requirements moved or changed.
    static constexpr std::size_t kRequirementsHashed = 64;
    struct RequirementsByHash {
        const DependencyPtr* list = nullptr;
        const Dependency* first = nullptr;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sorted;  // hash, position
    };
    void installMessageCheck(Package* package);
    void installMessageCheckByName(const Dependency& dependency);
    // What appendNecessaryPackage checks a new package against: the positions of the listed
    // entries it may clash with, in list order; the listed ones it obsoletes or is obsoleted by;
    // for a remover, the name it takes away.
    struct ClashScan {
        std::vector<std::size_t> positions;
        std::vector<const Package*> obsoleteRelated;
        PooledString removedName;
    };
    [[gnu::noinline]] void scanForClashes(Package* package, ClashScan& scan);
    // How listed `entry` meets new `package`: not at all (or its clash settled without a restart),
    // in a conflict whose loser is to be chosen, or in a way that ends the admission (the package
    // listed already, or black-listed with a restart pending).
    enum class Clash { none, conflict, ends };
    [[gnu::noinline]] Clash clashWith(Package* entry, Package* package, const ClashScan& scan);
    void blackListClashOfConflict(Package* entry, Package* package);
    // Black-lists the `loser` of the conflict between listed `entry` and new `package`; out of
    // line, after the choice and its trials.
    [[gnu::noinline]] void blackListLoser(ClashLoser loser, Package* entry, Package* package);
    bool runBlackChoiceTrial(Package* keep, Package* remove, const char* label, ResolverStatistics& result);
    struct KeptTrialEnd;
    // The trial itself, without its outcome's reuse; out of line, so that its frame, which the
    // trials nested in it stack upon, holds only what the trial needs while it runs.
    // A trial that succeeded leaves in `end` what is kept of its end with its outcome, if anything.
    [[gnu::noinline]] bool runBlackChoiceTrialOnce(Package* keep, Package* remove, const char* label,
                                                   ResolverStatistics& result,
                                                   std::shared_ptr<const KeptTrialEnd>& end);
    // Sets up `trial`, made to keep `keep`: it follows this pass where it may, and black-lists
    // `remove` (raising as addBlackPackage does).
    [[gnu::noinline]] void startBlackChoiceTrial(PkgManagerSteps& trial, Package* keep, Package* remove);
    // After `trial` succeeded from `start` without `removed`, its list being `list`: its counts
    // go to `result`, and its final pass and its end are kept where they may be taken over.
    // Answers what keepTrialEnd kept of the end for the outcome of the choice.
    [[gnu::noinline]] std::shared_ptr<const KeptTrialEnd> keepBlackChoiceTrial(
        PkgManagerSteps& trial, PackageList& list, std::shared_ptr<const PackageList> start, const Package* removed,
        ResolverStatistics& result);
    // What decides a black-choice trial keeping `keep` and removing `remove`: its start packages,
    // its black list (this resolver's and its parents', with `remove`) and the repository's
    // packages; null when the repository holds packages a trial added (no outcome is kept then).
    struct BlackChoice {
        std::shared_ptr<const PackageList> start;  // never null
        BlackListDigest black;
        const Package* keep = nullptr;
        std::size_t packageCount = 0;
        std::string osArch;
        // The start packages compare by their entries, wherever they are held.
        bool operator==(const BlackChoice& other) const {
            return (start == other.start || *start == *other.start) && black == other.black && keep == other.keep &&
                   packageCount == other.packageCount && osArch == other.osArch;
        }
    };
    std::unique_ptr<BlackChoice> blackChoiceOf(Package* keep, Package* remove) const;

    // Choosing among providers: the contest, then one comparison per level of preference.
    // selectBestResolvers' contest of `requirement` (numbered `number`) on `level`: its answer
    // when it is decided without a winner to admit (the requirement settled or undecided, or its
    // owner black-listed, restarting by value when `restartsByValue`); none when the winners in
    // `contest` are to be admitted.
    [[gnu::noinline]] std::optional<bool> runContest(const DependencyPtr& requirement, int level,
                                                     bool skipResolvedCheck, std::uint32_t number, bool restartsByValue,
                                                     Contest& contest);
    Contest contestCandidates(const DependencyPtr& requirement, int level);
    // True when `candidate`, providing through `resolver`, takes part in the contest; logs why not.
    bool takesPart(const Dependency& resolver, Package* candidate, bool unresolvableAllowed);
    // How candidate `i` of the running contest fares against every other candidate on `level`.
    Standing standingOf(const DependencyPtr& requirement, std::size_t i, int level);
    // True when candidate `k` of the running contest takes part against `best` (logs why not).
    bool takesPartAgainst(std::size_t k, const Package* best);
    // cmpPriority of the running contest's same-named candidates `i` and `j`; `logged` when its
    // lines are written.
    Preferred sameNamedOrder(std::size_t i, std::size_t j, bool logged);
    // cmpPriority for candidates whose requested state is known.
    Preferred cmpPriority(Package* best, bool bestRequested, Package* test, bool testRequested);
    // Whether candidate `k` of the running contest is requested, asked once per contest.
    bool candidateRequested(std::size_t k);
    // Candidate `k`'s facts about its name, taken from or given to its name's lead.
    void shareNameFacts(std::size_t k);
    Preferred sourceKindPriority(const Package* best, const Package* test) const;
    bool isScheduledForRemoval(const Package* package) const;
    bool isLeaving(const Package* package) const;
    bool conflictsWithSystemOrNecessary(Package* package);
    // True when installed or listed packages meet every requirement of `package`.
    bool installableAlone(const Package* package) const;
    // What the comparisons of differently named candidates ask about one candidate: whether its
    // name is listed or installed, whether it conflicts with an installed or listed package,
    // whether it is installable alone; each answered once per contest (kUnasked until asked).
    // The list and the machine stay as they are while a contest runs (its trials extend the list
    // and cut it back), and a contest compares each candidate with every other: asked again, the
    // questions would only be noted again.
    static constexpr signed char kUnasked = -1;
    struct CandidateFacts {
        signed char listed = kUnasked;
        signed char installed = kUnasked;
        signed char conflicts = kUnasked;
        signed char alone = kUnasked;
    };
    // smartGravity for candidates whose answers so far are in `bestFacts` and `testFacts`.
    Preferred gravityBetween(const DependencyPtr& requirement, Package* best, CandidateFacts& bestFacts, Package* test,
                             CandidateFacts& testFacts, int level);
    // The answer in `fact`, asked by `ask` when not yet asked.
    template <typename Ask>
    static bool factOf(signed char& fact, Ask ask) {
        if (fact == kUnasked) fact = ask() ? 1 : 0;
        return fact != 0;
    }
    Preferred preferListed(const Package* best, CandidateFacts& bestFacts, const Package* test,
                           CandidateFacts& testFacts) const;
    Preferred preferOnTheMachine(Package* best, CandidateFacts& bestFacts, Package* test, CandidateFacts& testFacts);
    Preferred preferInstalled(const Package* best, CandidateFacts& bestFacts, const Package* test,
                              CandidateFacts& testFacts);
    Preferred preferWithoutConflicts(Package* best, CandidateFacts& bestFacts, Package* test,
                                     CandidateFacts& testFacts);
    Preferred preferInstallableAlone(const Package* best, CandidateFacts& bestFacts, const Package* test,
                                     CandidateFacts& testFacts) const;
    Preferred preferByTrials(Package* best, Package* test);
    // True, and counted, while the resolution may decide another comparison by trials; counts
    // the comparison made without them when not.
    bool trialsLeft();
    bool runGravityTrial(Package* candidate, ResolverStatistics& result);
    bool runGravityTrialOnce(Package* candidate, ResolverStatistics& result, BaseReads& reads);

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

    // What a resolution shares with its trials (the tables and records below that a trial reads
    // through plain pointers), owned by the resolution itself: a trial lives within its parent,
    // and a ladder makes one at every rung, a thousand deep, each copying nine shared pointers
    // else. Null in a trial. First, so that it outlives every other member.
    struct ResolutionState;
    std::unique_ptr<ResolutionState> resolution_;
    std::unique_ptr<ResolverRepository> repository_;
    PackageList& necessary_;
    bool upgradeSystemPackages_;
    bool forceRemovePackagesTree_;
    int level_ = 1;
    // Never changed once made: a black-choice trial, the outcomes of the choices and the trial ends
    // kept hold this very list instead of copies (a ladder's trials would copy it at every rung).
    std::shared_ptr<const PackageList> startCopy_;
    // A level-4 trial extends its parent's list in place (the parent cuts it back afterwards), so
    // its start packages are the first `startSize_` entries of that list instead of a copy.
    bool sharesParentList_ = false;
    std::size_t startSize_ = 0;
    PackageList requested_;
    std::string osArch_;
    DependencyList deferred_;
    // Indexed by the number of a requirement's printed text (ResolvedKeys).
    std::vector<bool> resolved_;
    // This resolver's own black list; its entries are filed in `blackEntries_` (made in the
    // constructor's body, after the table).
    std::unique_ptr<OwnBlackList> blackList_;
    // getBlackList's map when the list took others whole; made when first asked for (a trial
    // never is).
    mutable std::unique_ptr<BlackList> blackListMap_;
    // A trial's parent, whose black list stays unchanged while the trial runs: read, not copied.
    const PkgManagerSteps* blackBase_ = nullptr;
    // The digest of the black lists of the resolvers around this one.
    BlackListDigest blackDigestAround_;
    BlackListDigest chainBlackDigest() const { return blackDigestAround_ + blackList_->digest(); }
    // The black-list entries of the resolution's live resolvers by package, shared by them. Trials
    // run nested, one at a time, so the live resolvers are one chain: the entry a resolver reads
    // is the one of the deepest resolver not deeper than itself, found without a walk of the chain
    // and a lookup in each list.
    BlackEntries* blackEntries_;
    std::vector<std::string> problems_;

    std::unique_ptr<NecessaryIndex> index_;
    // A black-choice trial that takes its parent's state works in its parent's list itself, from
    // then on to its end.
    std::unique_ptr<BorrowedList> borrowed_;
    // The requested packages and their names (pooled handles), filed with no meaning to the
    // number: a flat table costs each nested trial a fraction of a node-based set's room.
    struct RequestedTables {
        AddressTable packages;
        AddressTable names;
    };
    // A black-choice trial nested in another that starts from the same start packages shares
    // that trial's tables: both file those packages alone, and neither files more afterwards.
    std::shared_ptr<RequestedTables> requestedTables_;
    // Files `packages` and their names as requested (in tables of this resolver's own).
    template <typename Packages>
    void fileRequested(const Packages& packages) {
        AddressTable& requestedSet = requestedTables_->packages;
        AddressTable& requestedNames = requestedTables_->names;
        requestedSet.reserve(requestedSet.size() + packages.size());
        requestedNames.reserve(requestedNames.size() + packages.size());
        for (const Package* package : packages) {
            requestedSet.findOrAdd(package, 0);
            requestedNames.findOrAdd(package->getPooledName().handle(), 0);
        }
    }
    const NecessaryIndex* requestedBase_ = nullptr;
    // For a level-4 trial: where its questions to the parent's list are noted (owned by the parent).
    // Set before the trial runs a trial of its own.
    BaseReads* baseReads_ = nullptr;
    // The nearest resolver around this one that notes its questions (has `baseReads_`): a trial
    // nested a thousand deep in black choices notes each question in the few that do, without a
    // walk of the whole chain.
    const PkgManagerSteps* notingAbove_ = nullptr;
    // This resolver when it notes its questions, else notingAbove_.
    const PkgManagerSteps* firstNoting() const;
    // The nearest resolver around this one whose running step notes each question about the black
    // list (notesPrecisely). The resolvers around a trial stay in their running steps while it
    // lives, so the answer stays too.
    const PkgManagerSteps* recordingAbove_ = nullptr;
    // True when the running pass is recorded and its running step notes each question about the
    // black list: not when the step runs a black-choice trial (PassRecord::askedEveryPackage).
    bool notesPrecisely() const;
    ResolverCounters* counters_;
    // Where a black-choice trial ended: its final list, shared with its final pass kept, if any,
    // and its counts, its settled requirements, its problems and its passes.
    struct TrialEndState {
        std::shared_ptr<const PackageList> list;
        ResolverStatistics counts;
        std::vector<bool> resolved;
        std::vector<std::string> problems;
        std::size_t passes = 0;
    };
    // What a trial's end holds, kept with the outcome of its black choice: a resolver that meets
    // the same choice again takes the end after its restart instead of resolving once more.
    struct KeptTrialEnd {
        TrialEndState state;
        std::vector<std::pair<Package*, ReasonPtr>> blackListed;  // the trial's own black list
    };
    // The outcomes of the black-choice trials of a resolution, shared with its trials: a trial
    // decided by the same start packages, black list and repository ends the same way, so it is
    // not run again.
    struct BlackChoiceOutcome {
        BlackChoice choice;
        bool succeeded = false;
        ResolverStatistics statistics;
        // Held by `recentEnds` while it is among the latest kept; expired or null after.
        std::weak_ptr<const KeptTrialEnd> end;
    };
    struct BlackChoiceOutcomes {
        // The repository of the resolution itself: a trial's copy with as many packages added none.
        const ResolverRepository* top = nullptr;
        // By the hash of their black lists' digest.
        std::unordered_map<std::uint64_t, std::vector<BlackChoiceOutcome>> known;
        // The ends of the latest outcomes kept with one: each holds a list as long as the
        // resolution's.
        std::deque<std::shared_ptr<const KeptTrialEnd>> recentEnds;
    };
    BlackChoiceOutcomes* blackChoiceOutcomes_;
    // The outcome kept for a trial of `choice`; null when none is. Out of line, as keeping one
    // is: the frame of runBlackChoiceTrial stands below every trial nested in it.
    [[gnu::noinline]] const BlackChoiceOutcome* knownBlackChoiceOutcome(const BlackChoice& choice) const;
    [[gnu::noinline]] void keepBlackChoiceOutcome(std::unique_ptr<BlackChoice> choice, bool succeeded,
                                                  const ResolverStatistics& result,
                                                  std::shared_ptr<const KeptTrialEnd> end);
    // Files the end kept with a known outcome of the choice that removes `removed` from `start`,
    // as if its trial had just ended here.
    [[gnu::noinline]] void keepKnownTrialEnd(const KeptTrialEnd& kept, std::shared_ptr<const PackageList> start,
                                             const Package* removed);
    // What is kept of the end of `trial`, which ended in `state`, for the outcome of its choice
    // (its black list copied); null when nothing is.
    static std::shared_ptr<const KeptTrialEnd> endForOutcome(const PkgManagerSteps& trial,
                                                             const TrialEndState& state);
    // Requirements settle by their printed text ("foo >= 2"): each distinct text gets a number,
    // each requirement the number of its text, once per resolution and its trials.
    struct ResolvedKeys {
        std::unordered_map<std::string, std::size_t> byText;
        // By requirement number (requirementNumber): the requirement, held so that its address
        // is not reused while it is numbered, and the key of its text.
        std::vector<DependencyPtr> held;
        std::vector<std::uint32_t> byNumber;
        // Files the requirement numbered next.
        void add(const DependencyPtr& requirement);
    };
    ResolvedKeys* resolvedKeys_;
    int trialDepth_ = 0;
    // The number of black choices and level-4 comparisons a resolution decides by trials, its
    // trials' own included: the repository's package count, at least kFewestTrialsAllowed. Past
    // it, a black choice black-lists the earlier-made package and a level-4 comparison prefers
    // neither, as their last criteria do: on a large catalogue with many conflicts, trials nested
    // in trials would otherwise multiply without end. Counted are the comparisons made: those of
    // a contest or a pass taken over are not made again, so past the limit the shortcuts (the
    // test hooks above) may reach it elsewhere than a resolution without them.
    std::size_t trialLimit_ = 0;
    static constexpr std::size_t kFewestTrialsAllowed = 1000;
    static std::size_t trialLimitOverride;
    bool inPass_ = false;
    // A restart after a black-listing is raised as `ResolverUnhappy` through a dozen frames at
    // every rung of a ladder of conflicts, where unwinding them cost more than the rung's work.
    // While a pass settles a requirement the restart is instead noted here and every frame up to
    // the pass returns at once, as the unwinding would have; the debug log's tracers tell of the
    // unwinding, so there it stays raised.
    bool settling_ = false;         // set by settleRequirement for the selectBestResolvers it calls
    bool restartsByValue_ = false;  // while a winner joins the list in such a call
    bool restartPending_ = false;   // the restart noted, until the pass takes it
    // Likewise a black-choice trial's failure, when the requirement a pass settles has no provider
    // left and black-listing its owner loses a requested package: noted, and the trial's frames
    // return up to its caller, which takes it as the failure it would have caught.
    bool reportsFailureByValue_ = false;  // set on the trial by its caller, which takes the failure
    bool failingByValue_ = false;         // while such a black-listing runs
    std::unique_ptr<error> failure_;      // the failure noted
    // True when the frames up to the pass return at once.
    bool passEnding() const { return restartPending_ || failure_; }
    // Raises `ResolverUnhappy`, or notes it in `restartPending_` where restarts go by value.
    void signalRestart();
    // The part of the package at the work loop's position its next step makes
    // (findRequiredPart); 0 unless the pass is recorded.
    std::size_t part_ = 0;

    // Outcomes of the level-4 trials: a trial depends only on the necessary list, the black list
    // and its candidate, so while neither list changes the same candidate gives the same outcome.
    // Entries appended since leave it as it was unless the trial asked about them; the counts
    // kept are the trial's own, added to the list's counts of the moment when reused.
    struct TrialOutcome {
        bool succeeded = false;
        ResolverStatistics added;
        // Shared with the notes of the contests that compared by this outcome.
        std::shared_ptr<const BaseReads> reads;
        std::size_t listSize = 0;   // the list's size when the outcome was last known to hold
        std::uint32_t watcher = 0;  // the index's watcher of the trial's questions
    };
    bool trialOutcomeHolds(TrialOutcome& outcome) const;
    // The outcome of `candidate`'s trial known without running it (one of this state that holds,
    // or one kept for the resolution whose answers hold, then filed for this state); null when
    // the trial must run.
    TrialOutcome* knownTrialOutcome(const Package* candidate);
    // Runs `candidate`'s trial, keeps its outcome for the resolution where it may, and files it.
    TrialOutcome& newTrialOutcome(Package* candidate);
    TrialOutcome& fileTrialOutcome(const Package* candidate, TrialOutcome outcome);
    // Notes, for the noted contest running, that it compared by `outcome` of `candidate`'s trial.
    void noteConsulted(const Package* candidate, const TrialOutcome& outcome);
    // Before a pass takes over steps that extend its own state (takeStateAhead): keeps the notes
    // of undecided contests and the trial outcomes of this state whose contests and trials, asked
    // again, would write nothing, and drops the others. False, changing nothing, while the log
    // takes the contests' lines: the state then changes as any state taken does.
    bool notesOutliveTakenSteps();
    // True when the trial of `candidate` that ended as `outcome` would write nothing asked again.
    bool answeredAgainSilently(const Package* candidate, const TrialOutcome& outcome) const;

    // Outcomes of the level-4 trials kept for the whole resolution, shared with its trials: a
    // trial is decided by its candidate and by the answers to the questions it asked of the list
    // it extends and of the black list, so wherever those answers are the same (after a restart,
    // in a trial of a conflict) the same candidate ends the same way. Each keeps its questions'
    // answers of the moment it ran.
    struct KeptTrialOutcome {
        bool succeeded = false;
        ResolverStatistics added;
        std::shared_ptr<const BaseReads> reads;
        // The answers of the moment: the repository's package count, the packages asked about
        // and listed, the listed entries of the names asked about (sorted), the names asked about
        // and taken away by a remover, the packages asked about and black-listed.
        std::size_t packageCount = 0;
        std::vector<const Package*> listed;
        std::vector<std::pair<const char*, const Package*>> named;
        std::vector<const char*> removed;
        std::vector<const Package*> blackened;
    };
    // A contest kept for the resolution: it is decided by its candidates' black-list state, the
    // answers of the list to the questions it asked, the requested packages (the start
    // packages), the os arch, the repository and, on level 4, the outcomes of the trials it
    // compared by; wherever those answer the same, it ends the same again, asking the same. It
    // is answered only where each of those outcomes is known without running its trial.
    // Contests of level 1 are the most numerous and ask the least: kept, they would take more
    // room than the work they spare is worth.
    static constexpr int kFirstKeptContestLevel = 2;
    static constexpr int kLastKeptContestLevel = 4;
    // A trial outcome a contest of level 4 compared by, first consulted in that order: what
    // decides the comparisons.
    struct ConsultedOutcome {
        const Package* candidate = nullptr;
        bool succeeded = false;
        std::uint32_t removals = 0;
        std::uint32_t newUpdates = 0;
        bool operator==(const ConsultedOutcome&) const = default;
    };
    struct KeptContest {
        std::vector<Package*> winners;  // none: the contest ended undecided
        std::vector<ConsultedOutcome> outcomes;
        // The packages, then the names, the contest asked the list about, each once.
        std::vector<const void*> asked;
        std::uint32_t packagesAsked = 0;
        // The answers of the moment: each candidate's black-list state, in the order of the
        // requirement's resolvers; then whether each package asked about was listed; then for
        // each name whether it was listed and whether a listed remover took it away.
        std::vector<bool> answers;
    };
    struct KeptTrialOutcomes {
        // The repository of the resolution itself: a copy with as many packages added none.
        const ResolverRepository* top = nullptr;
        std::unordered_map<const Package*, std::vector<std::shared_ptr<const KeptTrialOutcome>>> byCandidate;
        // The latest contest kept of each requirement and level (contestKey). A resolution keeps
        // thousands: one each, and what they all share is kept once, below.
        std::unordered_map<std::uint64_t, KeptContest> contests;
        // The start packages, the os arch and the repository's package count every contest was
        // kept with (those of the first): a resolver that differs keeps and answers none.
        std::shared_ptr<const PackageList> contestsStart;
        std::string contestsOsArch;
        std::size_t contestsPackageCount = 0;
        static std::uint64_t contestKey(std::uint32_t number, int level) {
            return (std::uint64_t{number} << 3) | static_cast<std::uint64_t>(level);
        }
    };
    KeptTrialOutcomes* keptTrialOutcomes_;
    static bool reusingTrialOutcomesAcrossStates;
    static bool checkingOutcomesWhenAsked;
    static bool keepingNotesOverTakenSteps;
    static bool followingEndedPasses;
    static bool keepingTrialEndsWithOutcomes;
    static bool joiningKeptTrialPasses;
    // True when no trial this resolver may keep or take made removers of its own on the way here.
    bool keepsTrialOutcomes() const;
    static bool reusingKeptContests;
    // True when this resolver's contests of `level` may be kept for the resolution and answered
    // by those kept: no trial around notes what they ask, its requested packages are its start
    // packages, and neither debug lines nor the log's marks are written (the marks only while
    // answering: a contest answered writes none of its lines, and a kept one is asked again
    // exactly as it was run).
    bool sharesContests(int level) const;
    // Keeps the contest of `requirement` (numbered `number`) on `level`, which just ended with
    // `winners` (none: undecided) having asked `reads` of the list and compared by `outcomes`.
    void keepContest(const DependencyPtr& requirement, std::uint32_t number, int level,
                     const std::vector<Package*>& winners, const BaseReads& reads,
                     const std::vector<ConsultedOutcome>& outcomes);
    // The kept contest of the requirement numbered `number` on `level` that holds here, asking
    // its questions and looking up its trials' outcomes as the contest would have (the outcomes
    // consulted are noted in the contest room's questions); null when none does.
    const KeptContest* keptContestHolding(const DependencyPtr& requirement, std::uint32_t number, int level);
    // The black-list state of each candidate of `requirement`, in the order of its resolvers,
    // asked as a contest asks it up front, appended to `answers`.
    void candidatesBlackened(const DependencyPtr& requirement, std::vector<bool>& answers) const;
    // True when the list answers the questions of `kept` as it did then; its answers from
    // `from` on are the list's.
    bool listAnswersHold(const KeptContest& kept, std::size_t from) const;
    // Notes the contest of `requirement` on `level` undecided in state `epoch`, at `notes` (made
    // when kAbsent), having asked `reads` of the list and compared by the trials of `trialReads`.
    void noteUndecided(const DependencyPtr& requirement, std::uint32_t number, int level, std::uint64_t epoch,
                       std::uint32_t& notes, const BaseReads& reads,
                       std::span<const std::shared_ptr<const BaseReads>> trialReads);
    // The answers this resolver's list and black list give now to the questions of `reads`.
    KeptTrialOutcome answersTo(const std::shared_ptr<const BaseReads>& reads);
    // True when this resolver answers the questions of `kept` as they were answered when it ran;
    // asking them notes them as the trial would have.
    bool answersHold(const KeptTrialOutcome& kept);
    // answersHold's scratch for the listed entries of one name, and collectNamed's for their
    // positions.
    std::vector<std::pair<const char*, const Package*>> namedScratch_;
    std::vector<std::size_t> positionsScratch_;
    // The entries of the list named `name` (a pooled handle), sorted, appended to `named`.
    void collectNamed(const char* name, std::vector<std::pair<const char*, const Package*>>& named);

    // The numbers the pass records of this resolution and its trials give the packages asked
    // about (declared before every record, which reads it while recording).
    AddressTable* packageNumbers_;
    // The running pass's steps, while they may be taken over; null otherwise.
    std::unique_ptr<PassRecord> record_;
    // True when the recorded pass started from the start packages alone (no predictive entry).
    bool recordFromStartPackages_ = false;
    // The packages black-listed during the running pass: a pass resuming this one after the
    // restart must not take over a step that asked about them.
    PackageList blackenedInPass_;
    // How many of those were black-listed before the running step began.
    std::size_t blackenedBeforeStep_ = 0;
    // The step the running pass resumed at after a restart: the steps before it are those of the
    // pass it resumed (0 for a pass that began at the first step).
    std::size_t resumedAt_ = 0;
    // A pass may follow another pass's record while it stands where that pass stood: a
    // black-choice trial's first pass its parent's, a pass after a restart the winning trial's.
    // The record and its list, and the packages whose black-list state differs between the two.
    struct Following {
        const PassRecord* record = nullptr;
        const PackageList* list = nullptr;
        std::vector<const Package*> differing;
    };
    Following following_;
    // The list of a kept trial pass followed, held while the pass may be let go (the kept pass
    // holds its list in shared blocks).
    std::shared_ptr<const PackageList> followedList_;
    // Starts this pass as `following` says: takes over the followed steps before the first
    // question about a differing package, and follows on when steps remain. Answers the position
    // to go on from.
    std::size_t startFollowing(Following following);

    // A pass whose record others borrow steps from, kept as long as they may read it: the final
    // pass of a black-choice trial that succeeded (its parent, restarting after black-listing the
    // loser, takes over its steps instead of making them again), or a record replaced meanwhile.
    struct FinishedPass {
        // Ends the recording of `ended`: a finished pass is only read.
        explicit FinishedPass(std::unique_ptr<PassRecord> ended) : record(endRecording(std::move(ended))) {}
        // `record` held once more, with lenders of its own.
        explicit FinishedPass(std::shared_ptr<const PassRecord> record) : record(std::move(record)) {}

        std::shared_ptr<const PassRecord> record;
        // The trial's final list (shared with the trial's end kept); null for a record replaced.
        std::shared_ptr<const PackageList> list;
        // The passes `record` borrows steps from (the trial's parent's and those the trial took
        // over in turn): they must outlive it.
        std::vector<std::shared_ptr<const FinishedPass>> lenders;
        std::vector<const Package*> blackListed;      // the trial's own black list at its end
        std::vector<const Package*> blackenedInPass;  // of those, the ones its final pass added
        // What the trial's parent black-listed since the trial (or a little more).
        PackageList blackenedSince;
        // The packages whose black-list state differs between the trial's final pass and its
        // parent now.
        std::vector<const Package*> differing() const;

    private:
        static std::shared_ptr<const PassRecord> endRecording(std::unique_ptr<PassRecord> ended) {
            ended->endRecording();
            return ended;
        }
    };
    // The finished trials of this resolution's passes whose final passes may be taken over at a
    // restart: a later conflict often leads the resolution to where an earlier trial went.
    std::vector<std::shared_ptr<FinishedPass>> finishedTrials_;
    // The passes the running record borrows steps from; they live until a pass starts afresh.
    std::vector<std::shared_ptr<const FinishedPass>> lenders_;
    // Set on a black-choice trial whose final pass its parent may take over: the record is kept.
    bool keepsFinalPass_ = false;
    // Keeps `trial`'s final pass (its list being `list`) for this pass's restart when it may be
    // taken over: recorded from the start packages, no remover made.
    void keepFinishedTrial(PkgManagerSteps& trial, std::shared_ptr<const PackageList> list);
    // After a restart: takes over the one of the finished trials' final passes that reaches
    // furthest, when further than the ended pass's own record would (`ownStep`); answers the
    // position to resume at, or none.
    std::optional<std::size_t> takeOverFinishedTrial(std::size_t ownStep);
    // Makes the running record a lender and starts a new one that borrows its first `steps`.
    void borrowFromEndedRecord(std::size_t steps, PassRecord::State state);
    // After a restart that follows no other pass: resumes at `step` of the pass that ended, in
    // `state`, and follows that pass on. A level-4 trial restarts once for each package it meets
    // that conflicts with a requested one, and each time made again the thousands of steps after
    // the first that asked about the package; most of them asked nothing about it.
    std::size_t resumeFollowingEndedPass(std::size_t step, PassRecord::State state);

    // The passes of black-choice trials that ended with a restart, kept for the resolution: the
    // trials of a resolution black-list on their ways many of the same packages, and where two
    // stand alike, one would make again the steps the other made after the same black-listings
    // (nested trials often reach one black list in another order). Each is read only where
    // it reads the records it holds: the passes around the trial that made it are gone by then.
    struct KeptTrialPass {
        std::shared_ptr<const FinishedPass> pass;  // the record and its lenders
        BlockSharedList list;                      // as the pass ended
        std::vector<const Package*> blackListed;   // at the start of the pass, its parents' too, sorted
        // Black-listed by the pass before its last step (the one that restarted it).
        std::vector<const Package*> blackenedEarlier;
        // The first step from which the record reads only what `pass` holds: no earlier than
        // the step the pass resumed at, before which it holds nothing it read.
        std::size_t readsOwnFrom = 0;
        // The packages whose black-list state differs between this pass and one seeing `black`
        // (sorted).
        std::vector<const Package*> differingFrom(const std::vector<const Package*>& black) const;
    };
    std::vector<std::shared_ptr<const KeptTrialPass>>* keptTrialPasses_;
    // After a restart in a trial whose parent's pass may be taken over: keeps the ended pass and
    // resumes at `step` (standing at `state`), taking over the steps of the kept pass that
    // reaches furthest from there, if any; else it goes on following as it did. Answers the
    // position to resume at.
    std::size_t resumeAmongTrialPasses(std::size_t step, PassRecord::State state);
    // The kept pass that stood at `step` as this pass stands in `state` and whose steps from there
    // on reach furthest before a question about a package whose black-list state differs from
    // `black` (this pass's whole black list, sorted): `upTo`, past `step`; none when no kept pass
    // reaches past `step`.
    struct KeptPassReach {
        std::shared_ptr<const KeptTrialPass> kept;
        std::size_t upTo = 0;
        std::vector<const Package*> differing;
    };
    KeptPassReach furthestKeptPass(std::size_t step, const PassRecord::State& state,
                                   const std::vector<const Package*>& black) const;
    // Takes over the steps of `reach` from `step` on, its state replacing this pass's (extending
    // it when `ahead`: takeStateAhead), and follows the kept pass while steps remain. Answers the
    // position to go on from.
    std::size_t followKeptPass(KeptPassReach reach, std::size_t step, bool ahead);
    // Where this pass, at the loop's `position` before a step, stops following another: takes
    // over the steps of the kept pass that stood where this pass stands and reaches furthest
    // before a question about a package whose black-list state differs, and follows it on.
    // Answers the position to go on from; none when no kept pass stood so.
    std::optional<std::size_t> joinKeptTrialPass(std::size_t position);
    // True when this trial's passes are kept: its parent's pass may be taken over, and neither
    // made removers.
    bool keepsTrialPasses() const;
    // What a pass kept for the trials to come holds: the passes its record reads from where it
    // resumed, and the first step from which it reads only those.
    struct KeptReading {
        std::vector<std::shared_ptr<const FinishedPass>> lenders;
        std::size_t readsOwnFrom = 0;
    };
    // What `record`, of the running pass just ended, would hold kept; nothing when it would make
    // too few steps of its own to be worth its room.
    std::optional<KeptReading> keptReading(const PassRecord& record) const;
    // Keeps `ended`, the running pass just ended, reading as `reading` says (the list and
    // black-listings as they stand; `black` the whole black list, of which the first
    // `blackenedEarlier` of the pass's own were black-listed before its last step).
    void keepTrialPass(const std::shared_ptr<FinishedPass>& ended, KeptReading reading,
                       const std::vector<const Package*>& black, std::size_t blackenedEarlier);
    // The passes of `lenders` whose records `record` reads from step `from` on, directly or in
    // turn: a kept pass holds no others, or the passes of every trial before would stay.
    static std::vector<std::shared_ptr<const FinishedPass>> lendersRead(
        const PassRecord& record, std::size_t from, const std::vector<std::shared_ptr<const FinishedPass>>& lenders);
    // The final pass of a trial whose passes are kept, for its parent to take (keepFinishedTrial).
    std::shared_ptr<FinishedPass> finalPass_;
    // True when `kept` stood at `step` as this pass does in `state` (its list yet unchanged).
    bool standsAs(const KeptTrialPass& kept, std::size_t step, const PassRecord::State& state) const;
    // The packages black-listed here and in the parents, sorted.
    std::vector<const Package*> chainBlackList() const;

    // The end of a black-choice trial that succeeded, kept while the pass that ran it may restart:
    // the trial starts from this resolver's start packages with its black list and one package
    // more, so a restart that leaves this resolver with exactly that black list would make the
    // trial's passes again, black-listing what it did and ending where it ended. Only the end is
    // kept, not the way there: a ladder of conflicts then costs a trial per rung, not a restart.
    struct TrialEnd {
        std::shared_ptr<const PackageList> start;  // the list the trial started from
        const Package* removed = nullptr;
        std::size_t blackListSize = 0;  // this resolver's own black list when the trial ran
        // The trial's own at its end, not counting while kept; taken whole.
        std::unique_ptr<OwnBlackList> blackList;
        TrialEndState state;
    };
    std::vector<TrialEnd> trialEnds_;
    // The list of the end a trial took and its counts: a trial's caller counts its list at once,
    // and the index would take it entry by entry afresh.
    std::shared_ptr<const PackageList> takenEndList_;
    ResolverStatistics takenEndCounts_;
    // The list of the end this trial took when its list is that still; null otherwise.
    std::shared_ptr<const PackageList> heldEndList() const;
    // The passes the running findNecessaryPackages made, or would have made for the ends taken.
    std::size_t passesMade_ = 0;
    // Keeps the end of `trial`, which succeeded from `start` without `removed`, when it may be
    // taken: in a pass at level 1 with no requested packages beside the start ones, no
    // remover made; its final list is `list`, counted `counts`. Takes the trial's settled
    // requirements, problems and black list: the trial must end without reading them again.
    // Answers what is kept of the end for the outcome of the choice (endForOutcome).
    std::shared_ptr<const KeptTrialEnd> keepTrialEnd(PkgManagerSteps& trial, std::shared_ptr<const PackageList> start,
                                                     const Package* removed, std::shared_ptr<const PackageList> list,
                                                     const ResolverStatistics& counts);
    // After a restart from the start packages at `pass` of `limit`: takes the end of a kept trial
    // that started where this resolver stands now, unless its passes would exceed the limit or it
    // black-listed `predictive`. True when taken: the resolution is over.
    bool takeTrialEnd(std::size_t pass, std::size_t limit, const Package* predictive);
    // Whether this resolver may take a trial's end: in a pass at level 1 with no requested
    // packages beside the start ones, and with `trialPackageCount` packages, as it has.
    bool takesTrialEnds(std::size_t trialPackageCount) const;
    void fileTrialEnd(TrialEnd end);
    // Keeps the pass that just ended, before a trial's end replaces its state, for the trials to
    // come when this trial's passes are kept: its steps past where it parted from the pass it
    // followed are the ones the next trial of the same conflicts parts into.
    void keepEndedTrialPass();
    // Takes the black list of a trial's end whole into this resolver's, which holds the trial's
    // list when it ran and `removed`.
    void takeEndBlackList(std::unique_ptr<OwnBlackList> taken, const Package* removed);

    // Requirements left undecided on levels 1 to 4, with what their contest asked of the list
    // and, on level 4, what the trials it compared by asked: while the black list and the
    // requested packages stay and no appended entry touches those questions, the contest would
    // end the same (its trial outcomes would still hold), so it is not run again.
    static constexpr int kLastNotedLevel = 4;
    // (The flags last: a note is kept for each level of thousands of requirements.)
    struct UndecidedNote {
        std::uint64_t epoch = 0;
        std::size_t listSize = 0;
        // What the contest asked. A contest notes its questions in the resolver's scratch
        // (`ContestRoom::questions`), which the note keeps only when the contest ends undecided: most
        // end settled and need none.
        struct Questions {
            BaseReads reads;
            std::vector<std::shared_ptr<const BaseReads>> trialReads;
            // What each of those outcomes decided, for a contest kept (KeptContest).
            std::vector<ConsultedOutcome> outcomes;
            void clear();
        };
        std::unique_ptr<NotedQuestions> asked;
        std::uint32_t watcher = 0;  // the index's watcher of its questions
        bool known = false;
        // True when the contest or one of its trials read the whole list: every entry touches it.
        bool readsWholeList = false;
        // True when the contest is known to stay undecided on `list` (which `index` follows and
        // watches the note's questions on); notes the size checked.
        bool holds(std::uint64_t epoch, const PackageList& list, const NecessaryIndex& index) {
            if (!known || epoch != this->epoch) return false;
            if (list.size() == listSize) return true;
            return holdsOnGrown(list, index, index.watchView());
        }
        // The same on a list of which `index` follows every entry, its watch state read in `view`.
        bool holdsOnSynced(std::uint64_t epoch, const PackageList& list, const NecessaryIndex& index,
                           const NecessaryIndex::WatchView& view) {
            if (!known || epoch != this->epoch) return false;
            if (list.size() == listSize) return true;
            return holdsOnGrown(list, index, view);
        }
        bool holdsOnGrown(const PackageList& list, const NecessaryIndex& index, const NecessaryIndex::WatchView& view) {
            // The deferred walk asks thousands of notes after each step: where the index watched
            // the grown entries, answered in line.
            if (list.size() > listSize && !readsWholeList && !view.touchedSince(watcher, listSize)) {
                listSize = list.size();
                return true;
            }
            return holdsOnGrownList(list, index);
        }
        bool holdsOnGrownList(const PackageList& list, const NecessaryIndex& index);
        void undecidedAt(std::uint64_t epoch, std::size_t size);
    };
    // A new watcher of the index for a note of the present state.
    std::uint32_t newWatcher();
    std::uint64_t watchEpoch_ = static_cast<std::uint64_t>(-1);
    // What this resolver keeps of a requirement whose contest ended undecided: the notes of those
    // contests, each valid for one state epoch. Made only then: most requirements settle on level
    // 1, and a nested trial would otherwise keep notes for every requirement it met.
    struct RequirementNotes {
        DependencyPtr requirement;
        std::uint32_t number = 0;  // the requirement's number (requirementNumber)
        // By level, made when a contest of the requirement first ends undecided (the notes of a
        // deferred requirement are made before).
        std::unique_ptr<UndecidedNote[]> levels;
        // The note of `level`; null when none was made.
        UndecidedNote* knownAt(int level) const {
            return levels ? &levels[static_cast<std::size_t>(level - 1)] : nullptr;
        }
        // The note of `level`, made when there is none.
        UndecidedNote& at(int level);
    };
    // The notes of the requirements noted so far, in the order first noted. Past the first few
    // they are found by the requirement's number (kAbsent for one not noted); until then
    // `numbers` stays empty and the few are searched: most trials note a handful of requirements,
    // and a table as long as every requirement numbered would cost each of them more to fill
    // than all its searches.
    static constexpr std::size_t kSearchedNotes = 16;
    struct Undecided {
        std::vector<std::uint32_t> numbers;
        std::vector<RequirementNotes> notes;
        // By position in `notes`: bit `level - 1` set while the deferred walk knows the note of
        // `level` to hold (HeldNotes).
        std::vector<std::uint8_t> held;
        void clear() {
            numbers.clear();
            notes.clear();
            held.clear();
        }
        void forgetHeld(std::uint32_t position, int level) {
            held[position] &= static_cast<std::uint8_t>(~heldBit(level));
        }
    };
    static constexpr std::uint8_t heldBit(int level) { return static_cast<std::uint8_t>(1u << (level - 1)); }
    // The deferred walk asks every note of its entries after every step, and nearly all hold
    // still. A note it found holding is known to hold while the state epoch and the index's
    // watchers stay (no entry indexed afresh), the list has not shrunk, no dummy remover was
    // appended and no entry appended since touched the note's questions: the index logs the
    // watchers it touches, and the walk reads on in that log. Such a note is passed over by its
    // bit (Undecided::held) instead of asked again; rewritten or dropped, it loses the bit.
    struct HeldNotes {
        // By watcher: the note's position times kLastNotedLevel plus its level less one.
        std::vector<std::uint32_t> byWatcher;
        std::uint64_t epoch = static_cast<std::uint64_t>(-1);
        std::uint64_t watchGeneration = static_cast<std::uint64_t>(-1);
        std::size_t listSize = 0;
        std::size_t touchesRead = 0;
    };
    HeldNotes heldNotes_;
    // Brings the bits up to the synced index (watched as `view`) and the list as they are now.
    void refreshHeldNotes(const NecessaryIndex::WatchView& view);
    // Passes over `note`, known to hold, as asking it would on the list of `size` entries (the
    // index synced, watched as `view`).
    void passHeld(UndecidedNote& note, std::size_t size, const NecessaryIndex::WatchView& view);
    // The first deferred requirement from `i` on whose note of `level` is not known to hold,
    // passing over those before it.
    std::size_t pastHeld(std::size_t i, int level, const NecessaryIndex::WatchView& view);
    // Notes the note of `level` at `position` known to hold, with the list as it is now.
    void noteHeld(std::uint32_t position, int level, const UndecidedNote& note);
    // Numbers the requirements met by this resolution and its trials: one table for all, each
    // number with the number of the requirement's text (ResolvedKeys::byNumber).
    AddressTable* requirementNumbers_;
    // The requirements of packages with many, by hash (RequirementsByHash).
    std::unordered_map<const Package*, RequirementsByHash>* requirementsByHash_;
    // The number of `requirement`, given when first met.
    std::uint32_t requirementNumber(const DependencyPtr& requirement);
    // The number of the printed text of the requirement numbered `number` (ResolvedKeys).
    std::size_t resolvedKeyOf(std::uint32_t number) const { return resolvedKeys_->byNumber[number]; }
    // The position in `undecided_.notes` of the notes of the requirement numbered `number`;
    // kAbsent when it has none.
    std::uint32_t findNotes(std::uint32_t number) const {
        if (!undecided_.numbers.empty())
            return number < undecided_.numbers.size() ? undecided_.numbers[number] : AddressTable::kAbsent;
        for (std::size_t position = 0; position < undecided_.notes.size(); ++position)
            if (undecided_.notes[position].number == number) return static_cast<std::uint32_t>(position);
        return AddressTable::kAbsent;
    }
    // The position of `requirement`'s notes (numbered `number`), made when it has none.
    std::uint32_t notesOf(const DependencyPtr& requirement, std::uint32_t number) {
        const std::uint32_t found = findNotes(number);
        return found != AddressTable::kAbsent ? found : addNotes(requirement, number);
    }
    std::uint32_t addNotes(const DependencyPtr& requirement, std::uint32_t number);
    // Files the notes at `position` under the requirement's `number`.
    void fileNotes(std::uint32_t number, std::uint32_t position);
    // In a pass: true when the noted contest of `notes` (null: none) on `level` is
    // known to stay undecided (a contest run again would end the same).
    bool noteHolds(RequirementNotes* notes, int level) {
        if (level > kLastNotedLevel) return false;
        index_->sync(necessary_);
        UndecidedNote* note = notes ? notes->knownAt(level) : nullptr;
        return note && note->holds(stateEpoch_, necessary_, *index_);
    }
    // The notes numbers of the deferred requirements, by position; an entry that names other
    // notes than its requirement's (the list changed since) is numbered again when read.
    std::vector<std::uint32_t> deferredNotes_;
    // In a pass: the first deferred requirement from `i` on that may settle on `level` (1 to
    // kLastNotedLevel), or the list's size: those before it are unsettled and their contests on
    // `level` known to stay undecided, so asking them would only answer false.
    std::size_t firstDeferredAsked(std::size_t i, int level);
    // Numbers deferred requirement `i` again by its requirement's notes: the position of those.
    std::uint32_t renumberDeferred(std::size_t i);
    Undecided undecided_;
    std::unordered_map<const Package*, TrialOutcome> trialOutcomes_;
    std::uint64_t stateEpoch_ = 0;
    // The storage of the running contest, kept to reuse: its candidates (the owners of the
    // requirement's resolvers, in order) and their checks, cmpPriority's answers between them,
    // and where a noted contest notes its questions. A contest never runs inside another of the
    // same resolver: its trials are resolvers of their own. Made by the first contest that finds
    // none; a black-choice trial borrows its parent's (ContestRoomLent).
    static constexpr signed char kUnordered = -1;
    static constexpr std::size_t kOrderedCandidates = 64;
    // What a contest knows of one candidate. Same-named candidates (versions of one package, met
    // side by side among the resolvers) share the answers about their name: the list and the
    // machine answer the same for both, and asked again a question would only be noted again.
    struct ContestCandidate {
        CandidateFacts facts;
        bool plain = false;
        bool resolvable = false;
        signed char requested = kUnasked;
        signed char removal = kUnasked;  // a listed remover takes its name away
        // The first candidate of the same name among those just before it (itself when none).
        std::uint32_t nameLead = 0;
    };
    struct ContestRoom {
        std::vector<const Dependency*> resolvers;
        std::vector<Package*> owners;
        std::vector<ContestCandidate> candidates;
        // Row by row; kUnordered where not asked.
        std::vector<signed char> orders;
        UndecidedNote::Questions questions;
        // The candidates' black-list state a kept contest is checked by, and the questions of
        // one kept.
        std::vector<bool> blackened;
        BaseReads keptScratch;
    };
    std::unique_ptr<ContestRoom> contestRoom_;
    // A resolver runs black-choice trials only while it admits a winner, after its contest: a
    // trial works in its parent's contest storage meanwhile instead of making its own.
    class ContestRoomLent;
    // While a noted contest runs: where the outcomes of the trials it compares by are noted (the
    // questions' `trialReads` and `outcomes`).
    UndecidedNote::Questions* consultedQuestions_ = nullptr;
    std::uint64_t outcomesEpoch_ = 0;
    std::size_t outcomesListSize_ = 0;
};
