// Timing programs as an administrator runs them: each side a whole process (start, loading of its
// libraries, work, exit), ours against a peer program or the bare system tool, alternating round
// by round, so both meet the same load. The ratio of the medians and that of the minima are the
// figures to watch; the machine's load is printed beside them, as the figures mean little without it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/median.h"

extern char** environ;

namespace bench {

// One program run: its arguments (the first is the program, found on PATH when it has no "/"),
// variables added to the environment ("NAME=value"), and the directory it starts in (the
// benchmark's own when empty). Its standard output and error go to /dev/null unless `output`
// names a file.
struct Command {
    Command(std::vector<std::string> programAndArguments, std::vector<std::string> addedVariables = {})
        : arguments(std::move(programAndArguments)), environment(std::move(addedVariables)) {}

    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string directory;
    std::string output;
    // The exit codes taken as success.
    std::vector<int> expectedCodes{0};
    // Seconds after which the process is killed (TimeLimitExceeded); 0: no limit.
    double timeLimitSeconds = 0;
};

// A process killed at its command's time limit.
struct TimeLimitExceeded : std::runtime_error {
    explicit TimeLimitExceeded(const std::string& program, double limit)
        : std::runtime_error(program + " did not finish within " + std::to_string(static_cast<int>(limit)) + " s"),
          seconds(limit) {}
    double seconds;
};

// ZOLVANE_BENCH_TIME_LIMIT's seconds (`fallback` without it): how long one run of a program that
// may take far too long is given before it is stopped and reported as over its goal.
inline double timeLimitSeconds(double fallback = 60) {
    const char* text = std::getenv("ZOLVANE_BENCH_TIME_LIMIT");
    return text && *text ? std::atof(text) : fallback;
}

// What a whole process cost: from its start to the end of its wait.
struct ProcessCost {
    double seconds = 0;
    double processorSeconds = 0;  // user and system time of the process and the children it waited for
    long pageFaults = 0;
};

inline ProcessCost& operator+=(ProcessCost& sum, const ProcessCost& one) {
    sum.seconds += one.seconds;
    sum.processorSeconds += one.processorSeconds;
    sum.pageFaults += one.pageFaults;
    return sum;
}

// The machine's load averages of 1, 5 and 15 minutes, as /proc/loadavg shows them.
inline std::string machineLoad() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Rounds from ZOLVANE_BENCH_ROUNDS, never fewer than seven: fewer do not hold a median.
inline int wholeProcessRounds(int fallback = 7) {
    const char* text = std::getenv("ZOLVANE_BENCH_ROUNDS");
    const int asked = text && *text ? std::atoi(text) : fallback;
    return std::max(7, asked);
}

namespace detail {

inline double secondsOf(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

inline std::vector<char*> pointersOf(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits up to `seconds` for `child` to end without reaping it: false when it is still running.
// The wait wakes as the process ends (a process file descriptor), so the time measured gains
// nothing from it.
inline bool endsWithin(pid_t child, double seconds) {
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (descriptor < 0) return true;  // an old kernel: no limit
    pollfd ended{descriptor, POLLIN, 0};
    const int ready = poll(&ended, 1, static_cast<int>(seconds * 1000));
    close(descriptor);
    return ready != 0;
}

}  // namespace detail

// Drops the files under `paths` (files or directories) from the kernel's page cache, so that the
// next run reads them from the disk as the first run after a start of the machine does. Pages a
// running process maps stay.
inline void dropFromPageCache(const std::vector<std::string>& paths) {
    const auto drop = [](const std::filesystem::path& file) {
        const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return;
        fdatasync(descriptor);
        posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        close(descriptor);
    };
    for (const std::string& path : paths) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(path, ignored)) {
            drop(path);
            continue;
        }
        for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_regular_file(ignored)) drop(it->path());
    }
}

// Runs `command` to its end; raises std::runtime_error when it cannot start or its exit code is
// not one expected.
inline ProcessCost runWholeProcess(const Command& command) {
    std::vector<std::string> arguments = command.arguments;
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
    environment.insert(environment.end(), command.environment.begin(), command.environment.end());
    std::vector<char*> argv = detail::pointersOf(arguments);
    std::vector<char*> envp = detail::pointersOf(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = command.output.empty() ? "/dev/null" : command.output;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!command.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, command.directory.c_str());

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int failure = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) throw std::runtime_error("cannot start " + arguments[0]);
    if (command.timeLimitSeconds > 0 && !detail::endsWithin(child, command.timeLimitSeconds)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        throw TimeLimitExceeded(arguments[0], command.timeLimitSeconds);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) throw std::runtime_error("lost " + arguments[0]);
    ProcessCost cost;
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cost.processorSeconds = detail::secondsOf(usage.ru_utime) + detail::secondsOf(usage.ru_stime);
    cost.pageFaults = usage.ru_minflt + usage.ru_majflt;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::find(command.expectedCodes.begin(), command.expectedCodes.end(), code) == command.expectedCodes.end())
        throw std::runtime_error(arguments[0] + " ended with " + std::to_string(code));
    return cost;
}

// The peak resident memory of `command` in KiB, run once through /usr/bin/time: the resource
// usage of a process started from this one counts this process's own memory as well, as the
// kernel keeps the largest resident size across the start of the program. 0 without the tool.
inline long peakKibOf(const Command& command) {
    if (access("/usr/bin/time", X_OK) != 0) return 0;
    char name[] = "/tmp/zolvane-bench-peak-XXXXXX";
    const int descriptor = mkstemp(name);
    if (descriptor < 0) return 0;
    close(descriptor);
    Command measured = command;
    measured.arguments.insert(measured.arguments.begin(), {"/usr/bin/time", "-f", "%M", "-o", name});
    long peak = 0;
    try {
        runWholeProcess(measured);
        // The last word: the tool puts a line about a failing exit code before it.
        std::ifstream in(name);
        for (std::string word; in >> word;) peak = std::atol(word.c_str());
    } catch (const std::exception&) {
        peak = 0;
    }
    unlink(name);
    return peak;
}

// A side of a comparison: the commands of one round, run one after the other, and what is made
// ready before each round without being timed (a fresh machine, an empty directory).
struct Side {
    std::string name;
    std::vector<Command> commands;
    std::function<void()> prepare;
};

// Each side's costs, round by round, and its peak memory (the largest of its commands').
struct Comparison {
    std::string what;
    std::vector<ProcessCost> ours, peer;
    std::string loadBefore, loadAfter;
    long oursPeakKib = 0, peerPeakKib = 0;
};

inline ProcessCost runSide(const Side& side) {
    if (side.prepare) side.prepare();
    ProcessCost cost;
    for (const Command& command : side.commands) cost += runWholeProcess(command);
    return cost;
}

// Runs both sides `rounds` times, alternating (ours first in even rounds, the peer first in odd
// ones), after one untimed run of each that fills the caches.
inline Comparison compareWholeProcesses(const std::string& what, const Side& ours, const Side& peer, int rounds) {
    Comparison comparison{what, {}, {}, machineLoad(), {}};
    runSide(ours);
    runSide(peer);
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            comparison.ours.push_back(runSide(ours));
            comparison.peer.push_back(runSide(peer));
        } else {
            comparison.peer.push_back(runSide(peer));
            comparison.ours.push_back(runSide(ours));
        }
    }
    comparison.loadAfter = machineLoad();
    const auto peakOf = [](const Side& side) {
        if (side.prepare) side.prepare();
        long peak = 0;
        for (const Command& command : side.commands) peak = std::max(peak, peakKibOf(command));
        return peak;
    };
    comparison.oursPeakKib = peakOf(ours);
    comparison.peerPeakKib = peakOf(peer);
    return comparison;
}

inline std::vector<double> figures(const std::vector<ProcessCost>& costs, double ProcessCost::*figure) {
    std::vector<double> values;
    for (const ProcessCost& cost : costs) values.push_back(cost.*figure);
    return values;
}

inline double medianSeconds(const std::vector<ProcessCost>& costs) {
    return median(figures(costs, &ProcessCost::seconds));
}

inline double minimumSeconds(const std::vector<ProcessCost>& costs) {
    const std::vector<double> values = figures(costs, &ProcessCost::seconds);
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline long medianOfCounts(const std::vector<ProcessCost>& costs, long ProcessCost::*figure) {
    std::vector<double> values;
    for (const ProcessCost& cost : costs) values.push_back(static_cast<double>(cost.*figure));
    return static_cast<long>(median(values));
}

// The ratio of the two sides' wall times in each round, whose runs follow each other. A virtual
// machine's speed swings from one moment to the next, for both sides alike: the median of these
// ratios shows what separates the sides where the ratio of the medians also shows how the rounds
// fell.
inline std::vector<double> roundRatios(const Comparison& c) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < std::min(c.ours.size(), c.peer.size()); ++round)
        if (c.peer[round].seconds > 0) ratios.push_back(c.ours[round].seconds / c.peer[round].seconds);
    return ratios;
}

// Prints one comparison: both sides' median and minimum wall time, processor time, page faults
// and peak memory (when measured), the two ratios against `goal` (0: none), the rounds' own
// ratios as a breakdown, and the load before and after.
inline void printComparison(const Comparison& c, const std::string& oursName, const std::string& peerName,
                            double goal) {
    const double medianRatio = medianSeconds(c.ours) / medianSeconds(c.peer);
    const double minimumRatio = minimumSeconds(c.ours) / minimumSeconds(c.peer);
    std::printf("\n%s, whole processes, %zu rounds alternating (load %s -> %s)\n", c.what.c_str(), c.ours.size(),
                c.loadBefore.c_str(), c.loadAfter.c_str());
    const auto row = [](const std::string& name, const std::vector<ProcessCost>& costs, long peakKib) {
        std::printf("  %-44s median %8.1f ms  min %8.1f ms  cpu %7.1f ms  faults %7ld  peak %7ld KiB\n", name.c_str(),
                    medianSeconds(costs) * 1000, minimumSeconds(costs) * 1000,
                    median(figures(costs, &ProcessCost::processorSeconds)) * 1000,
                    medianOfCounts(costs, &ProcessCost::pageFaults), peakKib);
    };
    row(oursName, c.ours, c.oursPeakKib);
    row(peerName, c.peer, c.peerPeakKib);
    char goalText[64] = "";
    if (goal > 0)
        std::snprintf(goalText, sizeof goalText, "  goal %.2g: %s", goal, medianRatio > goal ? "OVER" : "met");
    std::printf("  ratio of medians %.2f, of minima %.2f%s\n", medianRatio, minimumRatio, goalText);
    const std::vector<double> rounds = roundRatios(c);
    if (!rounds.empty())
        std::printf("  breakdown: each round's own ratio, median %.2f, from %.2f to %.2f\n", median(rounds),
                    *std::min_element(rounds.begin(), rounds.end()), *std::max_element(rounds.begin(), rounds.end()));
    std::fflush(stdout);
}

}  // namespace bench
