// A program killed at a chosen moment, as kill -9 or a power cut would stop it: strace runs it and
// sends it SIGKILL as it enters its Nth call that changes a name in the file system (rename,
// unlink, mkdir, rmdir, link), before the call takes effect. Only the program's main thread is
// counted, so that a run from the same machine state meets the same moments in the same order,
// but for the few that depend on how fast the programs it starts end (runKilledAt finds its
// moment again when they shift).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace killpoints {

// A program run: its path, its arguments, the environment variables it gets besides this
// process's, and the directory for strace's record and the program's output.
struct Run {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::filesystem::path directory;
    // strace's options that choose where the calls are counted: none counts the program's main
    // thread; {"-f", "-P", path} counts the calls that name `path` in every thread and child
    // program, for work that runs on a thread of its own. strace counts each thread's calls
    // apart: those counted must all be one thread's.
    std::vector<std::string> tracing = {};
    // Runs `commandLine` (strace first, the program after "--") as the program must be run
    // (on a terminal, driven through its server) until it ends, and answers its wait status.
    // When empty, the program runs with `environment`, an empty standard input and its output in
    // `directory`.
    std::function<int(const std::vector<std::string>& commandLine)> drive = {};
};

// True when strace is there and may trace a child of this process (its output in `directory`).
bool available(const std::filesystem::path& directory);

// The calls counted in a whole run of `run`, in order, one line each as strace writes it
// (`renameat(AT_FDCWD, "/a", AT_FDCWD, "/b") = 0`): the Nth line is moment N.
std::vector<std::string> momentsOf(const Run& run);

// Runs `run` from the state `fromTheStart` sets up and kills it as it enters the call `moment`
// (from 1) of `moments` (what momentsOf answered for the same run from the same state). True
// when it was killed at that call; false when it ended before or was killed at another call,
// again and again.
bool runKilledAt(const Run& run, const std::vector<std::string>& moments, std::size_t moment,
                 const std::function<void()>& fromTheStart);

}  // namespace killpoints
