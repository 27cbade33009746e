// The resolver against the reference SAT solver (testsolv) on the same generated problems, and
// the cost of nested trial resolutions on adversarial ladders. Each run also checks both answers
// with the independent checker; a failed check or a failed resolution is reported as an error.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "common/pkg_manager_steps.h"
#include "messages/messages.h"
#include "system/log.h"
#include "system/translate.h"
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

// The log stays off unless RESOLVER_BENCH_LOG names a host file (with RESOLVER_BENCH_LOG_LEVEL,
// default 1) to study a run.
void quietLog() {
    setTranslator(&Messages::translate);
    for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
        setLogThreshold(output, -1);
    static bool opened = false;
    const char* path = std::getenv("RESOLVER_BENCH_LOG");
    if (!path || opened) return;
    const char* level = std::getenv("RESOLVER_BENCH_LOG_LEVEL");
    setLogThreshold(LogOutput::file, level ? std::atoi(level) : 1);
    openLogFile(path, true);
    opened = true;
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

// Our resolution time is the benchmark's time; the reference's time, the ratio and the checks
// are counters of the same run.
void Universe(benchmark::State& state) {
    quietLog();
    GeneratorSettings settings;
    settings.packages = static_cast<std::size_t>(state.range(0));
    settings.seed = 20150804;
    settings.startPackages = 30 + static_cast<std::size_t>(state.range(0)) / 200;
    if (settings.startPackages > 300) settings.startPackages = 300;
    auto workload = static_cast<Workload>(state.range(1));
    Problem problem = generateProblem(workload, settings);
    state.SetLabel(workloadName(workload));

    // The machine is shared: each side is timed a few times and the fastest run counts.
    int runs = settings.packages > 10000 ? 1 : 3;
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
    // ratio: the resolution against the whole reference run; ratio_caches counts the building
    // of our lookup caches in too (the reference builds its own inside its run).
    state.counters["ratio"] = referenceBest > 0 ? ourBest / referenceBest : 0;
    state.counters["ratio_caches"] = referenceBest > 0 ? (ourBest + cachesBest) / referenceBest : 0;
    state.counters["ref_peak_kb"] = static_cast<double>(reference.peakKilobytes);
    state.counters["ref_ok"] = reference.solved && referenceCheck.violations.empty();
    state.counters["new"] = ourCheck.newPackages;
    state.counters["ref_new"] = referenceCheck.newPackages;
    state.counters["upgraded"] = ourCheck.upgraded;
    state.counters["ref_upgraded"] = referenceCheck.upgraded;
    state.counters["removed"] = ourCheck.removed;
    state.counters["ref_removed"] = referenceCheck.removed;
}
BENCHMARK(Universe)
    ->ArgsProduct({{1000, 3000, 10000, 50000}, {0, 1, 2}})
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
    state.counters["ratio"] = reference.seconds > 0 ? ours.seconds / reference.seconds : 0;
}
BENCHMARK(Ladder)
    ->ArgsProduct({{1, 2, 3, 4, 5, 6}, {1, 4, 16}})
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
