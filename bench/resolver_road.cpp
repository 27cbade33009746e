// The run resolver_bench times as a whole process: generates one problem, resolves it with our
// resolver over the package cache files it writes, with the log as the installer ships it (its
// file in WORK), and exits. A program of its own, linked as the
// installer is, so that the process measured starts, maps and touches what the installer's would,
// not the benchmark's harness and the libraries it brings.
// Usage: resolver_road KIND FIRST SECOND WORK (see problemOf; WORK: the directory to work in).
// Prints "generation SECONDS", the time taken to generate the problem, which no user's run spends;
// exit code 1 when the resolution failed, 2 for wrong arguments.
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "bench/resolver_problem.h"
#include "tests/support/resolver/solver_run.h"

int main(int argc, char** argv) {
    using namespace resolver_bench;
    if (argc != 5) {
        std::cerr << "usage: resolver_road KIND FIRST SECOND WORK\n";
        return 2;
    }
    shippedLog(argv[4]);
    const auto start = std::chrono::steady_clock::now();
    const Problem problem = problemOf(argv[1], std::atol(argv[2]), std::atol(argv[3]));
    const double generation = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // As the installer runs by default, without "force-remove-packages-tree", when asked.
    const bool forceRemovals = std::getenv("RESOLVER_ROAD_KEEP_INSTALLED") == nullptr;
    const SolverRun run = runOurResolver(problem, argv[4], forceRemovals);
    // The benchmark reads the first line; the figures of the run follow it.
    std::cout << "generation " << generation << std::endl;
    if (!run.solved) std::cerr << run.failure << "\n";
    std::cerr << "seconds " << run.seconds << " passes " << run.passes << " restarts " << run.restarts << " contests "
              << run.contests << " trials " << run.blackChoiceTrials << "+" << run.gravityTrials << "\n";
    return run.solved ? 0 : 1;
}
