#include "tests/support/kill_points.h"

#include <sys/wait.h>

#include <boost/process.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace killpoints {
namespace {

constexpr const char* kChangeCalls =
    "rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,rmdir,link,linkat,symlink,symlinkat";

// A program started by the run may end before it is recorded as running, and then leaves no record
// to remove: the calls of a run vary a little with timing. A run that ends first or is killed at
// another call is recorded again and tried again from the start, this many times at most.
constexpr int kAttempts = 4;

fs::path strace() { return bp::search_path("strace").string(); }

// strace with `options` and the run's own before the run's program; its wait status (that of a
// killed program is not 0).
int traced(const Run& run, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), run.tracing.begin(), run.tracing.end());
    arguments.push_back("--");
    arguments.push_back(run.program.string());
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    fs::create_directories(run.directory);
    if (run.drive) {
        arguments.insert(arguments.begin(), strace().string());
        return run.drive(arguments);
    }
    bp::environment environment = boost::this_process::environment();
    for (const auto& [name, value] : run.environment) environment[name] = value;
    bp::child child(strace().string(), bp::args(arguments), environment,
                    bp::std_out > (run.directory / "out").string(), bp::std_err > (run.directory / "err").string(),
                    bp::std_in < bp::null);
    child.wait();
    return child.native_exit_code();
}

std::string nameOf(const std::string& line) { return line.substr(0, line.find('(')); }

// A call as strace writes it without its result, each word that holds a digit or only hexadecimal
// digits masked: the same call in another run from the same state names other process ids,
// counters and random names.
std::string shapeOf(const std::string& line) {
    std::string call = line.substr(0, line.rfind(" = "));
    call.erase(call.find_last_not_of(' ') + 1);
    std::string shape;
    for (std::size_t at = 0; at < call.size();) {
        if (!std::isalnum(static_cast<unsigned char>(call[at]))) {
            shape += call[at++];
            continue;
        }
        std::size_t end = at;
        bool digits = false, hexadecimal = true;
        for (; end < call.size() && std::isalnum(static_cast<unsigned char>(call[end])); ++end) {
            digits = digits || std::isdigit(static_cast<unsigned char>(call[end]));
            hexadecimal = hexadecimal && std::isxdigit(static_cast<unsigned char>(call[end]));
        }
        shape += digits || hexadecimal ? std::string("#") : call.substr(at, end - at);
        at = end;
    }
    return shape;
}

// The calls of the record, each without the thread id strace puts first when it follows several.
std::vector<std::string> linesOf(const fs::path& record) {
    std::vector<std::string> lines;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        const std::size_t digits = line.find_first_not_of("0123456789");
        if (digits != 0 && digits != std::string::npos && line[digits] == ' ')
            line.erase(0, line.find_first_not_of(' ', digits));
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

std::size_t countOfShape(const std::vector<std::string>& calls, const std::string& shape) {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& call) { return shapeOf(call) == shape; }));
}

// Which call of its name the `nth` call of `shape` is among `calls`; 0 when there is none.
std::size_t ordinalOf(const std::vector<std::string>& calls, const std::string& name, const std::string& shape,
                      std::size_t nth) {
    std::size_t ofName = 0, ofShape = 0;
    for (const std::string& call : calls) {
        if (nameOf(call) != name) continue;
        ++ofName;
        if (shapeOf(call) == shape && ++ofShape == nth) return ofName;
    }
    return 0;
}

}  // namespace

bool available(const fs::path& directory) {
    if (strace().empty()) return false;
    return traced(Run{"/bin/true", {}, {}, directory}, {"-qq", "-o", "/dev/null", "-e", "trace=none"}) == 0;
}

std::vector<std::string> momentsOf(const Run& run) {
    const fs::path record = run.directory / "moments";
    traced(run, {"-qq", "-o", record.string(), "-e", std::string("trace=") + kChangeCalls, "-e", "signal=none"});
    return linesOf(record);
}

bool runKilledAt(const Run& run, const std::vector<std::string>& moments, std::size_t moment,
                 const std::function<void()>& fromTheStart) {
    if (moment == 0 || moment > moments.size()) throw std::out_of_range("no such moment");
    const std::string name = nameOf(moments[moment - 1]);
    const std::string shape = shapeOf(moments[moment - 1]);
    const std::vector<std::string> before(moments.begin(), moments.begin() + static_cast<std::ptrdiff_t>(moment));
    const std::size_t nth = countOfShape(before, shape);
    std::vector<std::string> calls = moments;
    const fs::path record = run.directory / "killed-at";
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // strace counts the calls of each name apart: the moment is the Nth call of its own name.
        const std::size_t ordinal = ordinalOf(calls, name, shape, nth);
        if (ordinal != 0) {
            fromTheStart();
            const int status =
                traced(run, {"-qq", "-o", record.string(), "-e", "trace=" + name, "-e", "signal=none", "-e",
                             "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(ordinal)});
            // strace ends as its program did: killed by the signal it sent.
            const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            const std::vector<std::string> reached = linesOf(record);
            if (killed && !reached.empty() && shapeOf(reached.back()) == shape && countOfShape(reached, shape) == nth)
                return true;
        }
        // This run took other calls than the recorded ones: record them again.
        fromTheStart();
        calls = momentsOf(run);
    }
    return false;
}

}  // namespace killpoints
