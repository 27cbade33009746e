/*
 * Runs a generated problem through one of two solvers and brings both answers into the same form,
 * a set of package keys. Our resolver runs inside this process on a repository loaded from cache
 * files, and its list of packages is then applied to the installed ones. The reference solver runs
 * as a child process on a testcase file, and the transaction lines it prints are applied in the
 * same spirit. Both runs write files of fixed names into the given directory, so runs at the same
 * time need separate directories.
 */
#include "tests/support/resolver/solver_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "packages/pkg_manager.h"
#include "packages/repository.h"
#include "packages/resolver_reason.h"
#include "packages/resolver_repository.h"
#include "system/error.h"
#include "system/version.h"

namespace resolver_bench {

namespace {

const char* const kReferenceSolver = "/usr/bin/testsolv";
const char* const kTimeProgram = "/usr/bin/time";

using Clock = std::chrono::steady_clock;

// A steady clock, so that setting the system time during a run cannot distort the measurement.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // One test covers opening and writing, because writing to a stream that did not open also puts
    // it in the failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string; the memory figure of the reference run
// relies on that.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process's peak resident size in KiB, and a reset of it (the kernel's "clear_refs" 5).
long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    // The line looks like "VmHWM:   51200 kB". Six characters skip the label, atol passes over the
    // blanks and stops before the unit. Without such a line the answer is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
void resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void loadCache(Repository& repository, const std::string& path, char type) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) throw std::runtime_error("cannot open " + path);
    // The FILE handle is a plain pointer, so it has to be closed on both ways out, also when
    // loading raises an error.
    try {
        repository.loadCache(file, type, nullptr);
    } catch (...) {
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}

// The installed packages after our necessary list is applied to the machine.
std::set<std::string> finalState(const Problem& problem, const PackageList& necessary) {
    // A name can have several installed architectures, hence the multimap. What is left in it at
    // the end are the old packages that survive.
    std::multimap<std::string, const GenPackage*> installed;  // by name
    for (const GenPackage& package : problem.packages)
        if (package.installed) installed.emplace(package.name, &package);
    // The iterator is advanced through erase's own result, because the erased one is no longer
    // valid; `last` stays valid in a multimap.
    auto eraseNamed = [&](const std::string& name, auto predicate) {
        auto [first, last] = installed.equal_range(name);
        for (auto it = first; it != last;) it = predicate(*it->second) ? installed.erase(it) : std::next(it);
    };
    std::set<std::string> final;
    for (const Package* package : necessary) {
        // An entry of the system type is already among the installed packages and has nothing to
        // replace.
        if (package->getType() == Package::kTypeSystem) continue;
        if (package->isDummyRemover()) {
            // The name to remove stands in the remover's first obsoletes. All architectures of it
            // go, and the remover itself does not enter the final set.
            eraseNamed(package->getObsoletes().front()->getName(), [](const GenPackage&) { return true; });
            continue;
        }
        std::string arch = package->getArch();
        // A new package replaces the old one of its name and architecture; an old i686 package
        // stays beside a new x86_64 one.
        eraseNamed(package->getName(), [&](const GenPackage& old) { return old.arch == arch; });
        for (const DependencyPtr& obsolete : package->getObsoletes()) {
            if (obsolete->getName() == package->getName()) continue;
            eraseNamed(obsolete->getName(), [&](const GenPackage& old) {
                // The obsoletes may carry a version condition, so the old package is rebuilt from
                // its name and version to have a provide to test against it.
                Package probe(old.name, old.version);
                return obsolete->isSatisfiedBy(*probe.getSelfProvide());
            });
        }
        // These texts and the GenPackage keys below share one set, so both must spell a package
        // alike. Erasing touches the old packages alone: two new packages that clash both stay
        // here for the checker to find.
        final.insert(package->toString());
    }
    for (const auto& [name, package] : installed) final.insert(package->key());
    return final;
}

void testtags(std::ostringstream& out, const Problem& problem, bool installed) {
    for (const GenPackage& package : problem.packages) {
        if (package.installed != installed) continue;
        // The 1 is a release number, which the generated packages lack. The install job writes the
        // same "-1", and keyOfSolvable takes it off again.
        out << "#>=Pkg: " << package.name << " " << package.version << " 1 " << package.arch << "\n";
        for (const std::string& entry : package.requirements) out << "#>=Req: " << entry << "\n";
        for (const std::string& entry : package.provides) out << "#>=Prv: " << entry << "\n";
        for (const std::string& entry : package.conflicts) out << "#>=Con: " << entry << "\n";
        for (const std::string& entry : package.obsoletes) out << "#>=Obs: " << entry << "\n";
    }
}

// "name-1.0-1.x86_64@repo" -> "name-1.0.x86_64".
std::string keyOfSolvable(const std::string& text) {
    std::string solvable = text.substr(0, text.find('@'));
    // The last dot starts the architecture; the earlier ones belong to the version.
    std::size_t dot = solvable.rfind('.');
    std::string arch = solvable.substr(dot + 1);
    std::string nameVersionRelease = solvable.substr(0, dot);
    return nameVersionRelease.substr(0, nameVersionRelease.rfind('-')) + "." + arch;
}

}  // namespace

// Both caches are written and loaded, the job becomes the first entries of `necessary`, and the
// resolver then works from there. Time, counters and black list are filled in whether it succeeds
// or not; `final` is filled only on success.
SolverRun runOurResolver(const Problem& problem, const std::string& directory, bool forceRemovals) {
    std::string installedPath = directory + "/installed.cache";
    std::string availablePath = directory + "/available.cache";
    writeFile(installedPath, cacheText(problem, true));
    writeFile(availablePath, cacheText(problem, false));

    Repository repository;
    loadCache(repository, installedPath, Package::kTypeSystem);
    loadCache(repository, availablePath, Package::kTypeUpdate);

    // Both solvers may remove installed packages when nothing else helps.
    ResolverOptions options;
    options.forceRemovePackagesTree = forceRemovals;
    // Holds the job before the run, and the resolver's answer is read back from it afterwards. Its
    // pointers lead to packages of `repository`, which therefore has to outlive it.
    PackageList necessary;
    if (problem.workload == Workload::removal) necessary.push_back(&repository.addRemoverFor(problem.removeName));
    for (std::size_t index : problem.start) {
        const GenPackage& wanted = problem.packages[index];
        // The exact version and architecture are asked for, so that both solvers get the same job.
        Package* package = repository.findPackage(PooledString(wanted.name), Version(wanted.version), wanted.arch);
        if (!package) throw std::runtime_error("start package " + wanted.key() + " not loaded");
        necessary.push_back(package);
    }

    SolverRun run;
    // The reset lowers the mark to the memory in use now: passing peaks of the loading are left
    // out, but the loaded repository still counts.
    resetPeakResident();
    // The repository's lookup caches are built first and timed apart from the resolution.
    Clock::time_point cachesStart = Clock::now();
    ResolverRepository(repository).refreshCaches();
    run.cacheSeconds = secondsSince(cachesStart);
    Clock::time_point start = Clock::now();
    PkgManager manager(repository, necessary, options);
    manager.setOsArch("x86_64");
    // An `error` from either step is a normal outcome, an unsolved problem with its text. Other
    // exceptions leave the function.
    try {
        manager.blackListUnresolved();
        manager.findNecessaryPackages(false);
        run.solved = true;
    } catch (const error& failure) {
        run.failure = failure.text();
    }
    run.seconds = secondsSince(start);
    run.peakKilobytes = peakResidentKilobytes();
    const ResolverCounters& counters = manager.getCounters();
    run.passes = counters.passes;
    run.restarts = counters.restarts;
    run.contests = counters.contests;
    run.contestsReused = counters.contestsReused;
    run.blackChoiceTrials = counters.blackChoiceTrials;
    run.gravityTrials = counters.gravityTrials;
    run.repositoryCopies = counters.repositoryCopies;
    run.stepsTakenOver = counters.stepsTakenOver;
    run.deepestTrial = counters.deepestTrial;
    run.trialPassesTakenOver = counters.trialPassesTakenOver;
    run.keptTrialPassesTakenOver = counters.keptTrialPassesTakenOver;
    run.keptTrialPassesJoined = counters.keptTrialPassesJoined;
    run.endedPassesFollowed = counters.endedPassesFollowed;
    run.trialEndsTaken = counters.trialEndsTaken;
    run.trialComparisons = counters.trialComparisons;
    run.choicesWithoutTrials = counters.choicesWithoutTrials;
    for (const Package* package : necessary) run.necessary.push_back(package->toString());
    for (const auto& [package, reason] : manager.getBlackList())
        run.blackList.push_back(package->toString() + ": " + reason->text());
    // Sorted as text, so that the order of the manager's container does not show up as a
    // difference between runs.
    std::sort(run.blackList.begin(), run.blackList.end());
    run.problems = manager.getProblems();
    if (run.solved) run.final = finalState(problem, necessary);
    return run;
}

std::string solvTestcase(const Problem& problem) {
    std::ostringstream out;
    out << "repo system 0 testtags <inline>\n";
    testtags(out, problem, true);
    out << "repo available 0 testtags <inline>\n";
    testtags(out, problem, false);
    // Names the repository "system" as the installed one, so the solver treats its packages as
    // present on the machine.
    out << "system x86_64 rpm system\n";
    out << "solverflags allowuninstall\n";
    if (problem.workload == Workload::removal) out << "job erase name " << problem.removeName << "\n";
    for (std::size_t index : problem.start) {
        const GenPackage& package = problem.packages[index];
        // The package is looked up in "available", so `start` has to point at packages that are
        // not installed. Index of n3 at 2.0 gives "n3-2.0-1.x86_64@available".
        out << "job install pkg " << package.name << "-" << package.version << "-1." << package.arch << "@available\n";
    }
    out << "result transaction,problems <inline>\n";
    return out.str();
}

bool referenceSolverAvailable() {
    std::ifstream program(kReferenceSolver);
    return program.good();
}

SolverRun runReferenceSolver(const Problem& problem, const std::string& directory) {
    std::string casePath = directory + "/problem.t";
    std::string outPath = directory + "/testsolv.out";
    std::string memoryPath = directory + "/testsolv.mem";
    writeFile(casePath, solvTestcase(problem));
    std::ifstream timeProgram(kTimeProgram);
    // With the time program present, the child's peak memory in KiB goes to its own file. Without
    // it the command starts directly. Error output joins the normal output, so a failure can be
    // quoted in the exception.
    std::string command =
        (timeProgram.good() ? std::string(kTimeProgram) + " -f %M -o " + memoryPath + " " : std::string()) +
        kReferenceSolver + " -r " + casePath + " > " + outPath + " 2>&1";
    SolverRun run;
    Clock::time_point start = Clock::now();
    int status = std::system(command.c_str());
    // Includes starting the shell and the solver and reading the testcase, unlike the time taken
    // for our resolver.
    run.seconds = secondsSince(start);
    if (status != 0) throw std::runtime_error("the reference solver failed: " + readFile(outPath));
    run.peakKilobytes = std::atol(readFile(memoryPath).c_str());

    std::set<std::string> final;
    // The output lists changes and not the result, so the set starts as the installed packages and
    // each line edits it.
    for (const GenPackage& package : problem.packages)
        if (package.installed) final.insert(package.key());
    std::istringstream lines(readFile(outPath));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string verb, first, second;
        words >> verb >> first >> second;
        // Problem lines are kept whole and in order; a single one makes the run unsolved.
        if (verb == "problem") {
            run.failure += line + "\n";
        } else if (verb == "install") {
            final.insert(keyOfSolvable(first));
        } else if (verb == "erase") {
            final.erase(keyOfSolvable(first));
        } else if (verb == "upgrade" || verb == "downgrade" || verb == "change" || verb == "reinstall") {
            // These lines name the old package and then the new one: "upgrade
            // n3-1.0-1.x86_64@system n3-2.0-1.x86_64@available" takes out n3-1.0.x86_64 and puts
            // in n3-2.0.x86_64.
            final.erase(keyOfSolvable(first));
            final.insert(keyOfSolvable(second));
        }
    }
    run.solved = run.failure.empty();
    if (run.solved) run.final = final;
    return run;
}

}  // namespace resolver_bench
