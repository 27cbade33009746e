// The cost of running package actions: 1,000 packages of one "execute" action each
// (`cmd /c exit 0`), their "install" sequences performed one after another as the installer
// performs them, against the host shell starting the same command 1,000 times in a loop,
// measured in the same run. The ratio is the figure to watch (goal: 1.5x).
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <boost/process.hpp>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/package.h"
#include "installer/engine/win_package_engine.h"
#include "messages/messages.h"
#include "platform/kernel/process_interpreter.h"
#include "platform/machine/machine.h"
#include "system/installer_home.h"
#include "system/log.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPackages = 1000;
const char* const kActions = "<actions sequence='install'><execute program='cmd' command-line='/c exit 0'/></actions>";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A machine with its installer home directory and log file, and the packages with their
// sequences read through the engine, as the package sources read them.
class BenchSetup {
public:
    BenchSetup() {
        std::random_device device;
        base_ = fs::temp_directory_path() / ("zolvane-actions-bench-" + std::to_string(device()));
        boost::this_process::environment()["ZOLVANE_MACHINE_ROOT"] = (base_ / "machine").string();
        machine::init(base_ / "machine", {});
        machine::reloadConfig();
        setTranslator(&Messages::translate);
        setLogThreshold(LogOutput::console, -1);
        resetInstallerHomeDirCache();
        openLogFile(getInstallerHomeDir() + "\\zolvane3.log", true);
        installWinPackageEngine();
        TiXmlDocument document;
        document.Parse(kActions);
        for (int i = 0; i < kPackages; ++i) {
            packages_.push_back(std::make_unique<WinPackage>("package" + std::to_string(i), "1.0"));
            sequences_.push_back(createAction(tinybind::Element(document.RootElement()), *packages_.back()));
        }
    }

    ~BenchSetup() {
        sequences_.clear();
        setPackageEngine(nullptr);
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Performs every package's sequence in turn; raises when one fails.
    void performAll() {
        for (const auto& sequence : sequences_)
            if (sequence->Perform() != 0) throw std::runtime_error("an action failed");
    }

private:
    fs::path base_;
    std::vector<std::unique_ptr<Package>> packages_;
    std::vector<std::unique_ptr<Action>> sequences_;
};

// The host shell starting the machine's cmd.exe with the same command, `kPackages` times.
double shellLoopSeconds() {
    const std::string interpreter = machine::interpreterHostPath().string();
    if (interpreter.empty()) throw std::runtime_error("no cmd.exe beside the benchmark");
    const std::string loop = "i=0; while [ $i -lt " + std::to_string(kPackages) + " ]; do '" + interpreter +
                             "' /c exit 0 || exit 1; i=$((i+1)); done";
    const auto start = Clock::now();
    if (bp::system("/bin/sh", "-c", loop, bp::std_out > bp::null, bp::std_err > bp::null) != 0)
        throw std::runtime_error("the shell loop failed");
    return secondsSince(start);
}

// Each iteration runs both, one after the other; the totals over the iterations are compared, so
// that a change of the machine's load between the two weighs less.
void BM_ExecuteActionsAgainstAShellLoop(benchmark::State& state) {
    BenchSetup setup;
    double oursSeconds = 0, shellSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        setup.performAll();
        const double ours = secondsSince(start);
        state.SetIterationTime(ours);
        oursSeconds += ours;
        shellSeconds += shellLoopSeconds();
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["ours_vs_shell"] = oursSeconds / shellSeconds;
    std::cout << kPackages << " execute actions, mean of " << rounds << " rounds: ours " << oursSeconds / rounds
              << " s, shell loop " << shellSeconds / rounds << " s (ratio " << oursSeconds / shellSeconds
              << ", goal 1.5)\n";
}

BENCHMARK(BM_ExecuteActionsAgainstAShellLoop)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
