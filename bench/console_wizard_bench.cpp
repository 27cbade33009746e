// The console wizard's answer time through a pseudo-terminal, as the administrator feels it: from
// the reply written to the next prompt read, on a fresh emulated machine with the sample source.
//   welcome -> source    against a shell loop that echoes the same page bytes      goal 2, < 5 ms
//                        through a pseudo-terminal of its own for each reply
//   source -> releases   against the catalogue stage of --show-releases on the      goal 1.2
//                        same source (the run session's catalogue reading and the
//                        release filters, in this process, once the installed
//                        system is read)
//   a toggle on the      against the same shell loop echoing the components page    goal 2
//   components page
//   Next into the        against the same checks in this process (selection by     goal 1.2
//   packages page        the typical type, lazy addons, examinations, settings
//                        from the options, package resolution), as the stages
//                        benchmark of the non-interactive mode takes them
//   the typical install  against "--installation-type Typical" with the same       goal 1.1
//   answered as prompts  settings on a fresh machine each
//   appear
// Each round goes forward and back again (P), so the releases step reads the catalogue anew every
// time, as it does when the user comes back from the releases page. ZOLVANE_BENCH_ROUNDS sets the
// rounds (21; the installs take ZOLVANE_BENCH_INSTALLS, 5); the table shows medians.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/ratio_reporter.h"
#include "installer/app/wiring.h"
#include "installer/components/component_manager.h"
#include "installer/session/choices.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/session/run_session.h"
#include "platform/machine/machine.h"
#include "system/log.h"
#include "system/process_state.h"
#include "tests/support/pty_start.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kWelcomePrompt = "Select an action [N]: ";
const std::string kSourcePrompt = "Select an action and press ENTER [N]: ";
const std::string kReleasesPrompt = "Select an action [N]: ";

int countFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::max(1, std::atoi(text)) : fallback;
}

fs::path programDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string builtSample() { return (programDirectory().parent_path() / "samples/update-source").string() + "/"; }

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A program on a pseudo-terminal of 80x24; raises std::runtime_error when it does not answer
// in time (ten seconds unless a wait says otherwise).
class Terminal {
public:
    Terminal(const std::vector<std::string>& words, const testsupport::PtyVariables& variables)
        : pid_(testsupport::startOnPseudoTerminal(words, variables, master_)) {
        if (pid_ < 0) throw std::runtime_error("forkpty failed");
    }
    ~Terminal() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void type(const std::string& keys) {
        if (::write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("typing failed");
    }

    // Reads until `text` shows after what an earlier wait found, within `limit`; answers what
    // was read up to it. What came after it in the same read is kept for the next wait: a page
    // often arrives in one piece with its prompt.
    std::string waitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(10)) {
        const Clock::time_point end = Clock::now() + limit;
        std::string read;
        read.swap(unclaimed_);
        while (read.find(text) == std::string::npos) {
            pollfd ready{master_, POLLIN, 0};
            if (Clock::now() > end || ::poll(&ready, 1, 10000) <= 0)
                throw std::runtime_error("no \"" + text + "\" in time; read:\n" + read);
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) throw std::runtime_error("the program ended; read:\n" + read);
            read.append(buffer, static_cast<std::size_t>(got));
        }
        const std::size_t after = read.find(text) + text.size();
        unclaimed_ = read.substr(after);
        read.erase(after);
        return read;
    }

    // The seconds from `keys` typed to `text` shown.
    double answerTime(const std::string& keys, const std::string& text, std::string* shown = nullptr) {
        const Clock::time_point start = Clock::now();
        type(keys);
        std::string read = waitFor(text);
        const double seconds = secondsSince(start);
        if (shown) *shown = std::move(read);
        return seconds;
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string unclaimed_;  // read after what the last wait found
};

// A fresh machine root, removed again.
class Machine {
public:
    Machine() : root_(fs::temp_directory_path() / ("zolvane-wizard-bench-" + std::to_string(std::random_device{}()))) {
        machine::init(root_, {});
    }
    ~Machine() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

testsupport::PtyVariables wizardVariables(const Machine& machine) {
    return {{"ZOLVANE_MACHINE_ROOT", machine.root().string()}, {"ZOLVANE_BIN_DIR", programDirectory().string()}};
}

// welcome -> source, each reply against the same source page echoed back by a shell loop.
void BM_WelcomeToSource(benchmark::State& state) {
    Machine machine;
    std::vector<double> wizard, echo;
    try {
        Terminal session({(programDirectory() / "vondrelis_installer").string(), "--source", builtSample()},
                         wizardVariables(machine));
        session.waitFor(kWelcomePrompt);
        std::string page;
        session.answerTime("N\r", kSourcePrompt, &page);
        session.answerTime("P\r", kWelcomePrompt);
        // What the shell prints is what the wizard printed for the source page, the typed reply's
        // echo left out: the terminal echoes it for both.
        page.erase(0, page.find('\n') + 1);
        Terminal loop({"/bin/sh", "-c", "while read reply; do printf '%s' \"$PAGE\"; done"}, {{"PAGE", page}});
        for (auto _ : state) {
            wizard.push_back(session.answerTime("N\r", kSourcePrompt));
            state.SetIterationTime(wizard.back());
            session.answerTime("P\r", kWelcomePrompt);
            echo.push_back(loop.answerTime("N\r", kSourcePrompt));
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double middle = bench::median(wizard), floor = bench::median(echo);
    state.counters["echo_ms"] = floor * 1000;
    std::printf("\nwelcome -> source: %.2f ms, echoed page: %.2f ms, ratio %.2f (goal 2, under 5 ms)%s\n",
                middle * 1000, floor * 1000, middle / floor, middle / floor > 2 || middle > 0.005 ? "  OVER" : "");
}
BENCHMARK(BM_WelcomeToSource)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_ROUNDS", 21))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The catalogue stage of --show-releases in this process, on the machine of the wizard: the
// installed system read once, then the catalogue read and filtered each time.
std::vector<double> catalogueStages(const Machine& machine, int rounds) {
    machine::setRoot(machine.root());
    machine::reloadConfig();
    resetProcessState();
    installProcessHooks();
    setLogThreshold(LogOutput::console, -1);
    saveCommandLine(std::vector<std::string>{"vondrelis_installer", "--source", builtSample(), "--show-releases"});
    std::vector<double> times;
    {
        RunSession run(Options::instance());
        run.readCatalogue();
        for (int round = 0; round < rounds; ++round) {
            const Clock::time_point start = Clock::now();
            if (run.readCatalogue() != RunSession::Reading::kRead) throw std::runtime_error("a newer installer needed");
            run.filterReleases();
            times.push_back(secondsSince(start));
        }
    }
    machine::setRoot(fs::path());
    resetProcessState();
    return times;
}

// source -> releases, each time reading the catalogue, against the catalogue stage alone.
void BM_SourceToReleases(benchmark::State& state) {
    Machine machine;
    std::vector<double> wizard, stage;
    try {
        {
            Terminal session({(programDirectory() / "vondrelis_installer").string(), "--source", builtSample()},
                             wizardVariables(machine));
            session.waitFor(kWelcomePrompt);
            session.answerTime("N\r", kSourcePrompt);
            // The first arrival also reads the installed system, as the reference's untimed start
            // does. The releases page asks with the welcome page's words.
            session.answerTime("N\r", kReleasesPrompt);
            session.answerTime("P\r", kSourcePrompt);
            for (auto _ : state) {
                wizard.push_back(session.answerTime("N\r", kReleasesPrompt));
                state.SetIterationTime(wizard.back());
                session.answerTime("P\r", kSourcePrompt);
            }
        }
        stage = catalogueStages(machine, static_cast<int>(wizard.size()));
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double middle = bench::median(wizard), floor = bench::median(stage);
    state.counters["stage_ms"] = floor * 1000;
    std::printf("\nsource -> releases: %.2f ms, catalogue stage of --show-releases: %.2f ms, ratio %.2f (goal 1.2)%s\n",
                middle * 1000, floor * 1000, middle / floor, middle / floor > 1.2 ? "  OVER" : "");
}
BENCHMARK(BM_SourceToReleases)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_ROUNDS", 21))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- The pages of the change ---

const std::string kComponentsPrompt = "Type a number or a character of desired action [N]: ";
const std::string kPackagesTitle = "Packages to Install";
const std::string kApplied = "The changes were applied successfully.";
constexpr std::chrono::seconds kInstallLimit(120);
const std::vector<std::string> kSettingValues = {
    "admin_login=admin", "admin_password=bench-Pa55word", "http_port=8881", "use_ssl=true",
    "data_dir=C:\\Sites", "log_level=normal"};

std::vector<std::string> settingOptions() {
    std::vector<std::string> words;
    for (const std::string& value : kSettingValues) {
        words.push_back("--set-option");
        words.push_back(value);
    }
    return words;
}

// The wizard on `machine` from the start to the installation-type page of 17.5, feedback answered.
Terminal& toInstallationTypes(Terminal& session) {
    session.waitFor(kWelcomePrompt);
    session.answerTime("N\r", kSourcePrompt);
    session.answerTime("N\r", kReleasesPrompt);
    session.answerTime("1\r", kReleasesPrompt);
    session.answerTime("N\r", "[Yes]: ");
    session.answerTime("No\r", "Press ENTER to continue...");
    session.answerTime("\r", "Select an action [N]: ");
    return session;
}

std::vector<std::string> wizardWords(const std::vector<std::string>& extra) {
    std::vector<std::string> words = {(programDirectory() / "vondrelis_installer").string(), "--console-interface",
                                      "--source", builtSample()};
    words.insert(words.end(), extra.begin(), extra.end());
    return words;
}

// A toggle on the components page (the custom type) to the page drawn again, against a shell loop
// echoing the same page.
void BM_ComponentToggle(benchmark::State& state) {
    Machine machine;
    std::vector<double> wizard, echo;
    try {
        Terminal session(wizardWords({}), wizardVariables(machine));
        toInstallationTypes(session);
        session.answerTime("4\r", "Select an action [N]: ");
        session.answerTime("N\r", kComponentsPrompt);
        std::string page;
        session.answerTime("2\r", kComponentsPrompt, &page);
        page.erase(0, page.find('\n') + 1);
        Terminal loop({"/bin/sh", "-c", "while read reply; do printf '%s' \"$PAGE\"; done"}, {{"PAGE", page}});
        for (auto _ : state) {
            wizard.push_back(session.answerTime("2\r", kComponentsPrompt));
            state.SetIterationTime(wizard.back());
            echo.push_back(loop.answerTime("2\r", kComponentsPrompt));
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double middle = bench::median(wizard), floor = bench::median(echo);
    state.counters["echo_ms"] = floor * 1000;
    std::printf("\ncomponent toggle: %.2f ms, echoed page: %.2f ms, ratio %.2f (goal 2)%s\n", middle * 1000,
                floor * 1000, middle / floor, middle / floor > 2 ? "  OVER" : "");
}
BENCHMARK(BM_ComponentToggle)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_ROUNDS", 21))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The checks of the typical selection in this process, on the machine of the wizard, each round
// on a fresh load.
std::vector<double> checkStages(const Machine& machine, int rounds) {
    machine::setRoot(machine.root());
    machine::reloadConfig();
    resetProcessState();
    installProcessHooks();
    setLogThreshold(LogOutput::console, -1);
    std::vector<std::string> words = {"vondrelis_installer", "--source", builtSample(), "--select-release-id",
                                      "quorl-17.5"};
    for (const std::string& word : settingOptions()) words.push_back(word);
    saveCommandLine(words);
    std::vector<double> times;
    {
        RunSession run(Options::instance());
        if (run.readCatalogue() != RunSession::Reading::kRead) throw std::runtime_error("a newer installer needed");
        run.filterReleases();
        run.selectReleasesFromOptions();
        for (int round = 0; round < rounds; ++round) {
            run.loadBuilds();
            run.settleComponentStates();
            const Clock::time_point start = Clock::now();
            selectComponentsByInstallationType(run.components(), "Typical", "panel");
            run.collectChanges();
            if (!run.examineBeforeInstallation().empty()) throw std::runtime_error("an examination failed");
            run.prepareSettings();
            if (run.findPackages().empty()) throw std::runtime_error("nothing to install");
            times.push_back(secondsSince(start));
        }
    }
    machine::setRoot(fs::path());
    resetProcessState();
    return times;
}

// From Next on the components page (the selection checked anew each time: L on the
// installation-type page counts as a change) to the packages page, the settings given by options.
void BM_NextIntoPackages(benchmark::State& state) {
    Machine machine;
    std::vector<double> wizard, stage;
    try {
        {
            Terminal session(wizardWords(settingOptions()), wizardVariables(machine));
            toInstallationTypes(session);
            session.answerTime("L\r", kComponentsPrompt);
            for (auto _ : state) {
                const Clock::time_point start = Clock::now();
                session.answerTime("N\r", "Select an action [N]: ");
                session.answerTime("N\r", kPackagesTitle);
                session.waitFor("Select an action [N]: ");
                wizard.push_back(secondsSince(start));
                state.SetIterationTime(wizard.back());
                session.answerTime("L\r", kComponentsPrompt);
                session.answerTime("P\r", "Select an action [N]: ");
                session.answerTime("L\r", kComponentsPrompt);
            }
        }
        stage = checkStages(machine, static_cast<int>(wizard.size()));
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double middle = bench::median(wizard), floor = bench::median(stage);
    state.counters["stage_ms"] = floor * 1000;
    std::printf("\nNext into the packages page: %.2f ms, the same checks: %.2f ms, ratio %.2f (goal 1.2)%s\n",
                middle * 1000, floor * 1000, middle / floor, middle / floor > 1.2 ? "  OVER" : "");
}
BENCHMARK(BM_NextIntoPackages)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_ROUNDS", 21))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The typical install, each prompt answered as it appears, against the non-interactive install by
// the same type and settings; each on a fresh machine.
void BM_TypicalInstall(benchmark::State& state) {
    std::vector<double> wizard, direct;
    try {
        for (auto _ : state) {
            {
                Machine machine;
                const Clock::time_point start = Clock::now();
                Terminal session(wizardWords(settingOptions()), wizardVariables(machine));
                toInstallationTypes(session);
                session.answerTime("N\r", "Select an action [N]: ");
                session.answerTime("N\r", kPackagesTitle);
                session.waitFor("Select an action [N]: ");
                session.type("N\r");
                session.waitFor(kApplied, kInstallLimit);
                wizard.push_back(secondsSince(start));
                state.SetIterationTime(wizard.back());
            }
            Machine machine;
            std::vector<std::string> words = {(programDirectory() / "vondrelis_installer").string(), "--source",
                                              builtSample(), "--select-product-id", "panel",
                                              "--select-release-id", "quorl-17.5", "--installation-type", "Typical"};
            for (const std::string& word : settingOptions()) words.push_back(word);
            const Clock::time_point start = Clock::now();
            Terminal run(words, wizardVariables(machine));
            run.waitFor(kApplied, kInstallLimit);
            direct.push_back(secondsSince(start));
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
        return;
    }
    const double middle = bench::median(wizard), floor = bench::median(direct);
    state.counters["direct_ms"] = floor * 1000;
    std::printf("\ntypical install by the wizard: %.0f ms, by --installation-type Typical: %.0f ms, ratio %.2f "
                "(goal 1.1)%s\n",
                middle * 1000, floor * 1000, middle / floor, middle / floor > 1.1 ? "  OVER" : "");
}
BENCHMARK(BM_TypicalInstall)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_INSTALLS", 5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
