// The resolver against the reference SAT solver (testsolv) on the same generated problems.
// The figures to watch time what an administrator runs, whole process against whole process:
// vondrelis_installer "--install-everything --show-packages" with its log as shipped (its file in
// the installer's home at the default level), over an update source whose installed packages the
// installer detects on the machine through registry detections, against testsolv on the same
// problem, each started afresh. The problems are made before any timing: universes of 1,000 and
// 3,000 packages, each as a fresh install on a fresh machine and as the upgrade of a machine with
// packages installed, and ladders of 16 and 64 conflicting packages nobody asked for; with
// ZOLVANE_BENCH_LARGE=1 also universes of 10,000, 20,000, 50,000 and 100,000 packages and
// ladders of 256 and 1,024. Each comparison prints the first run of both with their programs,
// libraries and inputs dropped from the page cache, then at least seven warm rounds
// (ZOLVANE_BENCH_ROUNDS), alternating, with the peak memory of both, the log our run wrote and our
// answer (its listing) judged by the independent checker; a run that takes longer than
// ZOLVANE_BENCH_TIME_LIMIT seconds (60) is stopped and reported over its goal.
// The resolution inside this process, with the log off over package cache files, is a breakdown
// (up to 10,000 packages; a fresh install both with packages installed and on a fresh machine, and
// an upgrade), checked with the independent checker against the reference's answer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/resolver_problem.h"
#include "bench/update_source_writer.h"
#include "bench/whole_process.h"
#include "packages/pkg_manager_steps.h"
#include "platform/machine/machine.h"
#include "system/process_state.h"
#include "tests/support/resolver/result_checker.h"
#include "tests/support/resolver/solver_run.h"
#include "tests/support/resolver/universe_generator.h"

namespace fs = std::filesystem;

namespace {

using namespace resolver_bench;

fs::path workDirectory() {
    static fs::path directory = [] {
        fs::path path = fs::temp_directory_path() / ("zolvane-resolver-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
        return path;
    }();
    return directory;
}

// ZOLVANE_BENCH_KEEP=1 keeps each problem's update source, machine and testcase for profiling.
bool keepProblems() {
    const char* text = std::getenv("ZOLVANE_BENCH_KEEP");
    return text && *text && std::string(text) != "0";
}

int& keptCount() {
    static int count = 0;
    return count;
}

bool largeSizes() {
    const char* text = std::getenv("ZOLVANE_BENCH_LARGE");
    return text && *text && std::string(text) != "0";
}

// ---- The programs as an administrator runs them --------------------------------------------------

// What the installer is asked: everything of the generated release, the packages shown.
std::vector<std::string> installerArguments(const fs::path& source) {
    return {(fs::read_symlink("/proc/self/exe").parent_path() / "vondrelis_installer").string(),
            "--source",
            source.string() + "/",
            "--select-product-id",
            "big",
            "--select-release-id",
            "big-1",
            "--install-everything",
            "--show-packages"};
}

// The problem testsolv is given for what the installer sees: on a fresh machine nothing is
// installed; on a machine with packages installed, the installed ones are also available, as the
// update source holds them to detect them. No removals are allowed, as the installer allows none
// without "force-remove-packages-tree". Under the installer's rules an installed package's
// obsoletes act only when it is installed: they keep nothing off the machine later, so testsolv
// is told to ignore them too (the installer may bring back a package an installed one replaced).
std::string referenceTestcase(const Problem& problem, bool freshMachine) {
    Problem seen = problem;
    for (GenPackage& package : seen.packages)
        if (freshMachine) package.installed = false;
    if (!freshMachine)
        for (const GenPackage& package : problem.packages)
            if (package.installed) {
                seen.packages.push_back(package);
                seen.packages.back().installed = false;
            }
    std::string text = solvTestcase(seen);
    const std::string allowUninstall = "solverflags allowuninstall\n";
    if (const std::size_t at = text.find(allowUninstall); at != std::string::npos) text.erase(at, allowUninstall.size());
    const std::string system = "system x86_64 rpm system\n";
    if (const std::size_t at = text.find(system); at != std::string::npos)
        text.insert(at + system.size(), "poolflags noinstalledobsoletes\n");
    return text;
}

// The shared libraries `program` loads at its start, as ldd lists them.
std::vector<std::string> librariesOf(const std::string& program) {
    std::vector<std::string> libraries;
    std::FILE* listing = popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r");
    if (!listing) return libraries;
    char line[1024];
    while (std::fgets(line, sizeof line, listing)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word)
            if (word.rfind('/', 0) == 0) libraries.push_back(word);
    }
    pclose(listing);
    return libraries;
}

std::string programPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    for (const char* directory : {"/usr/bin/", "/bin/"})
        if (fs::exists(directory + program)) return directory + program;
    return program;
}

// The installed packages after the installer's answer, read from its listing over the machine's
// packages before: "[I]" adds a package, "[U]" takes the place of the one of its name and
// architecture, "[R]" removes one.
std::set<std::string> finalOfListing(const Problem& machine, const fs::path& listing) {
    std::set<std::string> final;
    for (const GenPackage& package : machine.packages)
        if (package.installed) final.insert(package.key());
    const auto sameSlot = [](const std::string& a, const std::string& b) {
        return a.substr(0, a.rfind('-')) == b.substr(0, b.rfind('-')) &&
               a.substr(a.rfind('.')) == b.substr(b.rfind('.'));
    };
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        const std::size_t mark = line.find(". [");
        if (mark == std::string::npos || line.size() < mark + 6) continue;
        const char action = line[mark + 3];
        const std::string key = line.substr(mark + 6);
        if (action == 'U' || action == 'R')
            for (auto it = final.begin(); it != final.end();) it = sameSlot(*it, key) ? final.erase(it) : std::next(it);
        if (action == 'I' || action == 'U') final.insert(key);
    }
    return final;
}

std::string lastLineOf(const fs::path& file) {
    std::ifstream in(file);
    std::string last;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) last = line;
    return last;
}

// One side's runs: the first (cold) and the warm rounds, or why it has none.
struct SideRuns {
    bool hasFirst = false;
    bench::ProcessCost first;
    std::vector<bench::ProcessCost> rounds;
    std::string failure;  // empty while the program answers
    bool overTime = false;
};

// A problem made ready for both programs before any timing: the update source and the machine
// for the installer, the testcase for testsolv.
class ProgramsOnProblem {
public:
    ProgramsOnProblem(const std::string& name, const Problem& problem, bool freshMachine)
        : directory_(workDirectory() / name), ours_(installerArguments(directory_ / "source")),
          peer_({"testsolv", "-r", (directory_ / "problem.t").string()}), machine_(problem) {
        if (freshMachine)
            for (GenPackage& package : machine_.packages) package.installed = false;
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
        fs::create_directories(directory_);
        bench::writeUpdateSource(directory_ / "source", problem, bench::InstalledPackages::detected);
        const fs::path root = directory_ / "machine";
        machine::init(root, {});
        if (!freshMachine) {
            machine::setRoot(root);
            machine::reloadConfig();
            resetProcessState();
            bench::recordInstalledInRegistry(problem);
            machine::setRoot(fs::path());
            resetProcessState();
        }
        std::ofstream(directory_ / "problem.t", std::ios::binary) << referenceTestcase(problem, freshMachine);
        ours_.environment = {"ZOLVANE_MACHINE_ROOT=" + root.string()};
        ours_.output = (directory_ / "ours.out").string();
        ours_.timeLimitSeconds = bench::timeLimitSeconds();
        peer_.output = (directory_ / "testsolv.out").string();
        peer_.timeLimitSeconds = bench::timeLimitSeconds();
    }

    ~ProgramsOnProblem() {
        if (keepProblems()) {
            const fs::path kept = directory_.string() + "-" + std::to_string(keptCount()++);
            fs::rename(directory_, kept);
            std::printf("  kept: %s\n", kept.c_str());
            return;
        }
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // Runs both as the benchmark's comment says and prints the figures against the goals (0: none).
    void compare(benchmark::State& state, const std::string& what, double timeGoal, double peakGoal,
                 double logGoalKib) {
        const std::string loadBefore = bench::machineLoad();
        SideRuns ours, peer;
        runFirst(ours, ours_, {ours_.arguments[0], (directory_ / "source").string(), (directory_ / "machine").string()});
        runFirst(peer, peer_, {programPath("testsolv"), (directory_ / "problem.t").string()});
        for (int round = 0; round < bench::wholeProcessRounds(); ++round) {
            if (round % 2 == 0) runWarm(ours, ours_);
            runWarm(peer, peer_);
            if (round % 2 == 1) runWarm(ours, ours_);
        }
        bench::Comparison comparison{what, ours.rounds, peer.rounds, loadBefore, bench::machineLoad()};
        if (ours.failure.empty()) comparison.oursPeakKib = bench::peakKibOf(ours_);
        if (peer.failure.empty()) comparison.peerPeakKib = bench::peakKibOf(peer_);
        state.SetIterationTime(ours.rounds.empty() ? ours_.timeLimitSeconds : bench::medianSeconds(ours.rounds));
        print(state, comparison, ours, peer, timeGoal, peakGoal, logGoalKib);
    }

private:
    fs::path logFile() const {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(directory_ / "machine", ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            std::string name = it->path().filename().string();
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            if (name == "zolvane3.log") return it->path();
        }
        return {};
    }

    // A run of our program: its log starts empty (untimed), and what the run wrote is kept.
    bench::ProcessCost runOurs(const bench::Command& command) {
        const fs::path log = logFile();
        std::error_code ignored;
        if (!log.empty()) fs::remove(log, ignored);
        try {
            bench::ProcessCost cost = bench::runWholeProcess(command);
            noteLog();
            return cost;
        } catch (...) {
            noteLog();
            throw;
        }
    }

    void noteLog() {
        const fs::path log = logFile();
        std::error_code ignored;
        const auto size = log.empty() ? 0 : fs::file_size(log, ignored);
        if (!ignored) logBytes_ = std::max<std::uintmax_t>(logBytes_, size);
    }

    bench::ProcessCost runOne(const bench::Command& command) {
        return &command == &ours_ ? runOurs(command) : bench::runWholeProcess(command);
    }

    void runFirst(SideRuns& side, const bench::Command& command, std::vector<std::string> files) {
        for (const std::string& library : librariesOf(files.front())) files.push_back(library);
        bench::dropFromPageCache(files);
        try {
            side.first = runOne(command);
            side.hasFirst = true;
        } catch (const bench::TimeLimitExceeded& failure) {
            side.failure = failure.what();
            side.overTime = true;
        } catch (const std::exception& failure) {
            side.failure = std::string(failure.what()) + ": " + lastLineOf(command.output);
        }
    }

    void runWarm(SideRuns& side, const bench::Command& command) {
        if (!side.failure.empty()) return;
        try {
            side.rounds.push_back(runOne(command));
        } catch (const bench::TimeLimitExceeded& failure) {
            side.failure = failure.what();
            side.overTime = true;
        } catch (const std::exception& failure) {
            side.failure = std::string(failure.what()) + ": " + lastLineOf(command.output);
        }
    }

    void print(benchmark::State& state, const bench::Comparison& c, const SideRuns& ours, const SideRuns& peer,
               double timeGoal, double peakGoal, double logGoalKib) const {
        const auto verdict = [](bool met) { return met ? "met" : "OVER"; };
        if (!ours.rounds.empty() && !peer.rounds.empty()) {
            bench::printComparison(c, "vondrelis_installer --show-packages (log on)", "testsolv", timeGoal);
            state.counters["ratio_median"] = bench::medianSeconds(c.ours) / bench::medianSeconds(c.peer);
        } else {
            std::printf("\n%s, whole processes (load %s -> %s)\n", c.what.c_str(), c.loadBefore.c_str(),
                        c.loadAfter.c_str());
            if (!peer.rounds.empty())
                std::printf("  testsolv: median %.1f ms, min %.1f ms over %zu rounds\n",
                            bench::medianSeconds(peer.rounds) * 1000, bench::minimumSeconds(peer.rounds) * 1000,
                            peer.rounds.size());
            if (ours.overTime && !peer.rounds.empty())
                std::printf("  ratio of medians over %.0f (ours stopped at %.0f s)\n",
                            ours_.timeLimitSeconds / bench::medianSeconds(peer.rounds), ours_.timeLimitSeconds);
        }
        if (ours.hasFirst && peer.hasFirst)
            std::printf("  first run, programs, libraries and inputs dropped from the page cache: ours %.1f ms, "
                        "testsolv %.1f ms, ratio %.2f\n",
                        ours.first.seconds * 1000, peer.first.seconds * 1000, ours.first.seconds / peer.first.seconds);
        if (!ours.failure.empty())
            std::printf("  vondrelis_installer: %s%s\n", ours.failure.c_str(),
                        timeGoal > 0 ? (ours.overTime ? "  goal: OVER" : "  no answer: OVER") : "");
        if (!peer.failure.empty()) std::printf("  testsolv: %s\n", peer.failure.c_str());
        if (peer.failure.empty()) {
            // Each problem has several lines ("problem ID info ...", "problem ID solution ..."), one ID.
            std::ifstream out(peer_.output);
            std::set<std::string> problems;
            for (std::string line; std::getline(out, line);) {
                std::istringstream words(line);
                std::string verb, id;
                if (words >> verb >> id && verb == "problem") problems.insert(id);
            }
            std::printf("  testsolv's answer: %s\n",
                        problems.empty() ? "solved"
                                         : (std::to_string(problems.size()) + " problem(s) it cannot solve").c_str());
        }
        if (ours.failure.empty()) {
            const CheckReport check = checkResult(machine_, finalOfListing(machine_, ours_.output));
            std::printf("  our answer, by the independent checker: %s, %s\n",
                        check.violations.empty() ? "sound" : ("UNSOUND: " + check.violations.front()).c_str(),
                        countsText(check).c_str());
        }
        if (c.oursPeakKib > 0 && c.peerPeakKib > 0) {
            const double ratio = static_cast<double>(c.oursPeakKib) / c.peerPeakKib;
            state.counters["peak_ratio"] = ratio;
            std::printf("  peak memory %ld KiB against %ld KiB, ratio %.2f", c.oursPeakKib, c.peerPeakKib, ratio);
            if (peakGoal > 0) std::printf("  goal %.2g: %s", peakGoal, verdict(ratio <= peakGoal));
            std::printf("\n");
        }
        const double logKib = static_cast<double>(logBytes_) / 1024;
        state.counters["log_kib"] = logKib;
        std::printf("  log written by one run: %s%.0f KiB", ours.overTime ? "at least " : "", logKib);
        // A stopped run's log says nothing of what the whole run would have written.
        if (logGoalKib > 0 && !ours.overTime)
            std::printf("  goal under %.0f KiB: %s", logGoalKib, verdict(logKib < logGoalKib));
        else if (logGoalKib > 0)
            std::printf("  goal under %.0f KiB: not known, the run was stopped", logGoalKib);
        std::printf("\n");
        std::fflush(stdout);
    }

    fs::path directory_;
    bench::Command ours_;
    bench::Command peer_;
    Problem machine_;  // the problem with what this machine has installed
    std::uintmax_t logBytes_ = 0;
};

// A universe of N packages: a fresh install on a fresh machine (shape 0) or the upgrade of a
// machine with packages installed (shape 1). Goals from 3,000 packages: time 2x, peak memory 3x,
// the log under 1 MB.
void InstallerUniverse(benchmark::State& state) {
    const long packages = state.range(0);
    const bool freshMachine = state.range(1) == 0;
    const Problem problem = problemOf("universe", packages, freshMachine ? 0 : 1);
    const std::string shape = freshMachine ? "fresh install on a fresh machine" : "upgrade, packages installed";
    state.SetLabel(shape);
    ProgramsOnProblem programs("universe", problem, freshMachine);
    const bool goals = packages >= 3000;
    for (auto _ : state)
        programs.compare(state, "resolution of " + std::to_string(packages) + " packages, " + shape, goals ? 2 : 0,
                         goals ? 3 : 0, goals ? 1024 : 0);
}

// A ladder of N conflicting packages nobody asked for; an installed package is detected. Goal
// for 64 and 1,024: 3x testsolv's time.
void InstallerLadder(benchmark::State& state) {
    const long conflicts = state.range(0);
    const Problem problem = problemOf("ladder", 1, conflicts);
    ProgramsOnProblem programs("ladder", problem, false);
    const double goal = conflicts == 64 || conflicts == 1024 ? 3 : 0;
    for (auto _ : state) programs.compare(state, "ladder of " + std::to_string(conflicts) + " conflicts", goal, 0, 0);
}

// ---- Breakdown: the resolver alone, inside this process -----------------------------------------

void countersOf(benchmark::State& state, const SolverRun& ours) {
    state.counters["passes"] = static_cast<double>(ours.passes);
    state.counters["restarts"] = static_cast<double>(ours.restarts);
    state.counters["contests"] = static_cast<double>(ours.contests);
    state.counters["trials_black"] = static_cast<double>(ours.blackChoiceTrials);
    state.counters["trials_level4"] = static_cast<double>(ours.gravityTrials);
    state.counters["without_trials"] = static_cast<double>(ours.choicesWithoutTrials);
    state.counters["repo_copies"] = static_cast<double>(ours.repositoryCopies);
    state.counters["deepest_trial"] = ours.deepestTrial;
    state.counters["steps_taken_over"] = static_cast<double>(ours.stepsTakenOver);
    state.counters["peak_kb"] = static_cast<double>(ours.peakKilobytes);
}

// Our resolution time inside this process, over package cache files with the log off, is the
// benchmark's time (a breakdown: the figures to watch are the programs'); the reference's time,
// the ratios and the checks are counters of the same run.
void BreakdownUniverse(benchmark::State& state) {
    quietLog();
    auto workload = static_cast<Workload>(state.range(1));
    Problem problem = problemOf("universe", state.range(0), state.range(1));
    // The installer's own shape of a fresh install: a machine with nothing installed.
    const bool freshMachine = state.range(2) == 1;
    if (freshMachine)
        for (GenPackage& package : problem.packages) package.installed = false;
    state.SetLabel(std::string("breakdown, in-process, log off: ") + workloadName(workload) +
                   (freshMachine ? ", fresh machine" : ", packages installed"));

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
    // Our resolution alone, and with the building of our lookup caches, against the whole
    // reference run.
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
}

// Choice chains of growing depth, each level settled only by nested trials, with conflicts among
// packages nobody asked for, resolved inside this process (a breakdown).
void BreakdownLadder(benchmark::State& state) {
    quietLog();
    Problem problem = generateLadder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    state.SetLabel("breakdown, in-process, log off");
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
}

void registerBenchmarks() {
    std::vector<long> universes{1000, 3000};
    std::vector<long> ladders{16, 64};
    if (largeSizes()) {
        universes.insert(universes.end(), {10000, 20000, 50000, 100000});
        ladders.insert(ladders.end(), {256, 1024});
    }
    auto* installer = benchmark::RegisterBenchmark("InstallerUniverse", InstallerUniverse);
    auto* ladder = benchmark::RegisterBenchmark("InstallerLadder", InstallerLadder);
    auto* universeBreakdown = benchmark::RegisterBenchmark("BreakdownUniverse", BreakdownUniverse);
    auto* ladderBreakdown = benchmark::RegisterBenchmark("BreakdownLadder", BreakdownLadder);
    installer->ArgsProduct({universes, {0, 1}})->ArgNames({"packages", "installed"});
    ladder->ArgsProduct({ladders})->ArgNames({"conflicts"});
    // Inside this process nothing stops a resolution that takes far too long: the breakdown stops
    // at 10,000 packages, where the programs' figures go on.
    std::vector<long> breakdownUniverses;
    for (long packages : universes)
        if (packages <= 10000) breakdownUniverses.push_back(packages);
    universeBreakdown->ArgsProduct({breakdownUniverses, {0, 1}, {0}});
    universeBreakdown->ArgsProduct({breakdownUniverses, {0}, {1}});
    universeBreakdown->ArgNames({"packages", "workload", "fresh_machine"});
    ladderBreakdown->ArgsProduct({{1, 2, 3, 4, 5, 6}, {1, 4, 16}});
    for (long conflicts : ladders)
        if (conflicts > 16) ladderBreakdown->Args({1, conflicts});
    ladderBreakdown->ArgNames({"depth", "conflicts"});
    for (auto* registered : {installer, ladder, universeBreakdown, ladderBreakdown})
        registered->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!keepProblems()) std::filesystem::remove_all(workDirectory());
    return 0;
}
