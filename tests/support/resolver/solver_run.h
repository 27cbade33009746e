// Running one generated problem through a solver: ours (`PkgManager` over package cache files)
// or the reference SAT solver (`testsolv` over a testcase). Both answer the final set of
// installed packages, so that one checker can judge either.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/resolver/universe_generator.h"

namespace resolver_bench {

struct SolverRun {
    bool solved = false;
    std::string failure;          // the error text when not solved
    std::set<std::string> final;  // keys (GenPackage::key) installed afterwards
    double seconds = 0;           // the resolution alone (ours) or the whole testsolv run
    double cacheSeconds = 0;      // ours: building the repository's lookup caches before it
    long peakKilobytes = 0;       // growth of our peak memory, or testsolv's peak memory
    // Our resolver's counters (zero for the reference).
    std::uint64_t passes = 0, restarts = 0, contests = 0, blackChoiceTrials = 0, gravityTrials = 0,
                  repositoryCopies = 0, stepsTakenOver = 0;
    int deepestTrial = 0;
    std::uint64_t trialPassesTakenOver = 0;
    std::uint64_t keptTrialPassesTakenOver = 0;
    std::uint64_t keptTrialPassesJoined = 0;
    std::uint64_t endedPassesFollowed = 0;
    std::uint64_t contestsReused = 0;
    std::uint64_t trialEndsTaken = 0;
    std::uint64_t trialComparisons = 0;
    std::uint64_t choicesWithoutTrials = 0;
    // Ours: the necessary list in order, the black list ("package: reason", sorted) and the
    // explanations of the problems, for runs compared side by side.
    std::vector<std::string> necessary;
    std::vector<std::string> blackList;
    std::vector<std::string> problems;
};

// Resolves `problem` with PkgManager on a repository loaded from package cache files written
// into `directory` (a host directory), with "force-remove-packages-tree" (the reference may
// uninstall too) unless `forceRemovals` is false, as in an installer run without that option.
SolverRun runOurResolver(const Problem& problem, const std::string& directory, bool forceRemovals = true);

// The testcase text of `problem` for the reference solver.
std::string solvTestcase(const Problem& problem);

// True when the reference solver program can be run.
bool referenceSolverAvailable();

// Writes the testcase into `directory` and runs the reference solver on it. Raises
// std::runtime_error when the program cannot be run.
SolverRun runReferenceSolver(const Problem& problem, const std::string& directory);

}  // namespace resolver_bench
