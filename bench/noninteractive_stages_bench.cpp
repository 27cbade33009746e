// The whole non-interactive install ("--install-everything") of the sample's largest release,
// Quorl 17.5 with its Backup addon, from the local sample source onto a fresh emulated machine,
// stage by stage: the run session's steps as the mode takes them, one at a time, each stage against
// its own floor measured in the same round:
//   catalogue                    xmllint --noout over the same catalogue files       goal 2
//   loading and resolution       testsolv on the same universe and request           goal 2
//   examinations                 the interpreter running each examination's script   goal 1.5
//   download                     cp of the same package files                        (none)
//   engine                       msiextract of each Windows Installer package,       1.3 / 1.5
//                                the same commands through CreateProcessW and the
//                                same registry values written through the calls
//   statistics                   the same file text written and renamed              (none)
// The engine's goal weighs the Windows Installer goal (1.3) and the actions' (1.5) by their parts
// of the floor. The web package's fixed pause is taken out: it would hide the engine's own cost
// behind half a second. So is the release's patch, which no floor stands for.
// The change's checks before the engine (held packages, the settings exported, the error-report
// tool written) count to the engine, and so does the releases' new state read afterwards.
// ZOLVANE_BENCH_ROUNDS sets the rounds (5); the table shows each stage's median.
//
// The stages are a breakdown timed inside this process. What an administrator runs is timed by
// the two other benchmarks, whole process against whole process, alternating:
// - the demo's install of Quorl 17.5 (with its patch), its upgrade to 17.6 and the removal, each a
//   run of the program as scripts/demo.sh makes it, on the demo's own sample with only its pause
//   set to zero, on a fresh machine, against msiextract of the same Windows Installer packages and
//   cp of the other package files and of the patch's, and rm of what they wrote (goal 2x),
//   ZOLVANE_BENCH_ROUNDS rounds (at least 7);
// - the start of the program ZOLVANE_BENCH_STARTS times (21) for "--show-releases" on the sample
//   source, timed to its first output line (goal under 50 ms on an idle machine, within 1.3x
//   `curl --version` under load), beside "--version" and `curl --version` as whole processes.
#include <benchmark/benchmark.h>

#include <boost/process.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/whole_process.h"
#include "packages/package.h"
#include "packages/repository.h"
#include "installer/app/wiring.h"
#include "installer/components/component_manager.h"
#include "installer/home/installer_home.h"
#include "installer/options/command_line_options.h"
#include "installer/session/run_session.h"
#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/version.h"
#include "tests/support/resolver/solver_run.h"
#include "tests/support/sample_source.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int countFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::max(1, std::atoi(text)) : fallback;
}

fs::path programDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path builtSample() { return programDirectory().parent_path() / "samples/update-source"; }

double timedCommand(const std::string& program, const std::vector<std::string>& arguments) {
    const Clock::time_point start = Clock::now();
    const int code =
        bp::system(bp::search_path(program), bp::args(arguments), bp::std_out > bp::null, bp::std_err > bp::null);
    if (code != 0) throw std::runtime_error(program + " failed");
    return secondsSince(start);
}

// ---- The stages ---------------------------------------------------------------------------------

enum Stage { kCatalogue, kLoading, kResolution, kExaminations, kDownload, kEngine, kStatistics, kStages };

const char* const kStageNames[kStages] = {
    "catalogue", "build loading", "selection and resolution", "examinations", "download", "engine", "statistics"};

// One round's seconds: ours per stage, and the floors.
struct Round {
    double ours[kStages] = {};
    double checksBefore = 0, stateAfter = 0;  // the engine's parts before and after the packages
    double xmllint = 0, testsolv = 0, interpreter = 0, cp = 0, msiextract = 0, actions = 0, plainWrite = 0;
};

// Adds the seconds since the last lap to a stage.
class StageClock {
public:
    explicit StageClock(Round& round) : round_(round) {}
    // Answers the seconds added.
    double lap(Stage stage) {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - last_).count();
        round_.ours[stage] += seconds;
        last_ = now;
        return seconds;
    }

private:
    Round& round_;
    Clock::time_point last_ = Clock::now();
};

// ---- The floors -----------------------------------------------------------------------------------

// The files the catalogue is read from: the list of products and each product's and addon's.
const char* const kCatalogueFiles[] = {"products.inf3", "quorl/product.inf3", "lumenforge/product.inf3",
                                       "addons/backup.inf3"};
const char* const kWindowsInstallerPackages[] = {"quorl/17.5/dist/quorl-core.msi", "quorl/17.5/dist/quorl-web.msi"};
const char* const kPackageFiles[] = {"quorl/17.5/dist/quorl-core.msi", "quorl/17.5/dist/quorl-web.msi",
                                     "quorl/17.5/dist/mail-setup.exe"};
// The build's "system" and the core component's "disk space" examinations.
const char* const kExaminationScripts[] = {"quorl/17.5/checks/system.cmd", "quorl/17.5/checks/disk-space.cmd"};

// The registry values the packages' install sequences write.
struct RegistryValue {
    const wchar_t* key;
    const wchar_t* name;
    const wchar_t* text;  // null: the DWORD 1
};
const RegistryValue kPackageValues[] = {
    {L"SOFTWARE\\Vondrelis\\Quorl", L"HttpPort", L"8880"},
    {L"SOFTWARE\\Vondrelis\\Quorl", L"Installed", nullptr},
    {L"SOFTWARE\\Vondrelis\\Quorl\\Packages", L"quorl-core", L"17.5-1"},
    {L"SOFTWARE\\Vondrelis\\Quorl\\Packages", L"quorl-web", L"17.5-1"},
    {L"SOFTWARE\\Vondrelis\\Quorl\\Packages", L"quorl-mail", L"5.2-1"},
    {L"SOFTWARE\\Vondrelis\\Quorl\\Dns", L"Server", L"bind"},
    {L"SOFTWARE\\Vondrelis\\Quorl\\Packages", L"quorl-dns-bind", L"9.18-1"},
    {L"SOFTWARE\\Vondrelis\\Quorl\\Backup", L"Schedule", L"daily"},
    {L"SOFTWARE\\Vondrelis\\Quorl\\Packages", L"quorl-backup", L"1.0-1"},
};

// Starts `line` with its output read through a pipe, as the engine reads a command's, waits for
// its end and answers its exit code.
DWORD startAndWait(std::wstring line) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        throw std::runtime_error("CreateProcessW failed");
    }
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {}
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(readEnd);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

void startSucceeding(const std::wstring& line) {
    if (startAndWait(line) != 0) throw std::runtime_error("a floor's command failed: " + fs::path(line).string());
}

void writeValue(const RegistryValue& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, value.key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("RegCreateKeyExW failed");
    const DWORD one = 1;
    const LSTATUS status =
        value.text ? RegSetValueExW(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text),
                                    static_cast<DWORD>((std::wcslen(value.text) + 1) * sizeof(wchar_t)))
                   : RegSetValueExW(key, value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) throw std::runtime_error("RegSetValueExW failed");
}

// The bare actions of the engine besides the Windows Installer: the commands the bootstrapper
// and the packages start, and the registry values they write.
double bareActionsSeconds(const fs::path& source) {
    const Clock::time_point start = Clock::now();
    startAndWait(L"cmd /c echo packages about to be installed>> prep.log");
    startSucceeding(L"cmd.exe /c test ! -e fail-web");
    startSucceeding(L"cmd.exe /c echo web hosting installed");
    startSucceeding(L"\"" + (source / "quorl/17.5/dist/mail-setup.exe").wstring() + L"\" /quiet /norestart");
    for (const RegistryValue& value : kPackageValues) writeValue(value);
    return secondsSince(start);
}

// The universe of the run's repository, every package asked for that the run resolved.
resolver_bench::Problem universeOf(const Repository& repository, const PackageList& resolved) {
    const auto texts = [](const DependencyList& dependencies) {
        std::vector<std::string> entries;
        for (const DependencyPtr& dependency : dependencies) {
            std::ostringstream text;
            dependency->print(text);
            entries.push_back(text.str());
        }
        return entries;
    };
    resolver_bench::Problem problem;
    for (Package* package : repository.getPackages()) {
        if (package->getType() == Package::kTypeDummy || package->getType() == Package::kTypeRemoved) continue;
        resolver_bench::GenPackage entry;
        entry.name = package->getName();
        entry.version = package->getVersion().toString();
        entry.arch = "x86_64";  // the machine's; the descriptions say "x64"
        entry.installed = package->getType() == Package::kTypeSystem;
        entry.requirements = texts(package->getRequires());
        entry.provides = texts(package->getProvides());
        entry.conflicts = texts(package->getConflicts());
        entry.obsoletes = texts(package->getObsoletes());
        if (std::find(resolved.begin(), resolved.end(), package) != resolved.end())
            problem.start.push_back(problem.packages.size());
        problem.packages.push_back(entry);
    }
    return problem;
}

// The statistics file's text written to a temporary file beside it and renamed.
double plainWriteSeconds(const fs::path& statistics) {
    std::ifstream in(statistics, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("status=\"success\"") == std::string::npos)
        throw std::runtime_error("the run statistics recorded no successful run");
    const fs::path temporary = statistics.string() + ".plain.tmp";
    const Clock::time_point start = Clock::now();
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << text;
    fs::rename(temporary, statistics.string() + ".plain");
    return secondsSince(start);
}

// ---- One round ------------------------------------------------------------------------------------

class Bench {
public:
    Bench() {
        base_ = fs::temp_directory_path() / ("zolvane-stages-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(base_);
        testsupport::copySampleWithEdits(
            builtSample(), source(),
            {{"<sleep duration=\"500\"/>", "<sleep duration=\"0\"/>"}, {" patches=\"17.5/patches.xml\"", ""}});
        // The sample's mail installer records itself with the machine tool beside this program.
        setenv("ZOLVANE_BIN_DIR", programDirectory().c_str(), 1);
    }

    ~Bench() {
        machine::setRoot(fs::path());
        resetProcessState();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    fs::path source() const { return base_ / "source"; }

    // A fresh machine and process state, the run's command line, then the install and the floors.
    Round round(int number) {
        const fs::path root = base_ / ("machine-" + std::to_string(number));
        machine::init(root, {});
        machine::setRoot(root);
        machine::reloadConfig();
        resetProcessState();
        installProcessHooks();
        setLogThreshold(LogOutput::console, -1);
        saveCommandLine(std::vector<std::string>{"vondrelis_installer", "--source", source().string() + "/",
                                                 "--select-release-id", "quorl-17.5", "--set-option",
                                                 "admin_password=bench password 1", "--install-everything"});
        openLogFile(getInstallerHomeDir() + "\\zolvane3.log", false);

        Round round;
        resolver_bench::Problem universe = install(round);
        measureFloors(round, universe);
        return round;
    }

private:
    // The steps the mode takes for "--install-everything" with packages to process, in its order.
    resolver_bench::Problem install(Round& round) {
        RunSession run(Options::instance());
        StageClock clock(round);
        if (run.readCatalogue() != RunSession::Reading::kRead)
            throw std::runtime_error("the source needs a newer installer");
        run.filterReleases();
        run.selectReleasesFromOptions();
        if (!run.checkCompatibility().errors.empty()) throw std::runtime_error("the releases are not compatible");
        clock.lap(kCatalogue);
        run.loadBuilds();
        run.settleComponentStates();
        clock.lap(kLoading);
        setRequestForComponents(run.components().nodes, REQ_INSTALL, "", false);
        run.collectChanges();
        clock.lap(kResolution);
        if (!run.examineBeforeInstallation().empty()) throw std::runtime_error("an examination failed");
        clock.lap(kExaminations);
        run.prepareSettings();
        const PackageList& packages = run.findPackages();
        clock.lap(kResolution);
        if (packages.size() < 5) throw std::runtime_error("the run resolved too few packages");
        const resolver_bench::Problem universe = universeOf(run.repository(), packages);
        runInstallation(run, packages, round);
        return universe;
    }

    // The change applied as the mode applies it; a new clock, so that nothing between counts.
    static void runInstallation(RunSession& run, const PackageList& packages, Round& round) {
        StageClock clock(round);
        run.checkPackageSet(packages);
        // Each stage of the installation step ends a lap.
        struct Laps : InstallationObserver {
            Laps(StageClock& clock, Round& round) : clock(clock), round(round) {}
            void prepared() override { round.checksBefore = clock.lap(kEngine); }
            void downloaded() override { clock.lap(kDownload); }
            void installed() override { clock.lap(kEngine); }
            void recorded() override { clock.lap(kStatistics); }
            StageClock& clock;
            Round& round;
        } laps(clock, round);
        run.installChange(laps);
        round.stateAfter = clock.lap(kEngine);
    }

    void measureFloors(Round& round, const resolver_bench::Problem& universe) {
        std::vector<std::string> catalogue{"--noout"};
        for (const char* file : kCatalogueFiles) catalogue.push_back((source() / file).string());
        round.xmllint = timedCommand("xmllint", catalogue);

        const fs::path work = base_ / "floors";
        fs::remove_all(work);
        fs::create_directories(work);
        round.testsolv = resolver_bench::runReferenceSolver(universe, work.string()).seconds;

        Clock::time_point start = Clock::now();
        for (const char* script : kExaminationScripts)
            startSucceeding(L"cmd.exe /c \"" + (source() / script).wstring() + L"\"");
        round.interpreter = secondsSince(start);

        std::vector<std::string> copy;
        for (const char* file : kPackageFiles) copy.push_back((source() / file).string());
        copy.push_back((work / "").string());
        round.cp = timedCommand("cp", copy);

        for (const char* package : kWindowsInstallerPackages) {
            const fs::path into = work / fs::path(package).stem();
            fs::create_directories(into);
            round.msiextract += timedCommand("msiextract", {"-C", into.string(), (source() / package).string()});
        }
        round.actions = bareActionsSeconds(source());
        round.plainWrite = plainWriteSeconds(machine::hostPath(getInstallerHomeDir() + "\\zo_action_time.xml"));
    }

    fs::path base_;
};

// ---- The table ------------------------------------------------------------------------------------

// The median over the rounds of one figure.
double medianOf(const std::vector<Round>& rounds, const std::function<double(const Round&)>& figure) {
    std::vector<double> values;
    for (const Round& round : rounds) values.push_back(figure(round));
    return bench::median(values);
}

// A figure of 0 is one the row does not have: it shows as "-".
void printRow(const char* stage, double ours, double floor, double goal) {
    const auto milliseconds = [](double seconds) {
        char text[32] = "-";
        if (seconds > 0) std::snprintf(text, sizeof text, "%.1f", seconds * 1000);
        return std::string(text);
    };
    const double ratio = ours > 0 && floor > 0 ? ours / floor : 0;
    char ratioText[32] = "-", goalText[32] = "-";
    if (ratio > 0) std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
    if (goal > 0) std::snprintf(goalText, sizeof goalText, "%.2f", goal);
    std::printf("%-28s %9s %9s %7s %6s%s\n", stage, milliseconds(ours).c_str(), milliseconds(floor).c_str(), ratioText,
                goalText, goal > 0 && ratio > goal ? "  OVER" : "");
}

void printTable(const std::vector<Round>& rounds) {
    const auto ours = [&](Stage stage) { return medianOf(rounds, [stage](const Round& r) { return r.ours[stage]; }); };
    const double msiextract = medianOf(rounds, [](const Round& r) { return r.msiextract; });
    const double actions = medianOf(rounds, [](const Round& r) { return r.actions; });
    const double engineFloor = msiextract + actions;
    const double engineGoal = engineFloor > 0 ? (1.3 * msiextract + 1.5 * actions) / engineFloor : 0;
    double total = 0;
    for (int stage = 0; stage < kStages; ++stage) total += ours(static_cast<Stage>(stage));

    std::printf("\nnon-interactive install of quorl-17.5 with its addon, median of %zu rounds (ms)\n", rounds.size());
    std::printf("%-28s %9s %9s %7s %6s\n", "stage", "ours", "floor", "ratio", "goal");
    printRow(kStageNames[kCatalogue], ours(kCatalogue), medianOf(rounds, [](const Round& r) { return r.xmllint; }), 2);
    printRow(kStageNames[kLoading], ours(kLoading), 0, 0);
    printRow(kStageNames[kResolution], ours(kResolution), 0, 0);
    printRow("loading and resolution", ours(kLoading) + ours(kResolution),
             medianOf(rounds, [](const Round& r) { return r.testsolv; }), 2);
    printRow(kStageNames[kExaminations], ours(kExaminations),
             medianOf(rounds, [](const Round& r) { return r.interpreter; }), 1.5);
    printRow(kStageNames[kDownload], ours(kDownload), medianOf(rounds, [](const Round& r) { return r.cp; }), 0);
    printRow(kStageNames[kEngine], ours(kEngine), engineFloor, engineGoal);
    printRow("  (ours: checks before)", medianOf(rounds, [](const Round& r) { return r.checksBefore; }), 0, 0);
    printRow("  (ours: state after)", medianOf(rounds, [](const Round& r) { return r.stateAfter; }), 0, 0);
    printRow("  (floor: msiextract)", 0, msiextract, 0);
    printRow("  (floor: bare actions)", 0, actions, 0);
    printRow(kStageNames[kStatistics], ours(kStatistics), medianOf(rounds, [](const Round& r) { return r.plainWrite; }),
             0);
    printRow("all stages", total, 0, 0);
}

void BM_NonInteractiveInstallByStage(benchmark::State& state) {
    if (!resolver_bench::referenceSolverAvailable()) {
        state.SkipWithError("testsolv is missing (libsolv-tools)");
        return;
    }
    Bench bench;
    std::vector<Round> rounds;
    int number = 0;
    for (auto _ : state) {
        try {
            rounds.push_back(bench.round(++number));
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        double total = 0;
        for (double seconds : rounds.back().ours) total += seconds;
        state.SetIterationTime(total);
    }
    printTable(rounds);
}
BENCHMARK(BM_NonInteractiveInstallByStage)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_ROUNDS", 5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- The demo's runs as an administrator makes them ----------------------------------------------

// The demo's install (its patch applied after it), upgrade and removal, each a whole run of the
// program as scripts/demo.sh makes it, on the demo's own sample with only its pause set to zero,
// on a machine made fresh by `zolvane-machine init` each round, against the floor of unpacking
// and copying the same packages and the patch's file and removing what was unpacked.
void BM_DemoAgainstMsiextractAndCp(benchmark::State& state) {
    Bench bench;
    const fs::path base = bench.source().parent_path();
    const fs::path root = base / "demo-machine";
    const fs::path unpacked = base / "demo-floor";
    const fs::path sample = base / "demo-source";
    // The web package's pause of half a second would hide the runs' own cost; the floor has none.
    testsupport::copySampleWithEdits(builtSample(), sample, {{"<sleep duration=\"500\"/>", "<sleep duration=\"0\"/>"}});
    const std::vector<std::string> machineRoot{"ZOLVANE_MACHINE_ROOT=" + root.string()};
    // As scripts/demo.sh runs them: the sample's mail installer (a script standing in for an EXE)
    // records itself with the machine tool, which it finds by ZOLVANE_BIN_DIR.
    const std::vector<std::string> demoEnvironment{"ZOLVANE_MACHINE_ROOT=" + root.string(),
                                                   "ZOLVANE_BIN_DIR=" + programDirectory().string()};
    const auto installer = [&](std::vector<std::string> words) {
        words.insert(words.begin(), {(programDirectory() / "vondrelis_installer").string(), "--source",
                                     sample.string() + "/"});
        return bench::Command{words, demoEnvironment};
    };
    const bench::Side ours{
        "ours",
        {installer({"--select-release-id", "quorl-17.5", "--install-everything", "--set-option",
                    "admin_password=demo-Pa55word"}),
         installer({"--select-release-id", "quorl-17.6", "--upgrade-installed-components"}),
         installer({"--remove-everything"})},
        [&] {
            std::error_code ignored;
            fs::remove_all(root, ignored);
            bench::runWholeProcess({{(programDirectory() / "zolvane-machine").string(), "init"}, machineRoot});
        }};
    // What the runs install: the install's Windows Installer packages unpacked and its other
    // package copied, the patch's file copied over them, then the package the upgrade brings
    // (17.6's control panel) unpacked over them; then all of it removed.
    std::vector<bench::Command> floorCommands;
    for (const char* release : {"17.5", "17.6"}) {
        bench::Command copy{{"cp"}};
        for (const auto& entry : fs::directory_iterator(sample / "quorl" / release / "dist")) {
            if (entry.path().extension() == ".msi")
                floorCommands.push_back({{"msiextract", "-C", unpacked.string(), entry.path().string()}});
            else if (entry.path().extension() == ".exe")
                copy.arguments.push_back(entry.path().string());
        }
        if (std::string(release) == "17.5")
            for (const auto& entry : fs::directory_iterator(sample / "quorl" / release / "patch-1"))
                copy.arguments.push_back(entry.path().string());
        if (copy.arguments.size() == 1) continue;
        copy.arguments.push_back(unpacked.string() + "/");
        floorCommands.push_back(copy);
    }
    floorCommands.push_back({{"rm", "-rf", unpacked.string()}});
    const bench::Side floor{"floor", floorCommands, [&] { fs::create_directories(unpacked); }};
    bench::Comparison comparison;
    for (auto _ : state) {
        try {
            comparison = bench::compareWholeProcesses("the demo's install, upgrade and removal", ours, floor,
                                                      bench::wholeProcessRounds());
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
        state.SetIterationTime(bench::medianSeconds(comparison.ours));
    }
    state.counters["ratio_median"] = bench::medianSeconds(comparison.ours) / bench::medianSeconds(comparison.peer);
    state.counters["ratio_min"] = bench::minimumSeconds(comparison.ours) / bench::minimumSeconds(comparison.peer);
    std::printf("\nthe demo's sample as scripts/demo.sh runs it, its pause set to 0 ms (500 in the sample) on "
                "both sides: the floor has none");
    bench::printComparison(comparison, "vondrelis_installer: install, upgrade, remove",
                           "msiextract and cp of the packages, rm", 2);
}
BENCHMARK(BM_DemoAgainstMsiextractAndCp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Start-up --------------------------------------------------------------------------------------

// Starts the program with `arguments` on the machine `root`; answers the seconds to its first
// line that is not empty, and waits for its end.
double secondsToFirstLine(const fs::path& root, const std::vector<std::string>& arguments) {
    bp::ipstream out;
    const Clock::time_point start = Clock::now();
    bp::child program((programDirectory() / "vondrelis_installer").string(), bp::args(arguments), bp::std_out > out,
                      bp::std_err > bp::null, bp::std_in < bp::null, bp::env["ZOLVANE_MACHINE_ROOT"] = root.string());
    double seconds = -1;
    for (std::string line; std::getline(out, line);)
        if (seconds < 0 && !line.empty()) seconds = secondsSince(start);
    program.wait();
    if (program.exit_code() != 0 || seconds < 0) throw std::runtime_error(arguments.back() + " failed");
    return seconds;
}

// Each start of "--show-releases" is paired with one of "--version", which shows what the start
// costs before any work, and one of `curl --version`, the peer's start.
void BM_StartUpToFirstReleaseLine(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("zolvane-start-bench-" + std::to_string(std::random_device{}()));
    machine::init(root, {});
    const std::vector<std::string> releases{"--source", builtSample().string() + "/", "--show-releases"};
    std::vector<double> times, versionTimes;
    std::vector<bench::ProcessCost> curlCosts;
    const std::string loadBefore = bench::machineLoad();
    try {
        secondsToFirstLine(root, releases);  // the first run makes the installer's home directory
        for (auto _ : state) {
            times.push_back(secondsToFirstLine(root, releases));
            state.SetIterationTime(times.back());
            versionTimes.push_back(secondsToFirstLine(root, {"--version"}));
            curlCosts.push_back(bench::runWholeProcess({{"curl", "--version"}}));
        }
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (times.empty()) return;
    const double middle = bench::median(times), version = bench::median(versionTimes);
    const double curl = bench::medianSeconds(curlCosts);
    const double fastest = *std::min_element(times.begin(), times.end());
    state.counters["median_ms"] = middle * 1000;
    state.counters["version_ms"] = version * 1000;
    state.counters["curl_ms"] = curl * 1000;
    std::printf(
        "\nstart-up to the first line of --show-releases, %zu starts (load %s -> %s): median %.1f ms, min %.1f ms"
        " (goal under 50 ms idle)%s; --version: %.1f ms; curl --version: median %.1f ms, min %.1f ms; ratio of"
        " medians %.2f, of minima %.2f (goal 1.3 under load)%s\n",
        times.size(), loadBefore.c_str(), bench::machineLoad().c_str(), middle * 1000, fastest * 1000,
        middle > 0.050 ? "  OVER" : "", version * 1000, curl * 1000, bench::minimumSeconds(curlCosts) * 1000,
        middle / curl, fastest / bench::minimumSeconds(curlCosts), middle / curl > 1.3 ? "  OVER" : "");
}
BENCHMARK(BM_StartUpToFirstReleaseLine)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_STARTS", 21))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
