#include "tests/support/kill_points.h"

#include <sys/wait.h>

#include <boost/process.hpp>

#include <csignal>
#include <fstream>
#include <stdexcept>

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace killpoints {
namespace {

constexpr const char* kChangeCalls =
    "rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,rmdir,link,linkat,symlink,symlinkat";

fs::path strace() { return bp::search_path("strace").string(); }

// strace with `options` before the run's program; its exit code (that of a killed program is
// not 0).
int traced(const Run& run, const std::vector<std::string>& options) {
    std::vector<std::string> arguments = options;
    arguments.push_back("--");
    arguments.push_back(run.program.string());
    arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
    fs::create_directories(run.directory);
    bp::environment environment = boost::this_process::environment();
    for (const auto& [name, value] : run.environment) environment[name] = value;
    bp::child child(strace().string(), bp::args(arguments), environment,
                    bp::std_out > (run.directory / "out").string(), bp::std_err > (run.directory / "err").string(),
                    bp::std_in < bp::null);
    child.wait();
    return child.native_exit_code();
}

}  // namespace

bool available(const fs::path& directory) {
    if (strace().empty()) return false;
    return traced(Run{"/bin/true", {}, {}, directory}, {"-qq", "-o", "/dev/null", "-e", "trace=none"}) == 0;
}

std::vector<std::string> momentsOf(const Run& run) {
    const fs::path record = run.directory / "moments";
    traced(run, {"-qq", "-o", record.string(), "-e", std::string("trace=") + kChangeCalls, "-e", "signal=none"});
    std::vector<std::string> moments;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) moments.push_back(line);
    return moments;
}

bool runKilledAt(const Run& run, const std::vector<std::string>& moments, std::size_t moment) {
    if (moment == 0 || moment > moments.size()) throw std::out_of_range("no such moment");
    // strace counts the calls of each name apart: the moment is the Nth call of its own name.
    const auto nameOf = [](const std::string& line) { return line.substr(0, line.find('(')); };
    const std::string name = nameOf(moments[moment - 1]);
    int ordinal = 0;
    for (std::size_t at = 0; at < moment; ++at)
        if (nameOf(moments[at]) == name) ++ordinal;
    const int status = traced(run, {"-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                                    "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(ordinal)});
    // strace ends as its program did: killed by the signal it sent.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace killpoints
