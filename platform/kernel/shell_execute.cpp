// The shell's launcher. Each call is recorded in <root>/kernel/shell-execute.log, one line of
// tab-separated fields: verb, file, parameters, directory, show command (absent texts empty).
// URLs go to the host command machine.conf names as "browser_command"; a program file of the
// machine (a script standing in for an executable) is run with the parameters.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/api/win_system.h"
#include "platform/kernel/environment.h"
#include "platform/machine/host_descriptor.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/program_spawn.h"
#include "platform/machine/wide_text.h"

namespace {

const uintptr_t kSuccess = 42;  // any value above 32 tells success

HINSTANCE resultOf(uintptr_t value) { return reinterpret_cast<HINSTANCE>(value); }

std::string field(LPCWSTR text) {
    std::string narrow = text ? platform::toUtf8(text) : std::string();
    // Keep one call on one line whatever the texts hold.
    for (char& c : narrow)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return narrow;
}

// Appends under an exclusive lock so lines of several processes never interleave.
void record(const std::string& line) {
    auto file = machine::root() / "kernel" / "shell-execute.log";
    std::filesystem::create_directories(file.parent_path());
    const platform::HostDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!descriptor) return;
    ::flock(descriptor.get(), LOCK_EX);
    platform::writeAll(descriptor.get(), line.data(), line.size());  // a record cut short is still a record
    ::flock(descriptor.get(), LOCK_UN);
}

bool isUrl(const std::wstring& file) {
    std::wstring upper = platform::upperCased(file);
    for (const wchar_t* scheme : {L"HTTP://", L"HTTPS://", L"FILE:"})
        if (upper.compare(0, std::wcslen(scheme), scheme) == 0) return true;
    return false;
}

// Runs the program with the arguments, the emulated environment and standard input closed;
// returns the exit status, or -1 when it could not be started.
int runAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    for (const auto& entry : machine::environmentBlock()) environment.push_back(platform::toUtf8(entry));
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    machine::ProgramSpawn spawn;
    posix_spawn_file_actions_addopen(spawn.actions(), 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    const int started = spawn.start(child, program.c_str(), argv.data(), envp.data());
    if (started != 0) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uintptr_t openUrl(const std::wstring& url) {
    std::string command = machine::config("browser_command");
    if (command.empty()) return SE_ERR_NOASSOC;
    int status = runAndWait("/bin/sh", {"-c", command + " \"$1\"", "sh", platform::toUtf8(url)});
    return status == 0 ? kSuccess : SE_ERR_ACCESSDENIED;
}

std::vector<std::string> argumentsOf(LPCWSTR parameters) {
    std::vector<std::string> arguments;
    if (parameters == nullptr || *parameters == L'\0') return arguments;
    // A placeholder program name, so the parameters are all read by the argument rules.
    std::wstring line = std::wstring(L"x ") + parameters;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    if (split == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(platform::toUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

uintptr_t runProgram(const std::wstring& file, LPCWSTR parameters) {
    auto host = machine::hostPath(file);
    std::error_code error;
    if (!std::filesystem::is_regular_file(host, error)) return SE_ERR_FNF;
    if (::access(host.c_str(), X_OK) != 0) return SE_ERR_ACCESSDENIED;
    return runAndWait(host.string(), argumentsOf(parameters)) == -1 ? SE_ERR_ACCESSDENIED : kSuccess;
}

}  // namespace

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
    return platform::guarded<HINSTANCE>(resultOf(SE_ERR_FNF), [&] {
        record(field(verb) + '\t' + field(file) + '\t' + field(parameters) + '\t' + field(directory) + '\t' +
               std::to_string(show) + '\n');
        if (file == nullptr || *file == L'\0') return resultOf(SE_ERR_FNF);
        return resultOf(isUrl(file) ? openUrl(file) : runProgram(file, parameters));
    });
}
