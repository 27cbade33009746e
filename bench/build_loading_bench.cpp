// A breakdown of "install everything": a generated build of one component per requested package
// (2,000 by default) over a universe of 20,000 packages (the rest of the available ones in the
// build's thirdparty section, the installed ones in a package cache file), read from a local
// update source, loaded into the component tree, every component marked for install and the
// installer's package search run, against the reference SAT solver (testsolv) on the same
// universe and request. Our road runs in a fresh process of its own program (build_loading_road,
// linked as the installer is) with every log output off and the installed packages read from a
// package cache file: no user runs it so, and its figures carry no goal. What a user runs, the
// installer with its log over a source whose installed packages are detected, resolver_bench
// times. Each side is timed from outside as a whole process, alternating, at least seven rounds
// (ZOLVANE_BENCH_ROUNDS), with the peak memory of both; the phases the road times inside itself
// break it down further.
// Each comparison runs twice: with the kernel's transparent huge pages as the host gives them, and
// with them off for both sides (prctl(PR_SET_THP_DISABLE), which the processes started inherit),
// where every page touched costs its own fault.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/build_loading_machine.h"
#include "bench/median.h"
#include "bench/update_source_writer.h"
#include "bench/whole_process.h"
#include "platform/machine/machine.h"
#include "tests/support/resolver/solver_run.h"
#include "tests/support/resolver/universe_generator.h"

namespace fs = std::filesystem;
using namespace resolver_bench;

namespace {

// Our road, the program beside this one.
fs::path roadProgram() { return fs::read_symlink("/proc/self/exe").parent_path() / "build_loading_road"; }

// The update source of `problem`, its installed packages in a package cache file beside it.
void writeSource(const fs::path& root, const Problem& problem) {
    bench::writeUpdateSource(root, problem, bench::InstalledPackages::inPackageCache);
    std::ofstream(root / "installed.cache", std::ios::binary) << cacheText(problem, true);
}

// The emulated machine and the options of the benchmark's own runs (the reference's check and
// our resolver alone); made once, removed at the end. The road opens the same machine.
class BenchSetup {
public:
    BenchSetup() {
        base_ = fs::temp_directory_path() / ("zolvane-build-loading-bench-" + std::to_string(std::random_device{}()));
        machine::init(base_ / "machine", {});
        openBuildLoadingMachine(base_);
    }

    ~BenchSetup() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path base() const { return base_; }
    fs::path source() const { return base_ / "source"; }
    fs::path work() const { return base_ / "work"; }

private:
    fs::path base_;
};

BenchSetup& setup() {
    static BenchSetup instance;
    return instance;
}

// The seconds and page faults of each part of our road, as it measured them inside itself.
struct Phases {
    double loading = 0;    // catalogue and build loading
    double state = 0;      // installed packages and component states
    double resolving = 0;  // the selection of everything and the installer's package search
    double whole = 0;      // the road, its tear-down included
    long loadingFaults = 0;
    long stateFaults = 0;
    long resolvingFaults = 0;
    long wholeFaults = 0;
    std::size_t resolved = 0;
};

bench::Command roadCommand() {
    bench::Command road{{roadProgram().string(), setup().base().string()}};
    road.output = (setup().work() / "road.out").string();
    return road;
}

// Our road in a process of its own, timed from outside; its phases as it timed them inside.
Phases runRoadInFreshProcess(bench::ProcessCost& cost) {
    const bench::Command road = roadCommand();
    cost = bench::runWholeProcess(road);
    std::ifstream output(road.output);
    std::map<std::string, double> values;
    std::istringstream lines(std::string(std::istreambuf_iterator<char>(output), {}));
    for (std::string name; lines >> name;) lines >> values[name];
    Phases phases;
    phases.loading = values["loading"];
    phases.state = values["state"];
    phases.resolving = values["resolving"];
    phases.whole = values["whole"];
    phases.loadingFaults = static_cast<long>(values["loading_faults"]);
    phases.stateFaults = static_cast<long>(values["state_faults"]);
    phases.resolvingFaults = static_cast<long>(values["resolving_faults"]);
    phases.wholeFaults = static_cast<long>(values["whole_faults"]);
    phases.resolved = static_cast<std::size_t>(values["resolved"]);
    return phases;
}

std::vector<double> timesOf(const std::vector<Phases>& runs, double Phases::*phase) {
    std::vector<double> times;
    for (const Phases& run : runs) times.push_back(run.*phase);
    return times;
}

double medianOf(const std::vector<Phases>& runs, double Phases::*phase) { return bench::median(timesOf(runs, phase)); }

// Turns the kernel's transparent huge pages off for this process and the processes it starts, for
// as long as it lives, when `off`.
class HugePagesOff {
public:
    explicit HugePagesOff(bool off) : off_(off) {
        if (off_ && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) throw std::runtime_error("cannot turn huge pages off");
    }
    ~HugePagesOff() {
        if (off_) prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
    }
    HugePagesOff(const HugePagesOff&) = delete;
    HugePagesOff& operator=(const HugePagesOff&) = delete;

private:
    bool off_;
};

void BuildLoadingAndResolution(benchmark::State& state) {
    const bool hugePagesOff = state.range(2) != 0;
    HugePagesOff hugePages(hugePagesOff);
    GeneratorSettings settings;
    settings.packages = static_cast<std::size_t>(state.range(0));
    settings.startPackages = static_cast<std::size_t>(state.range(1));
    settings.seed = 20150804;
    const Problem problem = generateProblem(Workload::freshInstall, settings);
    writeSource(setup().source(), problem);
    fs::create_directories(setup().work());

    // Timings on a virtual machine swing by up to a factor of two from one run to the next, for the
    // reference as for us: each side runs several times, alternating, and medians are compared.
    std::vector<Phases> ours;
    std::vector<bench::ProcessCost> oursWhole, reference;
    const bool withReference = referenceSolverAvailable();
    bool referenceSolved = true;
    const std::string loadBefore = bench::machineLoad();
    for (auto _ : state) {
        try {
            // Checks the reference's answer once and leaves its testcase for the timed runs.
            if (withReference) referenceSolved = runReferenceSolver(problem, setup().work().string()).solved;
            const bench::Command testsolv{{"testsolv", "-r", (setup().work() / "problem.t").string()}};
            for (int round = 0; round < bench::wholeProcessRounds(); ++round) {
                const auto runOurs = [&] {
                    oursWhole.emplace_back();
                    ours.push_back(runRoadInFreshProcess(oursWhole.back()));
                };
                if (round % 2 == 0) runOurs();
                if (withReference) reference.push_back(bench::runWholeProcess(testsolv));
                if (round % 2 == 1) runOurs();
            }
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        state.SetIterationTime(bench::medianSeconds(oursWhole));
    }
    const Phases& last = ours.back();
    state.counters["components"] = static_cast<double>(problem.start.size());
    state.counters["resolved"] = static_cast<double>(last.resolved);
    state.counters["load_ms"] = medianOf(ours, &Phases::loading) * 1000;
    state.counters["state_ms"] = medianOf(ours, &Phases::state) * 1000;
    state.counters["resolve_ms"] = medianOf(ours, &Phases::resolving) * 1000;
    state.counters["inside_ms"] = medianOf(ours, &Phases::whole) * 1000;
    state.counters["ours_best_ms"] = bench::minimumSeconds(oursWhole) * 1000;

    state.counters["page_faults"] = static_cast<double>(last.wholeFaults);
    state.counters["load_faults"] = static_cast<double>(last.loadingFaults);
    state.counters["state_faults"] = static_cast<double>(last.stateFaults);
    state.counters["resolve_faults"] = static_cast<double>(last.resolvingFaults);
    // The resolver alone on the same problem, as the resolver benchmark runs it.
    const SolverRun alone = runOurResolver(problem, setup().work().string());
    state.counters["resolver_alone_ms"] = alone.seconds * 1000;
    state.counters["restarts"] = static_cast<double>(alone.restarts);
    state.counters["passes"] = static_cast<double>(alone.passes);
    state.counters["contests"] = static_cast<double>(alone.contests);
    state.counters["trials_black"] = static_cast<double>(alone.blackChoiceTrials);
    state.counters["trials_level4"] = static_cast<double>(alone.gravityTrials);
    state.counters["steps_taken_over"] = static_cast<double>(alone.stepsTakenOver);
    if (!withReference) return;
    const double referenceMedian = bench::medianSeconds(reference);
    const double referenceBest = bench::minimumSeconds(reference);
    state.counters["ref_ms"] = referenceMedian * 1000;
    state.counters["ref_best_ms"] = referenceBest * 1000;

    state.counters["ref_ok"] = referenceSolved;
    state.counters["ratio"] = bench::medianSeconds(oursWhole) / referenceMedian;
    state.counters["ratio_best"] = bench::minimumSeconds(oursWhole) / referenceBest;
    const bench::Comparison comparison{
        "breakdown: build loading and resolution of " + std::to_string(settings.packages) +
            " packages by our road (log off, installed packages from a package cache file), huge pages " +
            (hugePagesOff ? "off" : "as the host gives them"),
        oursWhole,
        reference,
        loadBefore,
        bench::machineLoad(),
        bench::peakKibOf(roadCommand()),
        bench::peakKibOf({{"testsolv", "-r", (setup().work() / "problem.t").string()}})};
    state.counters["ours_peak_kb"] = static_cast<double>(comparison.oursPeakKib);
    state.counters["ref_peak_kb"] = static_cast<double>(comparison.peerPeakKib);
    state.counters["peak_ratio"] =
        comparison.peerPeakKib > 0 ? static_cast<double>(comparison.oursPeakKib) / comparison.peerPeakKib : 0;
    // The road is no run a user makes: its figure has no goal. resolver_bench times the program.
    bench::printComparison(comparison, "our road (a fresh process)", "testsolv", 0);
}
BENCHMARK(BuildLoadingAndResolution)
    ->Args({20000, 2000, 0})
    ->Args({20000, 2000, 1})
    ->ArgNames({"packages", "requested", "huge_pages_off"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
