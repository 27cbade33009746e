// What a start costs where the work is small, whole process against whole process, alternating:
//   vondrelis_installer --version                      curl --version             goal 1.3
//   vondrelis_installer --help                         curl --version             goal 1.3
//   --show-releases of the sample source               curl --version             goal 1.3 (under load)
//   cmd.exe /c true                                    sh -c true                 goal 1.5
//     breakdown: a static program that only execs sh   sh -c true                 (the floor)
//   net.exe without a command (its usage)              printf of the same text    goal 1.3
// ZOLVANE_BENCH_ROUNDS sets the rounds (at least 7). The programs run on a fresh machine root.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "bench/whole_process.h"
#include "platform/machine/machine.h"

namespace fs = std::filesystem;

namespace {

fs::path programDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string program(const char* name) { return (programDirectory() / name).string(); }

// A machine root for the whole run, removed at its end.
class BenchMachine {
public:
    BenchMachine()
        : root_(fs::temp_directory_path() / ("zolvane-startup-bench-" + std::to_string(std::random_device{}()))) {
        machine::init(root_, {});
    }
    ~BenchMachine() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::vector<std::string> environment() const { return {"ZOLVANE_MACHINE_ROOT=" + root_.string()}; }

private:
    fs::path root_;
};

const BenchMachine& benchMachine() {
    static const BenchMachine instance;
    return instance;
}

bench::Command ours(std::vector<std::string> arguments, std::vector<int> codes = {0}) {
    bench::Command command(std::move(arguments), benchMachine().environment());
    command.expectedCodes = std::move(codes);
    return command;
}

bench::Command peer(std::vector<std::string> arguments) { return bench::Command(std::move(arguments)); }

void compare(benchmark::State& state, const std::string& what, const bench::Command& oursCommand,
             const bench::Command& peerCommand, double goal) {
    bench::Comparison comparison;
    for (auto _ : state) {
        try {
            comparison = bench::compareWholeProcesses(what, bench::Side{"ours", {oursCommand}, {}},
                                                      bench::Side{"peer", {peerCommand}, {}},
                                                      bench::wholeProcessRounds());
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        state.SetIterationTime(bench::medianSeconds(comparison.ours));
    }
    state.counters["ratio_median"] = bench::medianSeconds(comparison.ours) / bench::medianSeconds(comparison.peer);
    state.counters["ratio_min"] = bench::minimumSeconds(comparison.ours) / bench::minimumSeconds(comparison.peer);
    std::string oursName, peerName;
    for (const std::string& argument : oursCommand.arguments)
        oursName += (oursName.empty() ? fs::path(argument).filename().string() : argument) + " ";
    for (const std::string& argument : peerCommand.arguments) peerName += argument + " ";
    bench::printComparison(comparison, oursName, peerName, goal);
}

const bench::Command kCurlVersion = peer({"curl", "--version"});

void BM_VersionAgainstCurl(benchmark::State& state) {
    compare(state, "the version answer", ours({program("vondrelis_installer"), "--version"}), kCurlVersion, 1.3);
}

void BM_HelpAgainstCurl(benchmark::State& state) {
    compare(state, "the usage answer", ours({program("vondrelis_installer"), "--help"}), kCurlVersion, 1.3);
}

void BM_SampleReleasesAgainstCurl(benchmark::State& state) {
    const std::string sample = (programDirectory().parent_path() / "samples/update-source").string() + "/";
    compare(state, "--show-releases of the sample source",
            ours({program("vondrelis_installer"), "--source", sample, "--show-releases"}),
            kCurlVersion, 1.3);
}

void BM_InterpreterAgainstShell(benchmark::State& state) {
    // "true" is a program the interpreter starts, as the commands of a run are; "exit" it would
    // answer itself.
    compare(state, "the command interpreter", ours({program("cmd.exe"), "/c", "true"}), peer({"sh", "-c", "true"}),
            1.5);
}

// A breakdown of the interpreter's figure: any program that hands its command to the host shell
// pays a second start, of the shell, after its own; a static program that does nothing else shows
// what that costs, and what cmd.exe adds above it is its own start-up.
void BM_ShellHandOverAgainstShell(benchmark::State& state) {
    compare(state, "breakdown: a static program that only hands its command to sh",
            peer({program("shell_hand_over"), "-c", "true"}), peer({"sh", "-c", "true"}), 0);
}

void BM_NetUsageAgainstPrintf(benchmark::State& state) {
    compare(state, "net.exe's usage", ours({program("net.exe")}, {1}),
            peer({"printf", "The syntax of this command is:\\n\\nNET\\n    [ START | STOP ] service\\n\\n"}), 1.3);
}

BENCHMARK(BM_VersionAgainstCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HelpAgainstCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleReleasesAgainstCurl)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterpreterAgainstShell)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellHandOverAgainstShell)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetUsageAgainstPrintf)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
