// The cost of running package actions: 1,000 packages of one "execute" action each
// (`cmd /c exit 0`), their "install" sequences performed one after another as the installer
// performs them, against the host shell starting `sh -c 'exit 0'` 1,000 times in a loop, the bare
// system's cost of the same command, measured in the same run. The ratio is the figure to watch
// (goal: 1.5x). As a breakdown, the same shell loop starting our cmd.exe shows what the machine's
// interpreter costs, and the emulated CreateProcessW and wait of the same command how much the
// process emulation takes and how much the actions add. The four loops take
// turns, 100 packages at a time, so that a change of the machine's load falls on all alike; the
// processor time they take (this process and its children) is compared too, since on a busy
// machine the wall clock also counts every wait for a processor, and the actions wait more often.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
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

#include "bench/whole_process.h"
#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "packages/package_engine.h"
#include "installer/app/wiring.h"
#include "installer/engine/win_package_engine.h"
#include "installer/home/installer_home.h"
#include "platform/api/windows.h"
#include "platform/kernel/process_interpreter.h"
#include "platform/machine/machine.h"
#include "system/log.h"
#include "system/tinybind.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPackages = 1000;
constexpr int kTurn = 100;  // packages each loop runs before the next one takes its turn
const char* const kActions = "<actions sequence='install'><execute program='cmd' command-line='/c exit 0'/></actions>";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The processor time of this process and of the children it has waited for, in seconds.
double processorSeconds() {
    double seconds = 0;
    for (int whose : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(whose, &usage);
        for (const timeval& time : {usage.ru_utime, usage.ru_stime}) seconds += time.tv_sec + time.tv_usec / 1e6;
    }
    return seconds;
}

// What a loop took: wall-clock and processor seconds.
struct Cost {
    double wall = 0;
    double processor = 0;

    template <class Loop>
    void add(Loop&& loop) {
        const auto start = Clock::now();
        const double processorStart = processorSeconds();
        loop();
        processor += processorSeconds() - processorStart;
        wall += secondsSince(start);
    }
};

// A machine with its installer home directory and log file, and the packages with their
// sequences read through the engine, as the package sources read them.
class BenchSetup {
public:
    BenchSetup() {
        std::random_device device;
        base_ = fs::temp_directory_path() / ("zolvane-actions-bench-" + std::to_string(device()));
        machine::init(base_ / "machine", {});
        machine::setRoot(base_ / "machine");
        installProcessHooks();
        setLogThreshold(LogOutput::console, -1);
        openLogFile(getInstallerHomeDir() + "\\zolvane3.log", true);
        TiXmlDocument document;
        document.Parse(kActions);
        for (int i = 0; i < kPackages; ++i) {
            packages_.push_back(std::make_unique<WinPackage>("package" + std::to_string(i), "1.0"));
            sequences_.push_back(
                engine_.createAction(tinybind::Element(document.RootElement()), *packages_.back(), noMacros()));
        }
    }

    ~BenchSetup() {
        sequences_.clear();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Performs the sequences of the `count` packages from `first` on, in turn; raises when one fails.
    void perform(int first, int count) {
        for (int i = first; i < first + count; ++i)
            if (sequences_.at(i)->Perform() != 0) throw std::runtime_error("an action failed");
    }

private:
    fs::path base_;
    WinPackageEngine engine_;
    std::vector<std::unique_ptr<Package>> packages_;
    std::vector<std::unique_ptr<Action>> sequences_;
};

// The host shell starting `interpreter` with `arguments`, `count` times.
void shellLoop(const std::string& interpreter, const std::string& arguments, int count) {
    const std::string loop = "i=0; while [ $i -lt " + std::to_string(count) + " ]; do '" + interpreter + "' " +
                             arguments + " || exit 1; i=$((i+1)); done";
    if (bp::system("/bin/sh", "-c", loop, bp::std_out > bp::null, bp::std_err > bp::null) != 0)
        throw std::runtime_error("the shell loop failed");
}

// The floor: the bare host shell running the same command.
void bareShellLoop(int count) { shellLoop("/bin/sh", "-c 'exit 0'", count); }

// The machine's cmd.exe with the same command, started by the same loop.
void interpreterLoop(int count) {
    const std::string interpreter = machine::interpreterHostPath().string();
    if (interpreter.empty()) throw std::runtime_error("no cmd.exe beside the benchmark");
    shellLoop(interpreter, "/c exit 0", count);
}

// The emulated CreateProcessW starting the same command `count` times, each waited for.
void createProcessLoop(int count) {
    for (int i = 0; i < count; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        std::wstring line = L"cmd /c exit 0";
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            throw std::runtime_error("CreateProcessW failed");
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// Each iteration runs all three loops over `kPackages`, taking turns; the totals over the
// iterations are compared.
void BM_ExecuteActionsAgainstAShellLoop(benchmark::State& state) {
    BenchSetup setup;
    Cost ours, shell, interpreter, create;
    for (auto _ : state) {
        const double oursBefore = ours.wall;
        for (int first = 0; first < kPackages; first += kTurn) {
            ours.add([&] { setup.perform(first, kTurn); });
            shell.add([] { bareShellLoop(kTurn); });
            interpreter.add([] { interpreterLoop(kTurn); });
            create.add([] { createProcessLoop(kTurn); });
        }
        state.SetIterationTime(ours.wall - oursBefore);
    }
    const double rounds = static_cast<double>(state.iterations());
    state.counters["ours_vs_shell"] = ours.wall / shell.wall;
    state.counters["ours_vs_create"] = ours.wall / create.wall;
    state.counters["cmd_vs_shell"] = interpreter.wall / shell.wall;
    state.counters["cpu_ours_vs_shell"] = ours.processor / shell.processor;
    std::cout << kPackages << " execute actions, mean of " << rounds << " rounds (load " << bench::machineLoad()
              << "): ours " << ours.wall / rounds << " s, shell loop of sh -c 'exit 0' " << shell.wall / rounds
              << " s (ratio " << ours.wall / shell.wall << ", goal 1.5)\nbreakdown: shell loop of our cmd.exe "
              << interpreter.wall / rounds << " s (" << interpreter.wall / shell.wall
              << "x the bare shell); CreateProcessW loop " << create.wall / rounds << " s (ours "
              << ours.wall / create.wall << "x it)\nprocessor time: ours " << ours.processor / rounds
              << " s, shell loop " << shell.processor / rounds << " s (ratio " << ours.processor / shell.processor
              << "); our cmd.exe loop " << interpreter.processor / rounds << " s; CreateProcessW loop "
              << create.processor / rounds << " s (ratio " << ours.processor / create.processor << ")\n";
}

BENCHMARK(BM_ExecuteActionsAgainstAShellLoop)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
