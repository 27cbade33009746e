// The records the resolver's face (pkg_manager.h) and its steps (pkg_manager_steps.h) share: the
// options it reads, the counts of a result, the figures of a resolution, and the signal that a
// pass must restart.
#pragma once

#include <cstdint>

// The options the resolver reads; the caller fills them from its option record.
struct ResolverOptions {
    // "upgrade-system-packages": newer versions beat installed ones in cmpPriority.
    bool upgradeSystemPackages = false;
    // "force-remove-packages-tree": installed packages may be removed through dummy removers.
    bool forceRemovePackagesTree = false;
};

// The counts of a necessary list (PkgManager::calcStatistics).
struct ResolverStatistics {
    std::uint32_t newUpdates = 0;
    std::uint32_t upgradedUpdates = 0;
    std::uint32_t removals = 0;
    std::uint64_t updatesSize = 0;
    std::uint32_t newBuild = 0;
    std::uint32_t upgradedBuild = 0;
    std::uint64_t buildSize = 0;
    std::uint32_t totalNew = 0;
    std::uint32_t totalUpgraded = 0;
    std::uint32_t totalRemovals = 0;
    std::uint64_t totalSize = 0;
};

// What a resolution did, counted over its trial resolutions too (figures for the benchmark).
struct ResolverCounters {
    std::uint64_t passes = 0;
    std::uint64_t restarts = 0;
    std::uint64_t contests = 0;
    // Of those, the ones answered by a contest kept from another state, not run again.
    std::uint64_t contestsReused = 0;
    std::uint64_t blackChoiceTrials = 0;        // trial resolutions choosing which conflicting package goes
    std::uint64_t blackChoiceTrialsReused = 0;  // of those, the ones answered by an earlier same trial
    std::uint64_t gravityTrials = 0;            // trial resolutions of the level-4 comparison
    // Black choices and level-4 comparisons decided by trials (run or answered by earlier
    // ones): what the trial limit counts.
    std::uint64_t trialComparisons = 0;
    // Those made without trials once the limit was reached.
    std::uint64_t choicesWithoutTrials = 0;
    std::uint64_t repositoryCopies = 0;
    // Steps not made again: taken over from the pass a trial branched from or a restart resumed.
    std::uint64_t stepsTakenOver = 0;
    // Passes restarted after a black choice that took over the winning trial's final pass.
    std::uint64_t trialPassesTakenOver = 0;
    // Passes of black-choice trials resumed after a restart that took over a pass another trial
    // of the same parent pass kept when it restarted after the same black-listings.
    std::uint64_t keptTrialPassesTakenOver = 0;
    // Passes of black-choice trials that, where they stopped following the pass they branched
    // from, took over a pass another trial kept that stood where they stood.
    std::uint64_t keptTrialPassesJoined = 0;
    // Passes resumed after a restart, where no trial pass is kept, that follow the pass that ended.
    std::uint64_t endedPassesFollowed = 0;
    // Resolutions ended by a restart that took the end of the winning trial of a black choice.
    std::uint64_t trialEndsTaken = 0;
    int deepestTrial = 0;
};

// Thrown when a package was black-listed in the middle of a pass (PkgManager::unhappy); the
// driver catches it and restarts from the start packages.
class ResolverUnhappy {};
