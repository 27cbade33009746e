// PkgManagerSteps: the choice among the providers of a requirement. Each usable candidate meets
// every other: same-named ones are ranked by cmpPriority, differently named ones by smartGravity,
// one level of preference at a time.
#include "packages/pkg_manager_steps.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "packages/necessary_index.h"
#include "packages/resolver_repository.h"
#include "packages/source.h"
#include "system/error.h"
#include "system/log.h"
#include "system/version.h"

namespace {

// True when no entry of `list` from `from` on touches what `reads` noted. `index` follows `list`;
// past its base it answers by the questions noted (each entry would scan every question).
bool appendedLeaveUnread(const BaseReads& reads, std::size_t from, const PackageList& list,
                         const NecessaryIndex& index) {
    if (from >= list.size()) return true;
    if (from >= index.baseSize()) return !index.touchedSince(reads, from);
    for (std::size_t position = from; position < list.size(); ++position)
        if (reads.touchedBy(list[position])) return false;
    return true;
}

Preferred mirrored(Preferred preferred) {
    return preferred == Preferred::best ? Preferred::test : preferred == Preferred::test ? Preferred::best : preferred;
}

Preferred bySign(int comparison) {
    return comparison > 0 ? Preferred::best : comparison < 0 ? Preferred::test : Preferred::neither;
}

// The log text of one cmpPriority decision (made only when it does anything: contests decide
// by the hundred thousand).
Preferred decided(Preferred preferred, const char* criterion) {
    if (logLineDoesAnything(3))
        LogLine(3) << "      " << (preferred == Preferred::best ? "select" : "reject") << " currBest by cmpPriority ("
                   << criterion << ")";
    return preferred;
}

// The newer of two packages' versions. Versions are shared by their text: a package of the same
// version answers without its text being read.
Preferred newerVersion(const Package* best, const Package* test) {
    const Version& bestVersion = best->getVersion();
    const Version& testVersion = test->getVersion();
    return &bestVersion == &testVersion ? Preferred::neither : bySign(bestVersion.compare(testVersion));
}

// The first of the few candidates just before candidate `k` with its name, or `k`: versions of
// one package stand side by side among the resolvers of a requirement.
std::uint32_t nameLeadOf(const std::vector<Package*>& candidates, std::size_t k) {
    constexpr std::size_t kLooked = 8;
    std::size_t lead = k;
    for (std::size_t back = k; back > 0 && k - back < kLooked; --back) {
        if (candidates[back - 1]->getPooledName() != candidates[k]->getPooledName()) break;
        lead = back - 1;
    }
    return static_cast<std::uint32_t>(lead);
}

// Debug builds watch every level-4 trial outcome filed, to check the answer found when it is
// asked for again against the watch's.
#ifdef NDEBUG
constexpr bool kWatchingEveryOutcome = false;
#else
constexpr bool kWatchingEveryOutcome = true;
#endif

bool downloadable(const Package* package) {
    Source* source = package->getSource();
    return source && source->isDownloadable();
}

Preferred preferDownloadable(const Package* best, const Package* test) {
    bool bestDownloads = downloadable(best);
    bool testDownloads = downloadable(test);
    if (bestDownloads == testDownloads) return Preferred::neither;
    LogLine(3) << (bestDownloads ? "      select currBest by cmpPriority (source downloadable)"
                                 : "      select currTest by cmpPriority (source downloadable)");
    return bestDownloads ? Preferred::best : Preferred::test;
}

// The first versioned named provide of `package` that satisfies `requirement`; null when none.
const DependencyLogical* versionedProvide(const Package* package, const Dependency& requirement) {
    for (const DependencyPtr& provide : package->getProvides()) {
        const DependencyLogical* logical = asLogical(*provide);
        if (logical && logical->getVersion() && requirement.isSatisfiedBy(*logical)) return logical;
    }
    return nullptr;
}

// Level 5, first: for a named requirement, the candidate whose satisfying versioned provide is
// higher (one without such a provide loses against one with it).
Preferred preferHigherProvide(const DependencyPtr& requirement, const Package* best, const Package* test) {
    if (requirement->isFile()) return Preferred::neither;
    const DependencyLogical* bestProvide = versionedProvide(best, *requirement);
    const DependencyLogical* testProvide = versionedProvide(test, *requirement);
    Preferred preferred = bestProvide && testProvide
                              ? bySign(bestProvide->getVersion()->compare(*testProvide->getVersion()))
                          : bestProvide ? Preferred::best
                          : testProvide ? Preferred::test
                                        : Preferred::neither;
    if (preferred == Preferred::best)
        LogLine(3) << "      select currBest: satisfying logical provide has higher version.";
    else if (preferred == Preferred::test)
        LogLine(3) << "      reject currBest: satisfying logical provide of currTest has higher version.";
    return preferred;
}

// Level 5, then: the candidate with fewer requirements.
Preferred preferFewerRequirements(const Package* best, const Package* test) {
    std::size_t bestCount = best->getRequires().size();
    std::size_t testCount = test->getRequires().size();
    if (testCount < bestCount) {
        LogLine(3) << "      reject currBest: currTest has less dependencies.";
        return Preferred::test;
    }
    if (bestCount < testCount) {
        LogLine(3) << "      select currBest: currTest has more dependencies.";
        return Preferred::best;
    }
    return Preferred::neither;
}

// Level 3: the candidate whose name the build description prefers.
Preferred preferPreferredName(const Package* best, const Package* test) {
    const std::set<std::string>& preferred = preferredPackageNames();
    bool bestPreferred = preferred.count(best->getName()) != 0;
    bool testPreferred = preferred.count(test->getName()) != 0;
    if (bestPreferred == testPreferred) return Preferred::neither;
    LogLine(3) << (bestPreferred ? "      select currBest: it is a preferred package."
                                 : "      reject currBest: currTest is a preferred package.");
    return bestPreferred ? Preferred::best : Preferred::test;
}

// The counts of `total` beyond those of `base` (a list and its first entries).
ResolverStatistics countsBetween(const ResolverStatistics& total, const ResolverStatistics& base) {
    ResolverStatistics added;
    added.newUpdates = total.newUpdates - base.newUpdates;
    added.upgradedUpdates = total.upgradedUpdates - base.upgradedUpdates;
    added.removals = total.removals - base.removals;
    added.updatesSize = total.updatesSize - base.updatesSize;
    added.newBuild = total.newBuild - base.newBuild;
    added.upgradedBuild = total.upgradedBuild - base.upgradedBuild;
    added.buildSize = total.buildSize - base.buildSize;
    added.totalNew = total.totalNew - base.totalNew;
    added.totalUpgraded = total.totalUpgraded - base.totalUpgraded;
    added.totalRemovals = total.totalRemovals - base.totalRemovals;
    added.totalSize = total.totalSize - base.totalSize;
    return added;
}

ResolverStatistics countsAdded(const ResolverStatistics& base, const ResolverStatistics& added) {
    ResolverStatistics total;
    total.newUpdates = base.newUpdates + added.newUpdates;
    total.upgradedUpdates = base.upgradedUpdates + added.upgradedUpdates;
    total.removals = base.removals + added.removals;
    total.updatesSize = base.updatesSize + added.updatesSize;
    total.newBuild = base.newBuild + added.newBuild;
    total.upgradedBuild = base.upgradedBuild + added.upgradedBuild;
    total.buildSize = base.buildSize + added.buildSize;
    total.totalNew = base.totalNew + added.totalNew;
    total.totalUpgraded = base.totalUpgraded + added.totalUpgraded;
    total.totalRemovals = base.totalRemovals + added.totalRemovals;
    total.totalSize = base.totalSize + added.totalSize;
    return total;
}

// Notes the questions asked of an index in `reads` (null: nowhere) while it lives, then notes
// where it did before.
class NotingReads {
public:
    NotingReads(NecessaryIndex& index, BaseReads* reads) : index_(index), previous_(index.notedReads()) {
        index_.noteReads(reads);
    }
    ~NotingReads() { index_.noteReads(previous_); }
    NotingReads(const NotingReads&) = delete;
    NotingReads& operator=(const NotingReads&) = delete;

private:
    NecessaryIndex& index_;
    BaseReads* previous_;
};

// Gives a variable a value while it lives, then the value it had.
template <typename T>
class Setting {
public:
    Setting(T& slot, T value) : slot_(slot), previous_(slot) { slot_ = value; }
    ~Setting() { slot_ = previous_; }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    T& slot_;
    T previous_;
};

// Cuts a list back to the size it had when made, when destroyed.
class ListCutBack {
public:
    explicit ListCutBack(PackageList& list) : list_(list), size_(list.size()) {}
    ~ListCutBack() { list_.resize(size_); }
    ListCutBack(const ListCutBack&) = delete;
    ListCutBack& operator=(const ListCutBack&) = delete;

private:
    PackageList& list_;
    std::size_t size_;
};

}  // namespace

// --- The contest ------------------------------------------------------------------------------------

bool PkgManagerSteps::selectBestResolvers(const DependencyPtr& requirement, int level, bool skipResolvedCheck) {
    // Asked by the pass settling a requirement, which takes a restart noted (signalRestart).
    const bool restartsByValue = std::exchange(settling_, false) && inPass_;
    // Most calls of a pass end at once, the requirement settled or its noted contest still
    // undecided: answered before the tracer and the lines below, which tell of contests run.
    const std::uint32_t number = requirementNumber(requirement);
    if (inPass_ && reusingContestNotes) {
        if (!skipResolvedCheck && resolvedKeySet(resolvedKeyOf(number))) return true;
        const std::uint32_t notes = level <= kLastNotedLevel ? findNotes(number) : AddressTable::kAbsent;
        if (noteHolds(notes == AddressTable::kAbsent ? nullptr : &undecided_.notes[notes], level)) return false;
    }
    FunctionTracer trace("selectBestResolvers: resolve '", *requirement, "'");
    // The contest is run out of line: this frame stands below every trial nested in admitting a
    // winner.
    Contest contest;
    if (const std::optional<bool> settled =
            runContest(requirement, level, skipResolvedCheck, number, restartsByValue, contest))
        return *settled;
    markResolved(requirement);
    for (Package* winner : contest.winners) {
        Setting restarts(restartsByValue_, restartsByValue);
        noteFailure([&] { appendNecessaryPackage(winner); },
                    [&] { LogLine(1) << "Could not add package " << *winner << "to the list of required packages."; });
        if (restartPending_) break;
    }
    return true;
}

std::optional<bool> PkgManagerSteps::runContest(const DependencyPtr& requirement, int level, bool skipResolvedCheck,
                                                std::uint32_t number, bool restartsByValue, Contest& contest) {
    if (!inPass_) refreshOutsidePass();
    if (!skipResolvedCheck && isResolved(requirement, resolvedKeyOf(number))) {
        LogLine(3) << "selectBestResolvers: resolve '" << *requirement << "': is already resolved, skipped.";
        return true;
    }
    if (resolverDebugLogged()) {
        Package& owner = requirement->getOwner();
        LogLine(3) << "selectBestResolvers: resolve '" << *requirement << "' from " << owner.getFileName() << " ~"
                   << owner.getType() << " on level " << level << ":";
    }
    index_->sync(necessary_);
    const std::uint64_t epoch = stateEpoch_;
    const bool noted = level <= kLastNotedLevel && reusingContestNotes;
    // The notes stay in place while the contest runs: it meets no other requirement of this
    // resolver (its trials are resolvers of their own).
    std::uint32_t notes = AddressTable::kAbsent;
    if (noted) {
        notes = findNotes(number);
        UndecidedNote* known = notes == AddressTable::kAbsent ? nullptr : undecided_.notes[notes].knownAt(level);
        if (known && known->holds(epoch, necessary_, *index_)) return false;
        // Until the contest ends undecided again.
        if (known) {
            known->known = false;
            undecided_.forgetHeld(notes, level);
        }
    }
    ++counters_->contests;
    if (!contestRoom_) contestRoom_ = std::make_unique<ContestRoom>();
    if (const KeptContest* kept = noted ? keptContestHolding(requirement, number, level) : nullptr) {
        ++counters_->contestsReused;
        if (!kept->winners.empty()) {
            contest.winners = kept->winners;
            return std::nullopt;
        }
        // The questions it asked, as the contest would have noted them.
        BaseReads& reads = contestRoom_->questions.reads;
        const auto packagesEnd = kept->asked.begin() + kept->packagesAsked;
        for (auto asked = kept->asked.begin(); asked != packagesEnd; ++asked)
            reads.packages.insert(static_cast<const Package*>(*asked));
        for (auto asked = packagesEnd; asked != kept->asked.end(); ++asked)
            reads.names.insert(static_cast<const char*>(*asked));
        noteUndecided(requirement, number, level, epoch, notes, reads, contestRoom_->questions.trialReads);
        contestRoom_->questions.trialReads.clear();
        return false;
    }

    contest = [&] {
        if (!noted) return contestCandidates(requirement, level);
        contestRoom_->questions.clear();
        NotingReads noting(*index_, &contestRoom_->questions.reads);
        Setting consulted(consultedQuestions_, &contestRoom_->questions);
        return contestCandidates(requirement, level);
    }();
    bool undecided =
        contest.tied || (contest.winners.empty() && contest.usable != 0 && !isRpmlibDependency(requirement->getName()));
    // A contest that ends with winners to admit is kept too: the winners are admitted afresh.
    // A contest of a single candidate would cost no more than checking one kept.
    if (noted && (undecided || (!contest.tied && !contest.winners.empty())) &&
        !contestRoom_->questions.reads.wholeList && requirement->getResolvers().size() > 1 && sharesContests(level))
        keepContest(requirement, number, level, undecided ? std::vector<Package*>() : contest.winners,
                    contestRoom_->questions.reads, contestRoom_->questions.outcomes);
    if (noted && undecided) {
        contestRoom_->questions.reads.keepEachOnce();
        noteUndecided(requirement, number, level, epoch, notes, contestRoom_->questions.reads,
                      contestRoom_->questions.trialReads);
        // The trials' reads go with the note alone.
        contestRoom_->questions.trialReads.clear();
    }
    if (contest.tied) return false;
    if (contest.winners.empty() && isRpmlibDependency(requirement->getName())) return true;
    if (contest.usable == 0) {
        Setting failing(failingByValue_, restartsByValue && reportsFailureByValue_);
        blackListMasterAndThrowUnhappy(requirement);
        return true;  // a trial's failure noted (failure_)
    }
    if (contest.winners.empty()) return false;
    return std::nullopt;
}

PkgManagerSteps::Contest PkgManagerSteps::contestCandidates(const DependencyPtr& requirement, int level) {
    // Taken once: a trial comparison may not change the resolvers, but the contest must not
    // depend on that. The resolvers stay alive as provides of their owners.
    const std::span<const DependencyPtr> resolvers = requirement->getResolvers();
    const std::size_t count = resolvers.size();
    contestRoom_->resolvers.resize(count);
    contestRoom_->owners.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        contestRoom_->resolvers[k] = resolvers[k].get();
        contestRoom_->owners[k] = &resolvers[k]->getOwner();
    }
    // Whether a candidate is black-listed, leaving or resolvable cannot change during the contest
    // (trials work on their own lists), so each is asked once. A candidate that passes every
    // check writes no line; while debug lines are logged the checks run in full for their lines,
    // but every candidate is asked about up front all the same: a contest asks the same questions
    // whatever the log takes (a trial's outcome is kept by its questions).
    contestRoom_->candidates.assign(count, ContestCandidate());
    // The table of same-named answers only while it stays small.
    contestRoom_->orders.assign(count <= kOrderedCandidates ? count * count : 0, kUnordered);
    for (std::size_t k = 0; k < count; ++k) {
        Package* candidate = contestRoom_->owners[k];
        ContestCandidate& checked = contestRoom_->candidates[k];
        checked.nameLead = nameLeadOf(contestRoom_->owners, k);
        signed char& removal = contestRoom_->candidates[checked.nameLead].removal;
        checked.plain = !isBlackListed(candidate, true) &&
                        (candidate->isDummyRemover() || !factOf(removal, [&] { return isScheduledForRemoval(candidate); }));
        checked.resolvable = repository_->isResolvable(*candidate);
    }
    Contest contest;
    // A line is made only when it writes something: with a log file open even a filtered one
    // writes its nesting marks.
    const bool logged = logLineWritesAnything(3);
    const bool made = logLineDoesAnything(3);
    for (std::size_t i = 0; i < count; ++i) {
        Package* best = contestRoom_->owners[i];
        if (!takesPartAgainst(i, best)) continue;
        ++contest.usable;
        if (logged)
            LogLine(3) << "  currBest: " << *best << " ~" << best->getType() << " (provides '"
                       << *contestRoom_->resolvers[i] << "')";
        Standing standing = standingOf(requirement, i, level);
        if (standing == Standing::rejected) continue;
        if (standing == Standing::tied) {
            if (made)
                LogLine(3) << "selectBestResolvers: can't resolve '" << *requirement << "' on this level (" << level
                           << ")";
            contest.winners.clear();
            contest.tied = true;
            return contest;
        }
        if (made) LogLine(3) << "  package " << *best << " is scheduled for addition to necessaryList";
        contest.winners.push_back(best);
    }
    return contest;
}

bool PkgManagerSteps::takesPart(const Dependency& resolver, Package* candidate, bool unresolvableAllowed) {
    if (isBlackListed(candidate, false)) {
        LogLine(3) << *candidate << " skip.";
        return false;
    }
    if (isLeaving(candidate)) return false;
    if (!repository_->isResolvable(*candidate) && !unresolvableAllowed) {
        LogLine(3) << "Skip resolver '" << resolver.getName() << "' that is provided by package '"
                   << candidate->getName() << "' because this package is not resolvable.";
        return false;
    }
    return true;
}

// A candidate that passed every check up front takes part without asking again (and without a
// line: it would write none).
bool PkgManagerSteps::takesPartAgainst(std::size_t k, const Package* best) {
    bool bestIsDummy = best->getType() == Package::kTypeDummy;
    const ContestCandidate& checked = contestRoom_->candidates[k];
    if (checked.plain && (checked.resolvable || bestIsDummy) && !resolverDebugLogged()) return true;
    return takesPart(*contestRoom_->resolvers[k], contestRoom_->owners[k], bestIsDummy);
}

PkgManagerSteps::Standing PkgManagerSteps::standingOf(const DependencyPtr& requirement, std::size_t i, int level) {
    Package* best = contestRoom_->owners[i];
    // A line is made only when it writes something: with a log file open even a filtered one
    // writes its nesting marks.
    const bool logged = logLineWritesAnything(3);
    const bool made = logLineDoesAnything(3);
    bool tied = false;
    for (std::size_t j = 0; j < contestRoom_->owners.size(); ++j) {
        Package* test = contestRoom_->owners[j];
        if (test == best) continue;
        if (!takesPartAgainst(j, best)) continue;
        if (logged)
            LogLine(3) << "    currTest: " << *test << " ~" << test->getType() << " (provides '"
                       << *contestRoom_->resolvers[j] << "')";
        if (test->getPooledName() == best->getPooledName()) {
            Preferred preferred = sameNamedOrder(i, j, logged);
            if (preferred == Preferred::best) continue;
            // Equal same-named candidates: the one met first in the resolvers stays.
            if (preferred == Preferred::test || i >= j) {
                if (preferred == Preferred::neither && made) LogLine(3) << "      reject currBest by index.";
                return Standing::rejected;
            }
            if (made) LogLine(3) << "      select currBest by index.";
            continue;
        }
        shareNameFacts(i);
        shareNameFacts(j);
        const Preferred preferred = gravityBetween(requirement, best, contestRoom_->candidates[i].facts, test,
                                                   contestRoom_->candidates[j].facts, level);
        shareNameFacts(i);
        shareNameFacts(j);
        switch (preferred) {
            case Preferred::best:
                if (made) LogLine(3) << "      select currBest by smartGravity().";
                break;
            case Preferred::test:
                if (made) LogLine(3) << "      reject currBest by smartGravity().";
                return Standing::rejected;
            case Preferred::neither:
                if (made) LogLine(3) << "      packages are equal on this level";
                tied = true;
                break;
        }
    }
    return tied ? Standing::tied : Standing::wins;
}

// --- Same-named candidates --------------------------------------------------------------------------

// cmpPriority answers the mirror image when its candidates swap places (each criterion compares
// both the same way), and asked again it could only write its lines again: without lines, the
// answer for `j` against `i` gives the one for `i` against `j`.
Preferred PkgManagerSteps::sameNamedOrder(std::size_t i, std::size_t j, bool logged) {
    const std::size_t count = contestRoom_->owners.size();
    if (!contestRoom_->orders.empty() && !logged && contestRoom_->orders[j * count + i] != kUnordered)
        return mirrored(static_cast<Preferred>(contestRoom_->orders[j * count + i]));
    const bool bestRequested = candidateRequested(i);
    Preferred preferred =
        cmpPriority(contestRoom_->owners[i], bestRequested, contestRoom_->owners[j], candidateRequested(j));
    if (!contestRoom_->orders.empty()) contestRoom_->orders[i * count + j] = static_cast<signed char>(preferred);
    return preferred;
}

bool PkgManagerSteps::candidateRequested(std::size_t k) {
    return factOf(contestRoom_->candidates[k].requested, [&] { return isRequested(contestRoom_->owners[k]); });
}

void PkgManagerSteps::shareNameFacts(std::size_t k) {
    ContestCandidate& candidate = contestRoom_->candidates[k];
    if (candidate.nameLead == k) return;
    CandidateFacts& own = candidate.facts;
    CandidateFacts& lead = contestRoom_->candidates[candidate.nameLead].facts;
    for (auto fact : {&CandidateFacts::listed, &CandidateFacts::installed}) {
        if (own.*fact == kUnasked) own.*fact = lead.*fact;
        if (lead.*fact == kUnasked) lead.*fact = own.*fact;
    }
}

Preferred PkgManagerSteps::cmpPriority(Package* best, Package* test) {
    const bool bestRequested = isRequested(best);
    return cmpPriority(best, bestRequested, test, isRequested(test));
}

Preferred PkgManagerSteps::cmpPriority(Package* best, bool bestRequested, Package* test, bool testRequested) {
    if (bestRequested != testRequested) return decided(bestRequested ? Preferred::best : Preferred::test, "requested");
    if (bestRequested || best->getType() == Package::kTypeBuild || test->getType() == Package::kTypeBuild) {
        Preferred newer = newerVersion(best, test);
        if (newer != Preferred::neither) return decided(newer, "requested version");
    }
    // The option decides whether a newer version beats an installed one.
    Preferred preferred = Preferred::neither;
    if (upgradeSystemPackages_) {
        if ((preferred = newerVersion(best, test)) != Preferred::neither)
            return decided(preferred, "version (1)");
        if ((preferred = archPriority(best, test)) != Preferred::neither)
            return decided(preferred, "arch priority (2)");
        if ((preferred = sourceKindPriority(best, test)) != Preferred::neither)
            return decided(preferred, "dir priority (3)");
    } else {
        if ((preferred = sourceKindPriority(best, test)) != Preferred::neither)
            return decided(preferred, "dir priority (1)");
        if ((preferred = newerVersion(best, test)) != Preferred::neither)
            return decided(preferred, "version (2)");
        if ((preferred = archPriority(best, test)) != Preferred::neither)
            return decided(preferred, "arch priority (3)");
    }
    return preferDownloadable(best, test);
}

Preferred PkgManagerSteps::archPriority(const Package* best, const Package* test) const {
    if (best->getPooledArch() == test->getPooledArch()) return Preferred::neither;
    return compareArchitectures(best->getArch(), test->getArch(), effectiveArchitecture(osArch_));
}

Preferred PkgManagerSteps::sourceKindPriority(const Package* best, const Package* test) const {
    return compareSourceKinds(best->getType(), test->getType());
}

// --- Differently named candidates, one level of preference at a time ---------------------------------

Preferred PkgManagerSteps::smartGravity(const DependencyPtr& requirement, Package* best, Package* test, int level) {
    CandidateFacts bestFacts;
    CandidateFacts testFacts;
    return gravityBetween(requirement, best, bestFacts, test, testFacts, level);
}

Preferred PkgManagerSteps::gravityBetween(const DependencyPtr& requirement, Package* best, CandidateFacts& bestFacts,
                                          Package* test, CandidateFacts& testFacts, int level) {
    index_->sync(necessary_);
    Preferred listed = preferListed(best, bestFacts, test, testFacts);
    if (listed != Preferred::neither) return listed;
    switch (level) {
        case 1: return Preferred::neither;
        case 2: return preferOnTheMachine(best, bestFacts, test, testFacts);
        case 3: return preferPreferredName(best, test);
        case 4: return preferByTrials(best, test);
        default: {
            Preferred preferred = preferHigherProvide(requirement, best, test);
            return preferred != Preferred::neither ? preferred : preferFewerRequirements(best, test);
        }
    }
}

// Every level: a candidate whose name is listed already.
Preferred PkgManagerSteps::preferListed(const Package* best, CandidateFacts& bestFacts, const Package* test,
                                        CandidateFacts& testFacts) const {
    if (necessary_.empty()) return Preferred::neither;
    bool bestListed = factOf(bestFacts.listed, [&] { return index_->hasName(best->getPooledName()); });
    bool testListed = factOf(testFacts.listed, [&] { return index_->hasName(test->getPooledName()); });
    if (bestListed == testListed) return Preferred::neither;
    LogLine(3) << (bestListed ? "      select currBest: it is already in necessaryList."
                              : "      reject currBest: currTest is already in necessaryList.");
    return bestListed ? Preferred::best : Preferred::test;
}

// Level 2: what the machine and the list already hold.
Preferred PkgManagerSteps::preferOnTheMachine(Package* best, CandidateFacts& bestFacts, Package* test,
                                              CandidateFacts& testFacts) {
    Preferred preferred = preferInstalled(best, bestFacts, test, testFacts);
    if (preferred == Preferred::neither) preferred = preferWithoutConflicts(best, bestFacts, test, testFacts);
    if (preferred == Preferred::neither) preferred = preferInstallableAlone(best, bestFacts, test, testFacts);
    return preferred;
}

// A candidate of an installed name, unless a listed remover takes that name away.
Preferred PkgManagerSteps::preferInstalled(const Package* best, CandidateFacts& bestFacts, const Package* test,
                                           CandidateFacts& testFacts) {
    const auto installed = [this](const Package* package) {
        return repository_->hasInstalledNamed(package->getPooledName());
    };
    bool bestInstalled = factOf(bestFacts.installed, [&] { return installed(best); });
    bool testInstalled = factOf(testFacts.installed, [&] { return installed(test); });
    if (!bestInstalled && !testInstalled) return Preferred::neither;
    if (testInstalled && isScheduledForRemoval(test)) {
        LogLine(3) << "      select currBest: currTest is obsoleted and installed.";
        return Preferred::best;
    }
    if (bestInstalled && isScheduledForRemoval(best)) {
        LogLine(3) << "      reject currBest: currBest is obsoleted and installed.";
        return Preferred::test;
    }
    if (bestInstalled == testInstalled) return Preferred::neither;
    LogLine(3) << (bestInstalled ? "      select currBest: it has some version already installed."
                                 : "      reject currBest: currTest has some version already installed.");
    return bestInstalled ? Preferred::best : Preferred::test;
}

// A candidate that conflicts with no installed or listed package.
Preferred PkgManagerSteps::preferWithoutConflicts(Package* best, CandidateFacts& bestFacts, Package* test,
                                                  CandidateFacts& testFacts) {
    bool bestConflicts = factOf(bestFacts.conflicts, [&] { return conflictsWithSystemOrNecessary(best); });
    bool testConflicts = factOf(testFacts.conflicts, [&] { return conflictsWithSystemOrNecessary(test); });
    if (bestConflicts == testConflicts) return Preferred::neither;
    LogLine(3) << (bestConflicts ? "      reject currBest: currBest conflicts with system or necessary package."
                                 : "      select currBest: currTest conflicts with system or necessary package.");
    return bestConflicts ? Preferred::test : Preferred::best;
}

// A candidate whose requirements installed or listed packages meet already.
Preferred PkgManagerSteps::preferInstallableAlone(const Package* best, CandidateFacts& bestFacts, const Package* test,
                                                  CandidateFacts& testFacts) const {
    bool bestAlone = factOf(bestFacts.alone, [&] { return installableAlone(best); });
    bool testAlone = factOf(testFacts.alone, [&] { return installableAlone(test); });
    if (bestAlone == testAlone) return Preferred::neither;
    LogLine(3) << (bestAlone ? "      select currBest: we can install it without any packages."
                             : "      reject currBest: we can install currTest without any packages.");
    return bestAlone ? Preferred::best : Preferred::test;
}

// Level 4: the candidate whose trial resolution ends well with fewer removals, then fewer new
// packages.
Preferred PkgManagerSteps::preferByTrials(Package* best, Package* test) {
    if (!trialsLeft()) {
        LogLine(3) << "      no trials left: neither is preferred.";
        return Preferred::neither;
    }
    ResolverStatistics withBest;
    ResolverStatistics withTest;
    if (!runGravityTrial(best, withBest)) {
        LogLine(3) << "      reject currBest by resolving of branch error.";
        return Preferred::test;
    }
    if (!runGravityTrial(test, withTest)) {
        LogLine(3) << "      select currBest by resolving of currTest branch error.";
        return Preferred::best;
    }
    if (withBest.removals != withTest.removals) {
        bool fewer = withBest.removals < withTest.removals;
        LogLine(3) << (fewer ? "      select currBest: less packages to remove."
                             : "      reject currBest: more packages to remove.");
        return fewer ? Preferred::best : Preferred::test;
    }
    if (withBest.newUpdates != withTest.newUpdates) {
        bool fewer = withBest.newUpdates < withTest.newUpdates;
        LogLine(3) << (fewer ? "      select currBest: less packages to install."
                             : "      reject currBest: more packages to install.");
        return fewer ? Preferred::best : Preferred::test;
    }
    return Preferred::neither;
}

// --- What the comparisons ask -------------------------------------------------------------------------

bool PkgManagerSteps::isScheduledForRemoval(const Package* package) const {
    return index_->removalScheduled(package->getPooledName());
}

bool PkgManagerSteps::isLeaving(const Package* package) const {
    // A package whose name a listed remover takes away cannot also meet a requirement: keeping
    // the installed one, or bringing in another version, would undo the removal.
    if (package->isDummyRemover() || !isScheduledForRemoval(package)) return false;
    LogLine(3) << *package << " skip, it is removed.";
    return true;
}

bool PkgManagerSteps::conflictsWithSystemOrNecessary(Package* package) {
    for (const PackageList& related : {repository_->findConflictsOf(package), repository_->findConflictersOf(package)})
        for (Package* other : related)
            if (other->getType() == Package::kTypeSystem || index_->contains(other)) return true;
    return false;
}

bool PkgManagerSteps::installableAlone(const Package* package) const {
    return std::all_of(
        package->getRequires().begin(), package->getRequires().end(), [&](const DependencyPtr& requirement) {
            return std::any_of(requirement->getResolvers().begin(), requirement->getResolvers().end(),
                               [&](const DependencyPtr& resolver) {
                                   const Package* owner = &resolver->getOwner();
                                   return owner->getType() == Package::kTypeSystem || index_->contains(owner);
                               });
        });
}

// --- The trials of level 4 ----------------------------------------------------------------------------

bool PkgManagerSteps::runGravityTrial(Package* candidate, ResolverStatistics& result) {
    TrialOutcome* known = knownTrialOutcome(candidate);
    if (!known) known = &newTrialOutcome(candidate);
    noteConsulted(candidate, *known);
    result = known->succeeded ? countsAdded(index_->statistics(), known->added) : ResolverStatistics();
    return known->succeeded;
}

PkgManagerSteps::TrialOutcome* PkgManagerSteps::knownTrialOutcome(const Package* candidate) {
    if (outcomesEpoch_ != stateEpoch_ || necessary_.size() < outcomesListSize_) {
        trialOutcomes_.clear();
        outcomesEpoch_ = stateEpoch_;
    }
    outcomesListSize_ = necessary_.size();
    index_->sync(necessary_);
    auto known = trialOutcomes_.find(candidate);
    if (known != trialOutcomes_.end()) {
        if (trialOutcomeHolds(known->second)) return &known->second;
        trialOutcomes_.erase(known);
    }
    if (!reusingTrialOutcomesAcrossStates || !keepsTrialOutcomes()) return nullptr;
    auto candidates = keptTrialOutcomes_->byCandidate.find(candidate);
    if (candidates == keptTrialOutcomes_->byCandidate.end()) return nullptr;
    for (auto other = candidates->second.rbegin(); other != candidates->second.rend(); ++other) {
        if (!answersHold(**other)) continue;
        TrialOutcome outcome;
        outcome.succeeded = (*other)->succeeded;
        outcome.added = (*other)->added;
        outcome.reads = (*other)->reads;
        return &fileTrialOutcome(candidate, std::move(outcome));
    }
    return nullptr;
}

PkgManagerSteps::TrialOutcome& PkgManagerSteps::newTrialOutcome(Package* candidate) {
    TrialOutcome outcome;
    auto reads = std::make_shared<BaseReads>();
    outcome.succeeded = runGravityTrialOnce(candidate, outcome.added, *reads);
    reads->compact();
    outcome.reads = std::move(reads);
    if (outcome.succeeded) outcome.added = countsBetween(outcome.added, index_->statistics());
    if (reusingTrialOutcomesAcrossStates && keepsTrialOutcomes() && !outcome.reads->wholeList) {
        auto answers = std::make_shared<KeptTrialOutcome>(answersTo(outcome.reads));
        answers->succeeded = outcome.succeeded;
        answers->added = outcome.added;
        auto& keptOfCandidate = keptTrialOutcomes_->byCandidate[candidate];
        keptOfCandidate.push_back(std::move(answers));
        // The latest are the likeliest to hold again; a few bound the memory kept.
        constexpr std::size_t kKeptPerCandidate = 4;
        if (keptOfCandidate.size() > kKeptPerCandidate) keptOfCandidate.erase(keptOfCandidate.begin());
    }
    return fileTrialOutcome(candidate, std::move(outcome));
}

PkgManagerSteps::TrialOutcome& PkgManagerSteps::fileTrialOutcome(const Package* candidate, TrialOutcome outcome) {
    outcome.listSize = necessary_.size();
    outcome.watcher = newWatcher();
    // Most outcomes filed are not asked for again in this state (a kept contest looks up each of
    // its trials' outcomes once): their few questions are checked when asked, not watched
    // meanwhile. Debug builds watch them all the same, to check the one answer by the other.
    if (kWatchingEveryOutcome || !checkingOutcomesWhenAsked) index_->watch(outcome.watcher, *outcome.reads);
    return trialOutcomes_.emplace(candidate, std::move(outcome)).first->second;
}

void PkgManagerSteps::noteConsulted(const Package* candidate, const TrialOutcome& outcome) {
    if (!consultedQuestions_) return;
    std::vector<std::shared_ptr<const BaseReads>>& trialReads = consultedQuestions_->trialReads;
    if (std::find(trialReads.begin(), trialReads.end(), outcome.reads) != trialReads.end()) return;
    trialReads.push_back(outcome.reads);
    ConsultedOutcome& consulted = consultedQuestions_->outcomes.emplace_back();
    consulted.candidate = candidate;
    consulted.succeeded = outcome.succeeded;
    if (!outcome.succeeded) return;
    consulted.removals = outcome.added.removals;
    consulted.newUpdates = outcome.added.newUpdates;
}

// An outcome holds while the list is the one it was found on, or has grown by entries its trial
// did not ask about.
bool PkgManagerSteps::trialOutcomeHolds(TrialOutcome& outcome) const {
    if (outcome.listSize == necessary_.size()) return true;
    if (!reusingContestNotes || outcome.reads->wholeList) return false;
    const bool watched = !checkingOutcomesWhenAsked && !index_->watchLost();
    bool touched = watched ? index_->watchedTouchedSince(outcome.watcher, outcome.listSize)
                           : !appendedLeaveUnread(*outcome.reads, outcome.listSize, necessary_, *index_);
    assert(index_->watchLost() || touched == index_->watchedTouchedSince(outcome.watcher, outcome.listSize));
    if (touched) return false;
    outcome.listSize = necessary_.size();
    return true;
}

bool PkgManagerSteps::notesOutliveTakenSteps() {
    // Without the state change, a contest or a trial a note or an outcome answers is not asked
    // again: only those that would write no line of the shipped level asked again stay, whatever
    // the log takes, as a note answers a contest within a pass. A noted contest writes detail
    // lines alone; a trial that succeeded without reading the whole list (no restart in it) does
    // too, and its outcome kept for the resolution spares it being run again anyway.
    if (!keepingNotesOverTakenSteps) return false;
    std::vector<const BaseReads*> silent;
    if (outcomesEpoch_ == stateEpoch_) {
        for (auto outcome = trialOutcomes_.begin(); outcome != trialOutcomes_.end();) {
            if (!answeredAgainSilently(outcome->first, outcome->second)) {
                outcome = trialOutcomes_.erase(outcome);
                continue;
            }
            silent.push_back(outcome->second.reads.get());
            ++outcome;
        }
    }
    std::sort(silent.begin(), silent.end());
    for (std::uint32_t position = 0; position < undecided_.notes.size(); ++position) {
        const RequirementNotes& notes = undecided_.notes[position];
        for (int level = 1; level <= kLastNotedLevel; ++level) {
            UndecidedNote* note = notes.knownAt(level);
            if (!note || !note->known || note->epoch != stateEpoch_) continue;
            const auto trials = note->asked->trials();
            const bool kept =
                !note->readsWholeList &&
                std::all_of(trials.begin(), trials.end(), [&silent](const std::shared_ptr<const BaseReads>& trial) {
                    return std::binary_search(silent.begin(), silent.end(), trial.get());
                });
            if (kept) continue;
            note->known = false;
            undecided_.forgetHeld(position, level);
        }
    }
    return true;
}

bool PkgManagerSteps::answeredAgainSilently(const Package* candidate, const TrialOutcome& outcome) const {
    if (!outcome.succeeded || outcome.reads->wholeList) return false;
    // Run again, it would keep nothing for the resolution.
    if (!keepsTrialOutcomes()) return true;
    // Asked again, it would be answered by a kept outcome that holds.
    const auto kept = keptTrialOutcomes_->byCandidate.find(candidate);
    return kept != keptTrialOutcomes_->byCandidate.end() &&
           std::any_of(kept->second.begin(), kept->second.end(),
                       [&outcome](const std::shared_ptr<const KeptTrialOutcome>& other) {
                           return other->reads == outcome.reads;
                       });
}

bool PkgManagerSteps::keepsTrialOutcomes() const {
    return repository_->packageCount() == keptTrialOutcomes_->top->packageCount();
}

void PkgManagerSteps::collectNamed(const char* name, std::vector<std::pair<const char*, const Package*>>& named) {
    std::vector<std::size_t>& positions = positionsScratch_;
    positions.clear();
    index_->collectNamePositions(PooledString::ofHandle(name), positions);
    const std::size_t first = named.size();
    for (std::size_t position : positions) named.emplace_back(name, necessary_[position]);
    std::sort(named.begin() + static_cast<std::ptrdiff_t>(first), named.end());
}

PkgManagerSteps::KeptTrialOutcome PkgManagerSteps::answersTo(const std::shared_ptr<const BaseReads>& reads) {
    // The contest running does not ask these itself: it takes the trial's questions from its reads.
    NotingReads notNoted(*index_, nullptr);
    index_->sync(necessary_);
    KeptTrialOutcome answers;
    answers.reads = reads;
    answers.packageCount = repository_->packageCount();
    for (const Package* package : reads->packages)
        if (index_->contains(package)) answers.listed.push_back(package);
    for (const char* name : reads->names) {
        collectNamed(name, answers.named);
        if (index_->removalScheduled(PooledString::ofHandle(name))) answers.removed.push_back(name);
    }
    for (const Package* package : reads->black)
        if (isBlackListed(package, true)) answers.blackened.push_back(package);
    return answers;
}

bool PkgManagerSteps::answersHold(const KeptTrialOutcome& kept) {
    if (kept.packageCount != repository_->packageCount()) return false;
    const BaseReads& reads = *kept.reads;
    // The black-list questions are noted by the passes and trials around whatever the answers,
    // as answersTo notes them: all are asked.
    std::size_t matched = 0;
    bool holds = true;
    for (const Package* package : reads.black) {
        if (!isBlackListed(package, true)) continue;
        holds = holds && matched < kept.blackened.size() && kept.blackened[matched] == package;
        ++matched;
    }
    holds = holds && matched == kept.blackened.size();
    // The list's questions are noted only where an index around notes what it is asked: there
    // each is asked as answersTo would; elsewhere the first answer that differs ends the check.
    NotingReads notNoted(*index_, nullptr);
    index_->sync(necessary_);
    const bool asksAll = index_->notesQuestions();
    if (!holds && !asksAll) return false;
    matched = 0;
    for (const Package* package : reads.packages) {
        if (!index_->contains(package)) continue;
        holds = holds && matched < kept.listed.size() && kept.listed[matched] == package;
        ++matched;
        if (!holds && !asksAll) return false;
    }
    holds = holds && matched == kept.listed.size();
    std::size_t namedMatched = 0;
    matched = 0;
    std::vector<std::pair<const char*, const Package*>>& named = namedScratch_;
    for (const char* name : reads.names) {
        named.clear();
        collectNamed(name, named);
        holds = holds && namedMatched + named.size() <= kept.named.size() &&
                std::equal(named.begin(), named.end(), kept.named.begin() + static_cast<std::ptrdiff_t>(namedMatched));
        namedMatched += named.size();
        if (index_->removalScheduled(PooledString::ofHandle(name))) {
            holds = holds && matched < kept.removed.size() && kept.removed[matched] == name;
            ++matched;
        }
        if (!holds && !asksAll) return false;
    }
    return holds && namedMatched == kept.named.size() && matched == kept.removed.size();
}

void PkgManagerSteps::noteUndecided(const DependencyPtr& requirement, std::uint32_t number, int level,
                                    std::uint64_t epoch, std::uint32_t& notes, const BaseReads& reads,
                                    std::span<const std::shared_ptr<const BaseReads>> trialReads) {
    if (notes == AddressTable::kAbsent) notes = addNotes(requirement, number);
    UndecidedNote& note = undecided_.notes[notes].at(level);
    undecided_.forgetHeld(notes, level);
    note.asked = NotedQuestions::of(reads, trialReads);
    note.undecidedAt(epoch, necessary_.size());
    note.watcher = newWatcher();
    index_->watch(note.watcher, reads);
    for (const std::shared_ptr<const BaseReads>& trial : trialReads) index_->watch(note.watcher, *trial);
}

bool PkgManagerSteps::sharesContests(int level) const {
    // The requested packages are the start packages alone, read by no index of a parent; the
    // black-list questions are noted by the passes around alone, and the list's by none.
    if (!reusingKeptContests || level < kFirstKeptContestLevel || level > kLastKeptContestLevel ||
        !keepsTrialOutcomes() || !requested_.empty() || requestedBase_ || sharesParentList_ || !startCopy_ ||
        firstNoting() || index_->notesQuestions() || necessary_.empty() || resolverDebugLogged())
        return false;
    const KeptTrialOutcomes& kept = *keptTrialOutcomes_;
    return !kept.contestsStart || (kept.contestsStart == startCopy_ && kept.contestsOsArch == osArch_ &&
                                   kept.contestsPackageCount == repository_->packageCount());
}

void PkgManagerSteps::keepContest(const DependencyPtr& requirement, std::uint32_t number, int level,
                                  const std::vector<Package*>& winners, const BaseReads& reads,
                                  const std::vector<ConsultedOutcome>& outcomes) {
    KeptTrialOutcomes& keptOutcomes = *keptTrialOutcomes_;
    if (!keptOutcomes.contestsStart) {
        keptOutcomes.contestsStart = startCopy_;
        keptOutcomes.contestsOsArch = osArch_;
        keptOutcomes.contestsPackageCount = repository_->packageCount();
    }
    // The contest kept before is replaced in its room: thousands are replaced again and again.
    KeptContest& kept = keptOutcomes.contests[KeptTrialOutcomes::contestKey(number, level)];
    kept.winners.assign(winners.begin(), winners.end());
    kept.outcomes.assign(outcomes.begin(), outcomes.end());
    BaseReads& asked = contestRoom_->keptScratch;
    asked = reads;
    asked.keepEachOnce();
    kept.asked.assign(asked.packages.begin(), asked.packages.end());
    kept.packagesAsked = static_cast<std::uint32_t>(kept.asked.size());
    kept.asked.insert(kept.asked.end(), asked.names.begin(), asked.names.end());
    kept.answers.clear();
    candidatesBlackened(requirement, kept.answers);
    for (const Package* package : asked.packages) kept.answers.push_back(index_->contains(package));
    for (const char* name : asked.names) {
        kept.answers.push_back(index_->hasName(PooledString::ofHandle(name)));
        kept.answers.push_back(index_->removalScheduled(PooledString::ofHandle(name)));
    }
}

const PkgManagerSteps::KeptContest* PkgManagerSteps::keptContestHolding(const DependencyPtr& requirement,
                                                                        std::uint32_t number, int level) {
    // The contest answered writes none of its lines: only while they would write nothing at all.
    if (logLineWritesAnything(3) || !sharesContests(level)) return nullptr;
    const auto found = keptTrialOutcomes_->contests.find(KeptTrialOutcomes::contestKey(number, level));
    if (found == keptTrialOutcomes_->contests.end()) return nullptr;
    const KeptContest& kept = found->second;
    // Asked of every candidate, as the contest would: the passes around note the questions.
    std::vector<bool>& blackened = contestRoom_->blackened;
    blackened.clear();
    candidatesBlackened(requirement, blackened);
    if (kept.answers.size() < blackened.size() || !std::equal(blackened.begin(), blackened.end(), kept.answers.begin()))
        return nullptr;
    index_->sync(necessary_);
    if (!listAnswersHold(kept, blackened.size())) return nullptr;
    contestRoom_->questions.clear();
    // Where the answers are the same, the contest would compare by the same trials in the same
    // order up to the first outcome that differs: looking them up so looks up what it would. A
    // trial that would run leaves the contest to run it.
    Setting consulted(consultedQuestions_, &contestRoom_->questions);
    for (const ConsultedOutcome& outcome : kept.outcomes) {
        const TrialOutcome* known = knownTrialOutcome(outcome.candidate);
        if (!known) return nullptr;
        const std::size_t consultedBefore = contestRoom_->questions.outcomes.size();
        noteConsulted(outcome.candidate, *known);
        if (contestRoom_->questions.outcomes.size() == consultedBefore ||
            !(contestRoom_->questions.outcomes.back() == outcome))
            return nullptr;
    }
    return &kept;
}

void PkgManagerSteps::candidatesBlackened(const DependencyPtr& requirement, std::vector<bool>& answers) const {
    for (const DependencyPtr& resolver : requirement->getResolvers())
        answers.push_back(isBlackListed(&resolver->getOwner(), true));
}

bool PkgManagerSteps::listAnswersHold(const KeptContest& kept, std::size_t from) const {
    std::size_t answer = from;
    const auto packagesEnd = kept.asked.begin() + kept.packagesAsked;
    for (auto asked = kept.asked.begin(); asked != packagesEnd; ++asked)
        if (index_->contains(static_cast<const Package*>(*asked)) != kept.answers[answer++]) return false;
    for (auto asked = packagesEnd; asked != kept.asked.end(); ++asked) {
        const PooledString name = PooledString::ofHandle(static_cast<const char*>(*asked));
        if (index_->hasName(name) != kept.answers[answer++]) return false;
        if (index_->removalScheduled(name) != kept.answers[answer++]) return false;
    }
    return true;
}

std::uint32_t PkgManagerSteps::requirementNumber(const DependencyPtr& requirement) {
    const auto next = static_cast<std::uint32_t>(requirementNumbers_->size());
    const std::uint32_t number = requirementNumbers_->findOrAdd(requirement.get(), next);
    // Keyed at once, and held: its address keeps its number.
    if (number == next) resolvedKeys_->add(requirement);
    return number;
}

std::uint32_t PkgManagerSteps::addNotes(const DependencyPtr& requirement, std::uint32_t number) {
    const auto position = static_cast<std::uint32_t>(undecided_.notes.size());
    RequirementNotes& notes = undecided_.notes.emplace_back();
    undecided_.held.push_back(0);
    notes.requirement = requirement;
    notes.number = number;
    if (!undecided_.numbers.empty()) {
        fileNotes(number, position);
    } else if (undecided_.notes.size() > kSearchedNotes) {
        // Too many to search: every note so far is filed now.
        for (std::uint32_t listed = 0; listed < undecided_.notes.size(); ++listed)
            fileNotes(undecided_.notes[listed].number, listed);
    }
    return position;
}

void PkgManagerSteps::fileNotes(std::uint32_t number, std::uint32_t position) {
    if (number >= undecided_.numbers.size())
        undecided_.numbers.resize(std::max<std::size_t>(number + 1, requirementNumbers_->size()),
                                  AddressTable::kAbsent);
    undecided_.numbers[number] = position;
}

bool PkgManagerSteps::UndecidedNote::holdsOnGrownList(const PackageList& list, const NecessaryIndex& index) {
    if (list.size() < listSize || readsWholeList) return false;
    if (!index.watchLost()) {
        // The index told the note's watcher of every entry since that touches its questions.
        if (index.watchedTouchedSince(watcher, listSize)) return false;
    } else {
        if (!appendedLeaveUnread(asked->reads(), listSize, list, index)) return false;
        for (const std::shared_ptr<const BaseReads>& trial : asked->trials())
            if (!appendedLeaveUnread(*trial, listSize, list, index)) return false;
    }
    listSize = list.size();
    return true;
}

void PkgManagerSteps::UndecidedNote::Questions::clear() {
    reads.packages.clear();
    reads.names.clear();
    reads.wholeList = false;
    trialReads.clear();
    outcomes.clear();
}

PkgManagerSteps::UndecidedNote& PkgManagerSteps::RequirementNotes::at(int level) {
    if (!levels) levels = std::make_unique<UndecidedNote[]>(kLastNotedLevel);
    return levels[static_cast<std::size_t>(level - 1)];
}

std::uint32_t PkgManagerSteps::newWatcher() {
    // Entries listed so far come before the note. The notes of an earlier state are valid no
    // longer: their watchers go.
    index_->sync(necessary_);
    if (watchEpoch_ != stateEpoch_) {
        index_->unwatchAll();
        watchEpoch_ = stateEpoch_;
    }
    return index_->newWatcher();
}

void PkgManagerSteps::UndecidedNote::undecidedAt(std::uint64_t epoch, std::size_t size) {
    known = true;
    this->epoch = epoch;
    listSize = size;
    const auto trials = asked->trials();
    readsWholeList = asked->wholeList() ||
                     std::any_of(trials.begin(), trials.end(),
                                 [](const std::shared_ptr<const BaseReads>& trial) { return trial->wholeList; });
}

bool PkgManagerSteps::runGravityTrialOnce(Package* candidate, ResolverStatistics& result, BaseReads& reads) {
    ++counters_->gravityTrials;
    // The trial reads the current list through this resolver's index, which stays as it is
    // while the trial runs. It extends this list in place instead of a copy; the list is cut
    // back to its own entries however the trial ends.
    index_->sync(necessary_);
    // What the trial asks of this list is noted in `reads` only: a contest noting its own
    // questions takes the trial's from its outcome.
    NotingReads notNoted(*index_, nullptr);
    ListCutBack cutBack(necessary_);
    necessary_.push_back(candidate);
    PkgManagerSteps trial(repository_->copy(), necessary_, options(), *this, index_.get());
    trial.baseReads_ = &reads;
    trial.index_->noteBaseReads(&reads);
    increaseLogNestingDepth();
    try {
        trial.findNecessaryPackages(true);
        trial.calcStatistics(result);
        decreaseLogNestingDepth();
        return true;
    } catch (const error& failure) {
        decreaseLogNestingDepth();
        if (!isDependencyFailure(failure)) throw;
        return false;
    } catch (...) {
        decreaseLogNestingDepth();
        throw;
    }
}
