// The program behind a service that really runs one: its binary path through the host shell,
// in a process group of its own so that stopping the service ends its children too.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/kernel/environment.h"
#include "platform/machine/machine.h"
#include "platform/machine/program_spawn.h"
#include "platform/machine/wide_text.h"
#include "platform/services/service_manager.h"

namespace services {

namespace {

// Output of the program goes beside its service file, so that a test or a person can read it.
std::string outputFile(const ServiceRecord& record) {
    return (machine::root() / "services" / (platform::toUtf8(serviceKey(record.name)) + ".out")).string();
}

// Its program's standard input is empty; its output and errors go to `output`. It runs in a
// process group of its own.
void prepare(machine::ProgramSpawn& spawn, const std::string& output) {
    posix_spawn_file_actions_addopen(spawn.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(spawn.actions(), 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(spawn.actions(), 1, 2);
    posix_spawnattr_setpgroup(spawn.attributes(), 0);
    spawn.addFlags(POSIX_SPAWN_SETPGROUP);
}

// Reaps a child of this process that has ended; true when the pid is (now) gone.
bool reaped(pid_t pid) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    return result == pid;
}

}  // namespace

long startServiceProgram(const ServiceRecord& record) {
    const std::string command = platform::toUtf8(record.binaryPath);
    std::vector<std::string> environment;
    for (const std::wstring& entry : machine::environmentBlock()) environment.push_back(platform::toUtf8(entry));
    std::vector<char*> environmentPointers;
    for (std::string& entry : environment) environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    std::string shell = "/bin/sh", option = "-c", text = command;
    char* arguments[] = {shell.data(), option.data(), text.data(), nullptr};
    // The service manager starts it, not this process: it gets none of this process's descriptors.
    machine::ProgramSpawn spawn;
    prepare(spawn, outputFile(record));
    pid_t pid = 0;
    const int result = spawn.start(pid, "/bin/sh", arguments, environmentPointers.data());
    if (result != 0) throw ServiceStoreError("cannot run '" + command + "': " + std::strerror(result));
    return static_cast<long>(pid);
}

void stopServiceProgram(long processId) {
    if (processId <= 0) return;
    const auto pid = static_cast<pid_t>(processId);
    if (::kill(-pid, SIGTERM) != 0) ::kill(pid, SIGTERM);
    int status = 0;
    const pid_t first = ::waitpid(pid, &status, WNOHANG);
    if (first != 0) return;  // ended already, or another process started it and reaps it
    // Give the program a moment to end on its own, then end it for good, so no zombie stays.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (reaped(pid)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

bool serviceProgramRuns(long processId) {
    if (processId <= 0) return false;
    const auto pid = static_cast<pid_t>(processId);
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    if (result == pid) return false;
    if (result == 0) return true;
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace services
