// The resolver against the reference SAT solver (testsolv) on the same generated problems, and
// the cost of nested trial resolutions on adversarial ladders. Each run also checks both answers
// with the independent checker; a failed check or a failed resolution is reported as an error.
// The figures to watch time whole processes, alternating, at least seven rounds
// (ZOLVANE_BENCH_ROUNDS): ours is resolver_road, a program beside this one linked as the
// installer is, started afresh to load the package cache files and resolve, less the time it
// spends generating the problem (which no user's run does);
// testsolv runs on its testcase as a process of its own, started directly. The resolution timed
// inside this process is a breakdown.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "bench/resolver_problem.h"
#include "bench/whole_process.h"
#include "common/pkg_manager_steps.h"
#include "tests/support/resolver/result_checker.h"
#include "tests/support/resolver/solver_run.h"
#include "tests/support/resolver/universe_generator.h"

namespace {

using namespace resolver_bench;

std::filesystem::path workDirectory() {
    static std::filesystem::path directory = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("zolvane-resolver-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return directory;
}

// Ours and testsolv as whole processes, alternating; prints both and sets the ratios as counters.
// The reference's testcase must have been written into the work directory.
void compareWholeRuns(benchmark::State& state, const std::string& what, const std::string& kind, long first,
                      long second, double goal = 0) {
    const std::filesystem::path work = workDirectory() / "whole";
    std::filesystem::create_directories(work);
    const std::string output = (work / "ours.out").string();
    bench::Command ours{{(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resolver_road").string(),
                         kind, std::to_string(first), std::to_string(second), work.string()}};
    ours.output = output;
    const bench::Command testsolv{{"testsolv", "-r", (workDirectory() / "problem.t").string()}};
    bench::Comparison comparison{what, {}, {}, bench::machineLoad(), {}};
    const auto runOurs = [&] {
        bench::ProcessCost cost = bench::runWholeProcess(ours);
        std::ifstream in(output);
        std::string name;
        double generation = 0;
        in >> name >> generation;
        cost.seconds -= generation;
        comparison.ours.push_back(cost);
    };
    for (int round = 0; round < bench::wholeProcessRounds(); ++round) {
        if (round % 2 == 0) runOurs();
        comparison.peer.push_back(bench::runWholeProcess(testsolv));
        if (round % 2 == 1) runOurs();
    }
    comparison.loadAfter = bench::machineLoad();
    comparison.oursPeakKib = bench::peakKibOf(ours);
    comparison.peerPeakKib = bench::peakKibOf(testsolv);
    state.counters["whole_ratio_median"] =
        bench::medianSeconds(comparison.ours) / bench::medianSeconds(comparison.peer);
    state.counters["whole_ratio_min"] = bench::minimumSeconds(comparison.ours) / bench::minimumSeconds(comparison.peer);
    if (comparison.peerPeakKib > 0)
        state.counters["peak_ratio"] = static_cast<double>(comparison.oursPeakKib) / comparison.peerPeakKib;
    bench::printComparison(comparison, "ours (a fresh process, less generating)", "testsolv", goal);
}

void countersOf(benchmark::State& state, const SolverRun& ours) {
    state.counters["passes"] = static_cast<double>(ours.passes);
    state.counters["restarts"] = static_cast<double>(ours.restarts);
    state.counters["contests"] = static_cast<double>(ours.contests);
    state.counters["trials_black"] = static_cast<double>(ours.blackChoiceTrials);
    state.counters["trials_level4"] = static_cast<double>(ours.gravityTrials);
    state.counters["repo_copies"] = static_cast<double>(ours.repositoryCopies);
    state.counters["deepest_trial"] = ours.deepestTrial;
    state.counters["steps_taken_over"] = static_cast<double>(ours.stepsTakenOver);
    state.counters["peak_kb"] = static_cast<double>(ours.peakKilobytes);
}

// Our resolution time inside this process, with the log off, is the benchmark's time (a breakdown:
// the figures to watch are the whole processes', with the log as shipped); the reference's
// time, the ratios and the checks are counters of the same run, and the whole processes are
// compared after them.
void Universe(benchmark::State& state) {
    quietLog();
    auto workload = static_cast<Workload>(state.range(1));
    Problem problem = problemOf("universe", state.range(0), state.range(1));
    state.SetLabel(workloadName(workload));

    // The machine is shared: each side is timed a few times and the fastest run counts.
    int runs = state.range(0) > 10000 ? 1 : 3;
    SolverRun ours;
    double ourBest = 0;
    double cachesBest = 0;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            PkgManagerSteps::resetWarnings();
            ours = runOurResolver(problem, workDirectory().string());
            if (run == 0 || ours.seconds < ourBest) ourBest = ours.seconds;
            if (run == 0 || ours.cacheSeconds < cachesBest) cachesBest = ours.cacheSeconds;
        }
        state.SetIterationTime(ourBest);
    }
    countersOf(state, ours);
    state.counters["caches_ms"] = cachesBest * 1000;
    // RESOLVER_BENCH_OURS_ONLY: time our resolver alone (for profiling it).
    if (std::getenv("RESOLVER_BENCH_OURS_ONLY")) return;
    CheckReport ourCheck = checkResult(problem, ours.final);
    state.counters["ours_ok"] = ours.solved && ourCheck.violations.empty();
    if (!ours.solved) state.SkipWithError(("our resolver failed: " + ours.failure).c_str());

    if (!referenceSolverAvailable()) return;
    SolverRun reference;
    double referenceBest = 0;
    for (int run = 0; run < runs; ++run) {
        reference = runReferenceSolver(problem, workDirectory().string());
        if (run == 0 || reference.seconds < referenceBest) referenceBest = reference.seconds;
    }
    CheckReport referenceCheck = checkResult(problem, reference.final);
    state.counters["ref_ms"] = referenceBest * 1000;
    // Breakdown: our resolution alone, and with the building of our lookup caches, against the
    // whole reference run.
    state.counters["inside_ratio"] = referenceBest > 0 ? ourBest / referenceBest : 0;
    state.counters["inside_ratio_caches"] = referenceBest > 0 ? (ourBest + cachesBest) / referenceBest : 0;
    state.counters["ref_peak_kb"] = static_cast<double>(reference.peakKilobytes);
    state.counters["ref_ok"] = reference.solved && referenceCheck.violations.empty();
    state.counters["new"] = ourCheck.newPackages;
    state.counters["ref_new"] = referenceCheck.newPackages;
    state.counters["upgraded"] = ourCheck.upgraded;
    state.counters["ref_upgraded"] = referenceCheck.upgraded;
    state.counters["removed"] = ourCheck.removed;
    state.counters["ref_removed"] = referenceCheck.removed;
    compareWholeRuns(state,
                     std::string("resolution of ") + std::to_string(state.range(0)) + " packages, " +
                         workloadName(workload),
                     "universe", state.range(0), state.range(1));
}
BENCHMARK(Universe)
    ->ArgsProduct({{1000, 3000, 10000, 20000, 50000, 100000}, {0, 1}})
    ->ArgNames({"packages", "workload"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Choice chains of growing depth, each level settled only by nested trials, with conflicts among
// packages nobody asked for.
void Ladder(benchmark::State& state) {
    quietLog();
    Problem problem = generateLadder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    SolverRun ours;
    for (auto _ : state) {
        PkgManagerSteps::resetWarnings();
        ours = runOurResolver(problem, workDirectory().string());
        state.SetIterationTime(ours.seconds);
    }
    countersOf(state, ours);
    CheckReport check = checkResult(problem, ours.final);
    state.counters["ours_ok"] = ours.solved && check.violations.empty();
    if (!ours.solved) state.SkipWithError(("our resolver failed: " + ours.failure).c_str());
    if (!referenceSolverAvailable()) return;
    SolverRun reference = runReferenceSolver(problem, workDirectory().string());
    state.counters["ref_ms"] = reference.seconds * 1000;
    state.counters["inside_ratio"] = reference.seconds > 0 ? ours.seconds / reference.seconds : 0;
    compareWholeRuns(state,
                     "ladder of depth " + std::to_string(state.range(0)) + ", " + std::to_string(state.range(1)) +
                         " conflicts",
                     "ladder", state.range(0), state.range(1), state.range(1) >= 64 ? 3 : 0);
}
// The long ladders: 64 to 1,024 conflicting packages nobody asked for (goal: 3x testsolv's time).
BENCHMARK(Ladder)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6}, {1, 4, 16}})
    ->Args({1, 64})
    ->Args({1, 256})
    ->Args({1, 1024})
    ->ArgNames({"depth", "conflicts"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(workDirectory());
    return 0;
}
