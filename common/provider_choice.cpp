/*
 * Decides which packages meet a requirement that several packages provide. selectBestResolvers
 * starts a contest in which contestCandidates sets each usable candidate, as currBest, against the
 * others: cmpPriority judges packages of the same name, smartGravity those of different names, by
 * criteria that depend on the level. The comparisons share one sign rule: positive favours
 * currBest, negative currTest, zero leaves the pair undecided. Level 4 resolves the candidates in
 * a nested PkgManager that borrows this one's necessary list and index. Removal and membership
 * checks read index_, so it has to be synced with necessary_ before they run.
 */
#include "common/provider_choice.h"

#include <algorithm>

#include "common/necessary_index.h"
#include "common/pkg_manager.h"
#include "common/resolver_repository.h"
#include "common/source.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/version.h"

namespace {

// The position is the rank and an earlier letter wins, so reordering this array changes which
// packages are chosen.
const char kSourceKindOrder[] = {'s', 'b', 'r', 'u', 't'};

// The log text of one cmpPriority decision.
int decided(int result, const char* criterion) {
    // A zero result would be logged as a reject, so callers pass a result only once it is known to
    // be nonzero.
    LogLine(3) << "      " << (result > 0 ? "select" : "reject") << " currBest by cmpPriority (" << criterion << ")";
    return result;
}

// std::string::compare promises only the sign of its result, not its size; this brings it down to
// 1, 0 or -1.
int sign(int value) { return value > 0 ? 1 : value < 0 ? -1 : 0; }

// A package without a source counts as not downloadable.
bool downloadable(const Package* package) {
    Source* source = package->getSource();
    return source && source->isDownloadable();
}

// The first versioned named provide of `package` that satisfies `requirement`; null when none.
const DependencyLogical* versionedProvide(const Package* package, const Dependency& requirement) {
    // The order of the provides decides, not their versions: if 1.0 and 2.0 both satisfy the
    // requirement and 1.0 is listed first, 1.0 is returned and later compared. Provides of another
    // type or without a version are passed over.
    for (const DependencyPtr& provide : package->getProvides()) {
        const auto* logical = dynamic_cast<const DependencyLogical*>(provide.get());
        if (logical && logical->getVersion() && requirement.isSatisfiedBy(*logical)) return logical;
    }
    return nullptr;
}

// Cuts a list back to the size it had when made, when destroyed.
class ListCutBack {
public:
    // Only the size is remembered, so the guard undoes appended entries but not changes to the
    // earlier ones. It must be made before the first append, and the list must outlive it.
    explicit ListCutBack(PackageList& list) : list_(list), size_(list.size()) {}
    ~ListCutBack() { list_.resize(size_); }
    ListCutBack(const ListCutBack&) = delete;
    ListCutBack& operator=(const ListCutBack&) = delete;

private:
    PackageList& list_;
    std::size_t size_;
};

}  // namespace

std::set<std::string>& preferredPackageNames() {
    // Built on the first call, so code running during static initialization can already use the
    // set.
    static std::set<std::string> names;
    return names;
}

namespace {
const ProcessStateReset preferredNamesReset(ResetLayer::common, "preferred package names",
                                            [] { preferredPackageNames().clear(); });
}

std::string effectiveArchitecture(const std::string& osArch) {
    if (osArch.empty()) throw error(kErrorInternal, 1, 1, 3) << "os_arch is not defined in packages resolver";
    // With "i386" mapped this way, an i686 package is the exact match on such a system and wins
    // over i586 and i386 packages.
    return osArch == "i386" ? "i686" : osArch;
}

// An exact match with `effective` settles the comparison before any ordering is tried. For "i686",
// the pair "i686" and "i586" gives 1 by that match, while "i586" and "i386" gives 1 only through
// the text comparison further down.
int compareArchitectures(const std::string& best, const std::string& test, const std::string& effective) {
    if (best == test) return 0;
    if (best == effective) return 1;
    if (test == effective) return -1;
    // On powerpc only an exact match counts; other architectures are not ranked among themselves.
    if (effective == "powerpc") return 0;
    // Text order ranks the x86 names by their digit: "i586" is greater than "i386", so the newer
    // one wins. The empty checks must come first because the first character is read.
    if (!best.empty() && !test.empty() && best[0] == 'i' && test[0] == 'i') return sign(best.compare(test));
    return 0;
}

int compareSourceKinds(char best, char test) {
    // These checks stand before the equality test, so two dummies or two removed packages raise
    // too instead of comparing equal.
    if (best == Package::kTypeDummy) throw internalError("common\\PkgManager", 2357);
    if (test == Package::kTypeDummy) throw internalError("common\\PkgManager", 2358);
    if (best == Package::kTypeRemoved) throw internalError("common\\PkgManager", 2360);
    if (test == Package::kTypeRemoved) throw internalError("common\\PkgManager", 2361);
    if (best == test) return 0;
    // The letters differ here, so the first one met in the order settles it: for 'b' against 'r',
    // 's' matches neither and 'b' then returns 1. Two different letters that are both outside the
    // order give 0.
    for (char kind : kSourceKindOrder) {
        if (best == kind) return 1;
        if (test == kind) return -1;
    }
    return 0;
}

// --- The resolver's contest -------------------------------------------------------------------------

int PkgManager::archPriority(const Package* best, const Package* test) const {
    // Equal architectures return before effectiveArchitecture is called, so an empty osArch_
    // raises its error only when the two differ.
    if (best->getPooledArch() == test->getPooledArch()) return 0;
    return compareArchitectures(best->getArch(), test->getArch(), effectiveArchitecture(osArch_));
}

int PkgManager::sourceKindPriority(const Package* best, const Package* test) const {
    return compareSourceKinds(best->getType(), test->getType());
}

// Returns true when the requirement is settled, and false when the candidates tie on this level or
// all usable ones were rejected. On false nothing is marked resolved or added, so the requirement
// can be tried again on another level.
bool PkgManager::selectBestResolvers(const DependencyPtr& requirement, int level, bool skipResolvedCheck) {
    FunctionTracer trace("selectBestResolvers: resolve '", *requirement, "'");
    // Within a pass the contest works with the caches as they stand; they are refreshed only for a
    // call from outside one.
    if (!inPass_) repository_->refreshCaches();
    if (!skipResolvedCheck && isResolved(requirement)) {
        LogLine(3) << "selectBestResolvers: resolve '" << *requirement << "': is already resolved, skipped.";
        return true;
    }
    if (resolverDebugLogged()) {
        Package& owner = requirement->getOwner();
        LogLine(3) << "selectBestResolvers: resolve '" << *requirement << "' from " << owner.getFileName() << " ~"
                   << owner.getType() << " on level " << level << ":";
    }
    ++counters_->contests;
    // The contest asks index_ which names are scheduled for removal, so the index must match
    // necessary_ before the first candidate is checked.
    index_->sync(necessary_);

    std::vector<Package*> winners;
    int usable = 0;
    if (contestCandidates(requirement, level, winners, usable) < 0) return false;

    // Names of the rpmlib kind stand for features of rpm itself, so having no winner counts as
    // success. This must come before the usable check, which would otherwise treat the requirement
    // as unhappy.
    if (winners.empty() && isRpmlibDependency(requirement->getName())) return true;
    // Zero means that no candidate got past the black-list, removal and resolvability checks.
    // Candidates that were usable but all lost are a different case and return false on the next
    // line.
    if (usable == 0) blackListMasterAndThrowUnhappy(requirement);
    if (winners.empty()) return false;
    markResolved(requirement);
    for (Package* winner : winners) {
        try {
            appendNecessaryPackage(winner);
        } catch (const error&) {
            LogLine(1) << "Could not add package " << *winner << "to the list of required packages.";
            throw;
        }
    }
    return true;
}

// The contest of selectBestResolvers: fills `winners` and counts the usable candidates; -1 when
// the candidates tie on this level.
int PkgManager::contestCandidates(const DependencyPtr& requirement, int level, std::vector<Package*>& winners,
                                  int& usable) {
    // Copied: a trial comparison may not change them, but the contest must not depend on that.
    const DependencyList resolvers = requirement->getResolvers();
    auto skipNotResolvable = [&](const DependencyPtr& resolver, Package* candidate) {
        LogLine(3) << "Skip resolver '" << resolver->getName() << "' that is provided by package '"
                   << candidate->getName() << "' because this package is not resolvable.";
    };
    // Whether a candidate is black-listed, leaving or resolvable cannot change during the contest
    // (trials work on their own lists), so each is asked once. A candidate that passes every
    // check writes no line; while debug lines are logged the checks run in full for their lines.
    bool debug = resolverDebugLogged();
    // Members rather than locals, so their storage can be reused from one contest to the next. A
    // slot left at 0 means "not known to pass" and sends the candidate through the full checks,
    // which is how debug logging gets its lines.
    std::vector<char>& plain = contestPlain_;
    std::vector<char>& resolvable = contestResolvable_;
    plain.assign(resolvers.size(), 0);
    resolvable.assign(resolvers.size(), 0);
    if (!debug) {
        for (std::size_t k = 0; k < resolvers.size(); ++k) {
            Package* candidate = &resolvers[k]->getOwner();
            // The second half is the rule of isLeaving, written out here because isLeaving logs a
            // line for each package it finds leaving.
            plain[k] =
                !isBlackListed(candidate, true) && (candidate->isDummyRemover() || !isScheduledForRemoval(candidate));
            resolvable[k] = repository_->isResolvable(*candidate);
        }
    }
    // A candidate wins only if no other usable candidate rejects it. The pairs are judged from
    // both sides, so the comparisons have to give opposite signs when their arguments are swapped.
    for (std::size_t i = 0; i < resolvers.size(); ++i) {
        Package* best = &resolvers[i]->getOwner();
        if (isBlackListed(best, false)) {
            LogLine(3) << *best << " skip.";
            continue;
        }
        if (isLeaving(best)) continue;
        // A dummy package may compete even when the repository calls it not resolvable.
        if (!repository_->isResolvable(*best) && best->getType() != Package::kTypeDummy) {
            skipNotResolvable(resolvers[i], best);
            continue;
        }
        // Counted before any comparison, so a candidate that is rejected later still keeps the
        // requirement from being reported as unhappy.
        ++usable;
        LogLine(3) << "  currBest: " << *best << " ~" << best->getType() << " (provides '" << *resolvers[i] << "')";
        bool tie = false;
        bool rejected = false;
        // A tie does not end this loop, because a later currTest may still reject currBest. If A
        // ties with B but loses to C, A is simply out and its tie does not stop the contest.
        for (std::size_t j = 0; j < resolvers.size() && !rejected; ++j) {
            Package* test = &resolvers[j]->getOwner();
            if (test == best) continue;
            // The exemption depends on currBest, not currTest: against a dummy currBest,
            // candidates that are not resolvable take part as well.
            bool passes = plain[j] && (resolvable[j] || best->getType() == Package::kTypeDummy);
            if (!passes) {
                if (isBlackListed(test, false)) {
                    LogLine(3) << *test << " skip.";
                    continue;
                }
                if (isLeaving(test)) continue;
                if (!repository_->isResolvable(*test) && best->getType() != Package::kTypeDummy) {
                    skipNotResolvable(resolvers[j], test);
                    continue;
                }
            }
            LogLine(3) << "    currTest: " << *test << " ~" << test->getType() << " (provides '" << *resolvers[j]
                       << "')";
            // Packages of one name are compared the same way on every level and never leave a tie,
            // since the position in the list settles equal ones.
            if (test->getPooledName() == best->getPooledName()) {
                int result = cmpPriority(best, test);
                if (result > 0) continue;
                // With equal priority the lower index wins: the candidate at 0 is kept against the
                // one at 1, and the one at 1 is rejected against the one at 0. So exactly one of
                // the two survives the pair.
                if (result < 0 || i >= j) {
                    if (result == 0) LogLine(3) << "      reject currBest by index.";
                    rejected = true;
                } else {
                    LogLine(3) << "      select currBest by index.";
                }
                continue;
            }
            int result = smartGravity(requirement, best, test, level);
            if (result > 0) {
                LogLine(3) << "      select currBest by smartGravity().";
            } else if (result < 0) {
                LogLine(3) << "      reject currBest by smartGravity().";
                rejected = true;
            } else {
                LogLine(3) << "      packages are equal on this level";
                tie = true;
            }
        }
        if (rejected) continue;
        if (tie) {
            LogLine(3) << "selectBestResolvers: can't resolve '" << *requirement << "' on this level (" << level << ")";
            // Winners found for earlier candidates are dropped as well, so a tie hands the caller
            // no partial choice.
            winners.clear();
            return -1;
        }
        LogLine(3) << "  package " << *best << " is scheduled for addition to necessaryList";
        // A package that owns two of the resolvers is entered once for each, because its own
        // entries are skipped as opponents.
        winners.push_back(best);
    }
    return 0;
}

// Compares two packages of the same name. A requested package beats one that is not, before
// version, architecture or source kind is considered; 0 leaves the choice to the caller's index
// rule.
int PkgManager::cmpPriority(Package* best, Package* test) {
    bool bestRequested = isRequested(best);
    bool testRequested = isRequested(test);
    if (bestRequested && !testRequested) return decided(1, "requested");
    if (testRequested && !bestRequested) return decided(-1, "requested");
    // When both are requested, or either is a build package, the version goes first whatever
    // upgradeSystemPackages_ says. Equal versions fall through to the usual order.
    if ((bestRequested && testRequested) || best->getType() == Package::kTypeBuild ||
        test->getType() == Package::kTypeBuild) {
        int version = best->getVersion().compare(test->getVersion());
        if (version != 0) return decided(version, "requested version");
    }
    int version = 0;
    int result = 0;
    // The flag decides whether version or source kind leads. Take type 's' at version 1.0 against
    // type 'r' at 2.0, neither requested nor a build package: with the flag set 2.0 wins, without
    // it 's' wins. Each later criterion is evaluated only when those before it gave 0.
    if (upgradeSystemPackages_) {
        if ((version = best->getVersion().compare(test->getVersion())) != 0)
            result = decided(version, "version (1)");
        else if ((result = archPriority(best, test)) != 0)
            result = decided(result, "arch priority (2)");
        else if ((result = sourceKindPriority(best, test)) != 0)
            result = decided(result, "dir priority (3)");
    } else {
        if ((result = sourceKindPriority(best, test)) != 0)
            result = decided(result, "dir priority (1)");
        else if ((version = best->getVersion().compare(test->getVersion())) != 0)
            result = decided(version, "version (2)");
        else if ((result = archPriority(best, test)) != 0)
            result = decided(result, "arch priority (3)");
    }
    if (result != 0) return result;

    // The last criterion, reached only when version, architecture and source kind are all equal or
    // unranked.
    bool bestDownloads = downloadable(best);
    bool testDownloads = downloadable(test);
    if (bestDownloads && !testDownloads) {
        LogLine(3) << "      select currBest by cmpPriority (source downloadable)";
        return 1;
    }
    if (testDownloads && !bestDownloads) {
        LogLine(3) << "      select currTest by cmpPriority (source downloadable)";
        return -1;
    }
    return 0;
}

bool PkgManager::isScheduledForRemoval(const Package* package) const {
    // The match is by name alone, so a removal covers every version and architecture of that name.
    return index_->removalScheduled(package->getPooledName());
}

// A remover is exempt because it carries out the removal and must itself stay eligible.
bool PkgManager::isLeaving(const Package* package) const {
    // A package whose name a listed remover takes away cannot also meet a requirement: keeping
    // the installed one, or bringing in another version, would undo the removal.
    if (package->isDummyRemover() || !isScheduledForRemoval(package)) return false;
    LogLine(3) << *package << " skip, it is removed.";
    return true;
}

bool PkgManager::conflictsWithSystemOrNecessary(Package* package) {
    // A conflict may be declared by either package, so both directions are searched.
    for (const PackageList& related : {repository_->findConflictsOf(package), repository_->findConflictersOf(package)})
        for (Package* other : related)
            if (other->getType() == Package::kTypeSystem || index_->contains(other)) return true;
    return false;
}

// Counts direct requirements only. One resolver that is a system package or in the necessary list
// is enough to meet a requirement, and a requirement without resolvers counts as missing.
int PkgManager::missingRequirements(const Package* package) const {
    int missing = 0;
    for (const DependencyPtr& requirement : package->getRequires()) {
        bool met = std::any_of(requirement->getResolvers().begin(), requirement->getResolvers().end(),
                               [&](const DependencyPtr& resolver) {
                                   const Package* owner = &resolver->getOwner();
                                   return owner->getType() == Package::kTypeSystem || index_->contains(owner);
                               });
        if (!met) ++missing;
    }
    return missing;
}

int PkgManager::smartGravity(const DependencyPtr& requirement, Package* best, Package* test, int level) {
    index_->sync(necessary_);
    // Applies on every level, including 1: a candidate whose name is already in the list brings in
    // no new name. When both or neither are listed, the level decides.
    if (!necessary_.empty()) {
        bool bestListed = index_->hasName(best->getPooledName());
        bool testListed = index_->hasName(test->getPooledName());
        if (bestListed && !testListed) {
            LogLine(3) << "      select currBest: it is already in necessaryList.";
            return 1;
        }
        if (testListed && !bestListed) {
            LogLine(3) << "      reject currBest: currTest is already in necessaryList.";
            return -1;
        }
    }
    switch (level) {
        case 1: return 0;
        // Level 2 asks what is already there, in a fixed order: an installed version, then
        // conflicts, then missing requirements. A later question counts only when the earlier ones
        // did not separate the two.
        case 2: {
            // Looked up by name, so any installed version counts, not just this package.
            bool bestInstalled = repository_->findInstalledPackage(best->getPooledName()) != nullptr;
            bool testInstalled = repository_->findInstalledPackage(test->getPooledName()) != nullptr;
            bool bestLeaving = bestInstalled && isScheduledForRemoval(best);
            bool testLeaving = testInstalled && isScheduledForRemoval(test);
            if (bestInstalled || testInstalled) {
                if (testLeaving) {
                    LogLine(3) << "      select currBest: currTest is obsoleted and installed.";
                    return 1;
                }
                if (bestLeaving) {
                    LogLine(3) << "      reject currBest: currBest is obsoleted and installed.";
                    return -1;
                }
                if (bestInstalled && !testInstalled) {
                    LogLine(3) << "      select currBest: it has some version already installed.";
                    return 1;
                }
                if (testInstalled && !bestInstalled) {
                    LogLine(3) << "      reject currBest: currTest has some version already installed.";
                    return -1;
                }
            }
            bool bestConflicts = conflictsWithSystemOrNecessary(best);
            bool testConflicts = conflictsWithSystemOrNecessary(test);
            if (bestConflicts && !testConflicts) {
                LogLine(3) << "      reject currBest: currBest conflicts with system or necessary package.";
                return -1;
            }
            if (testConflicts && !bestConflicts) {
                LogLine(3) << "      select currBest: currTest conflicts with system or necessary package.";
                return 1;
            }
            // Only zero against nonzero matters: 0 missing beats 3, but 1 against 5 stays
            // undecided here.
            int bestMissing = missingRequirements(best);
            int testMissing = missingRequirements(test);
            if (bestMissing > 0 && testMissing == 0) {
                LogLine(3) << "      reject currBest: we can install currTest without any packages.";
                return -1;
            }
            if (bestMissing == 0 && testMissing > 0) {
                LogLine(3) << "      select currBest: we can install it without any packages.";
                return 1;
            }
            return 0;
        }
        case 3: {
            const std::set<std::string>& preferred = preferredPackageNames();
            bool bestPreferred = preferred.count(best->getName()) != 0;
            bool testPreferred = preferred.count(test->getName()) != 0;
            if (bestPreferred && !testPreferred) {
                LogLine(3) << "      select currBest: it is a preferred package.";
                return 1;
            }
            if (testPreferred && !bestPreferred) {
                LogLine(3) << "      reject currBest: currTest is a preferred package.";
                return -1;
            }
            return 0;
        }
        // The costly level: it resolves whole branches, where the other levels only look things
        // up.
        case 4: return trialComparison(best, test);
        default: break;
    }

    // Levels other than 1 to 4 arrive here. For a logical requirement, the higher satisfying
    // provide version wins, and having a versioned provide beats having none: 2.0 against 1.5
    // selects currBest, and so does 2.0 against nothing.
    if (dynamic_cast<const DependencyLogical*>(requirement.get())) {
        const DependencyLogical* bestProvide = versionedProvide(best, *requirement);
        const DependencyLogical* testProvide = versionedProvide(test, *requirement);
        int versions = bestProvide && testProvide ? bestProvide->getVersion()->compare(*testProvide->getVersion())
                       : bestProvide              ? 1
                       : testProvide              ? -1
                                                  : 0;
        if (versions > 0) {
            LogLine(3) << "      select currBest: satisfying logical provide has higher version.";
            return 1;
        }
        if (versions < 0) {
            LogLine(3) << "      reject currBest: satisfying logical provide of currTest has higher version.";
            return -1;
        }
    }
    // The final criterion counts declared requirements, whether or not they are already met: 3
    // against 5 selects currBest. Equal counts return 0, which the contest treats as a tie.
    std::size_t bestCount = best->getRequires().size();
    std::size_t testCount = test->getRequires().size();
    if (testCount < bestCount) {
        LogLine(3) << "      reject currBest: currTest has less dependencies.";
        return -1;
    }
    if (bestCount < testCount) {
        LogLine(3) << "      select currBest: currTest has more dependencies.";
        return 1;
    }
    return 0;
}

// --- The trial comparison of level 4 ----------------------------------------------------------------

int PkgManager::trialComparison(Package* best, Package* test) {
    ResolverStatistics withBest;
    ResolverStatistics withTest;
    // currBest is tried first and loses at once if its branch fails, without a trial of currTest.
    // If both branches fail, each is rejected in its own turn, so neither can win.
    if (!runGravityTrial(best, withBest)) {
        LogLine(3) << "      reject currBest by resolving of branch error.";
        return -1;
    }
    if (!runGravityTrial(test, withTest)) {
        LogLine(3) << "      select currBest by resolving of currTest branch error.";
        return 1;
    }
    // Removals outweigh installs: a branch with no removals and 10 new packages beats one with 1
    // removal and 2 new packages.
    if (withBest.removals != withTest.removals) {
        bool fewer = withBest.removals < withTest.removals;
        LogLine(3) << (fewer ? "      select currBest: less packages to remove."
                             : "      reject currBest: more packages to remove.");
        return fewer ? 1 : -1;
    }
    if (withBest.newUpdates != withTest.newUpdates) {
        bool fewer = withBest.newUpdates < withTest.newUpdates;
        LogLine(3) << (fewer ? "      select currBest: less packages to install."
                             : "      reject currBest: more packages to install.");
        return fewer ? 1 : -1;
    }
    return 0;
}

bool PkgManager::runGravityTrial(Package* candidate, ResolverStatistics& result) {
    // Remembered outcomes hold only for the state they were computed in, so a new epoch or a
    // changed list length discards them all.
    if (outcomesEpoch_ != stateEpoch_ || outcomesListSize_ != necessary_.size()) {
        trialOutcomes_.clear();
        outcomesEpoch_ = stateEpoch_;
        outcomesListSize_ = necessary_.size();
    }
    // The contest asks for the same candidate repeatedly. Three candidates make up to six
    // comparisons and twelve calls here, but with the state unchanged only three trials run.
    auto known = trialOutcomes_.find(candidate);
    if (known != trialOutcomes_.end()) {
        result = known->second.statistics;
        return known->second.succeeded;
    }
    TrialOutcome& outcome = trialOutcomes_[candidate];
    outcome.succeeded = runGravityTrialOnce(candidate, outcome.statistics);
    result = outcome.statistics;
    return outcome.succeeded;
}

bool PkgManager::runGravityTrialOnce(Package* candidate, ResolverStatistics& result) {
    ++counters_->gravityTrials;
    // The trial reads the current list through this resolver's index, which stays as it is
    // while the trial runs. It extends this list in place instead of a copy; the list is cut
    // back to its own entries however the trial ends.
    index_->sync(necessary_);
    // Made before the candidate is appended, so that the candidate is cut off too. It is also
    // declared before `trial`, so the trial is destroyed first and never sees the list shrink.
    ListCutBack cutBack(necessary_);
    necessary_.push_back(candidate);
    // The trial gets its own copy of the repository but borrows the list and the index, so it must
    // not outlive this call.
    PkgManager trial(repository_->copy(), necessary_, ResolverOptions{upgradeSystemPackages_, forceRemovePackagesTree_},
                     *this, index_.get());
    // Each way out below lowers the depth again exactly once; otherwise later log lines would stay
    // indented.
    increaseLogNestingDepth();
    try {
        trial.findNecessaryPackages(true);
        trial.calcStatistics(result);
        decreaseLogNestingDepth();
        return true;
    } catch (const error& failure) {
        decreaseLogNestingDepth();
        // Only a dependency failure means that the candidate's branch cannot be resolved. Other
        // errors pass on to the caller rather than count against the candidate.
        if (!isDependencyFailure(failure)) throw;
        return false;
    } catch (...) {
        decreaseLogNestingDepth();
        throw;
    }
}
