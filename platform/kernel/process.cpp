// Child processes through posix_spawn: the Windows rules for finding the program, the working
// directory and the environment block, and pipe ends as standard handles.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/api/win_process.h"
#include "platform/api/win_system.h"
#include "platform/kernel/environment.h"
#include "platform/kernel/pipe_end.h"
#include "platform/kernel/process_interpreter.h"
#include "platform/kernel/process_objects.h"
#include "platform/kernel/share_modes.h"
#include "platform/machine/host_descriptor.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/host_files.h"
#include "platform/machine/machine.h"
#include "platform/machine/program_spawn.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"

namespace fs = std::filesystem;

namespace {

using platform::Win32Failure;

// --- The command line ---------------------------------------------------------------------------

std::vector<std::wstring> argumentsOf(const std::wstring& commandLine) {
    if (commandLine.empty()) return {};
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(commandLine.c_str(), &count);
    if (split == nullptr) throw Win32Failure{GetLastError()};
    std::vector<std::wstring> arguments(split, split + count);
    LocalFree(split);
    return arguments;
}

// --- The program --------------------------------------------------------------------------------

bool isFile(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// The name as written, then with ".exe" appended when it has no extension.
std::vector<std::wstring> nameVariants(const std::wstring& name) {
    std::vector<std::wstring> variants{name};
    size_t lastPart = name.find_last_of(L"\\/");
    size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || (lastPart != std::wstring::npos && dot < lastPart))
        variants.push_back(name + L".exe");
    return variants;
}

bool hasDirectoryPart(const std::wstring& name) { return name.find_first_of(L"\\/:") != std::wstring::npos; }

fs::path runningProgramDirectory() {
    std::error_code ignored;
    return fs::read_symlink("/proc/self/exe", ignored).parent_path();
}

// The directories of the PATH of this process's block: the host's environment is not read here,
// on any thread.
std::vector<std::string> pathDirectories() {
    std::vector<std::string> directories;
    if (auto path = machine::environmentVariable(L"PATH")) {
        std::string list = platform::toUtf8(*path);
        size_t at = 0;
        while (at <= list.size()) {
            size_t colon = list.find(':', at);
            if (colon == std::string::npos) colon = list.size();
            if (colon > at) directories.push_back(list.substr(at, colon - at));
            at = colon + 1;
        }
    }
    return directories;
}

// The file a bare name names: beside the running program, in the machine's System32 (matched
// without case, as Windows names are), then in the host PATH, for the name as written and then
// with ".exe". Each place is looked at only when the ones before it lack the name.
std::optional<fs::path> searchProgram(const std::wstring& name) {
    const std::vector<std::string> directories = pathDirectories();
    const fs::path beside = runningProgramDirectory();
    const bool hasMachine = machine::currentRoot().has_value();
    for (const auto& variant : nameVariants(name)) {
        const std::string hostName = platform::toUtf8(variant);
        if (fs::path candidate = beside / hostName; isFile(candidate)) return candidate;
        if (hasMachine)
            if (fs::path candidate = machine::hostPath(L"C:\\Windows\\System32\\" + variant); isFile(candidate))
                return candidate;
        for (const auto& directory : directories)
            if (fs::path candidate = fs::path(directory) / hostName; isFile(candidate)) return candidate;
    }
    return std::nullopt;
}

// The interpreter's host path, looked up at most once for one start, where several of its steps
// ask for it.
class InterpreterLookup {
public:
    const fs::path& path() {
        if (!path_) path_ = machine::interpreterHostPath();
        return *path_;
    }

private:
    std::optional<fs::path> path_;
};

fs::path interpreterOrMissing(InterpreterLookup& interpreter) {
    if (interpreter.path().empty()) throw Win32Failure{ERROR_FILE_NOT_FOUND};
    return interpreter.path();
}

// The file a path names, as written or with ".exe"; nothing when neither is a file.
std::optional<fs::path> fileOfPath(const std::wstring& name) {
    for (const auto& variant : nameVariants(name))
        if (fs::path host = platform::hostPathOf(platform::fullPath(variant)); isFile(host)) return host;
    return std::nullopt;
}

fs::path programOfPath(const std::wstring& name, InterpreterLookup& interpreter) {
    if (std::optional<fs::path> host = fileOfPath(name)) return *host;
    platform::WindowsPath full = platform::fullPath(name);
    if (machine::isSystemInterpreterPath(full.text())) return interpreterOrMissing(interpreter);
    throw Win32Failure{platform::missingPathError(platform::hostPathOf(full))};
}

fs::path programOfName(const std::wstring& name, InterpreterLookup& interpreter) {
    if (std::optional<fs::path> found = searchProgram(name)) return *found;
    if (platform::equalsNoCase(name, L"cmd.exe") || platform::equalsNoCase(name, L"cmd"))
        return interpreterOrMissing(interpreter);
    throw Win32Failure{ERROR_FILE_NOT_FOUND};
}

// An application name is a path; a bare one is taken in the current directory as Windows does,
// and then searched for like the program of a command line (so "cmd.exe" is found wherever the
// process stands).
fs::path programOfApplicationName(const std::wstring& name, InterpreterLookup& interpreter) {
    if (hasDirectoryPart(name)) return programOfPath(name, interpreter);
    try {
        if (std::optional<fs::path> here = fileOfPath(name)) return *here;
        if (machine::isSystemInterpreterPath(platform::fullPath(name).text()) && !interpreter.path().empty())
            return interpreter.path();
    } catch (const Win32Failure&) {  // a name the current directory cannot take
    }
    return programOfName(name, interpreter);
}

fs::path programOf(LPCWSTR applicationName, const std::vector<std::wstring>& arguments,
                   InterpreterLookup& interpreter) {
    if (applicationName != nullptr && *applicationName != L'\0')
        return programOfApplicationName(applicationName, interpreter);
    if (arguments.empty() || arguments[0].empty()) throw Win32Failure{ERROR_FILE_NOT_FOUND};
    return hasDirectoryPart(arguments[0]) ? programOfPath(arguments[0], interpreter)
                                          : programOfName(arguments[0], interpreter);
}

// --- Working directory and environment ----------------------------------------------------------

// Empty: stay in the host's current directory (the emulated one does not exist on the host).
fs::path workingDirectoryOf(LPCWSTR directory) {
    std::error_code ignored;
    if (directory == nullptr || *directory == L'\0') {
        fs::path current;
        try {
            current = platform::hostPathOf(platform::currentDirectory());
        } catch (const std::exception&) {
            return {};
        }
        return fs::is_directory(current, ignored) ? current : fs::path();
    }
    fs::path host;
    try {
        host = platform::hostPathOf(platform::fullPath(directory));
    } catch (const std::exception&) {
        throw Win32Failure{ERROR_DIRECTORY};
    }
    if (!fs::is_directory(host, ignored)) throw Win32Failure{ERROR_DIRECTORY};
    return host;
}

std::vector<std::wstring> entriesOfBlock(LPVOID environment, DWORD flags) {
    std::vector<std::wstring> entries;
    if (flags & CREATE_UNICODE_ENVIRONMENT) {
        for (auto* at = static_cast<const wchar_t*>(environment); *at; at += std::wcslen(at) + 1)
            entries.emplace_back(at);
        return entries;
    }
    for (auto* at = static_cast<const char*>(environment); *at; at += std::strlen(at) + 1) {
        int size = MultiByteToWideChar(CP_ACP, 0, at, -1, nullptr, 0);
        std::wstring entry(size > 0 ? size : 1, L'\0');
        MultiByteToWideChar(CP_ACP, 0, at, -1, entry.data(), size);
        entry.resize(std::wcslen(entry.c_str()));
        entries.push_back(entry);
    }
    return entries;
}

class ChildEnvironment {
public:
    explicit ChildEnvironment(const std::vector<std::wstring>& entries) {
        for (const auto& entry : entries) entries_.push_back(platform::toUtf8(entry));
    }

    bool has(const std::string& name) const { return find(name) != entries_.end(); }

    void set(const std::string& name, const std::string& value) {
        auto found = find(name);
        if (found != entries_.end()) entries_.erase(found);
        entries_.push_back(name + "=" + value);
    }

    // Makes the block what the host shell, started by this process, hands on to a program it runs
    // in `directory` (machine::environmentThroughShell). False, the block unchanged, when the
    // shell would refuse it.
    bool passThroughShell(const fs::path& directory) {
        std::optional<std::vector<std::string>> passed =
            machine::environmentThroughShell(entries_, directory, ::getpid());
        if (!passed) return false;
        entries_ = std::move(*passed);
        return true;
    }

    std::vector<char*> pointers() {
        std::vector<char*> result;
        for (auto& entry : entries_) result.push_back(entry.data());
        result.push_back(nullptr);
        return result;
    }

private:
    std::vector<std::string>::iterator find(const std::string& name) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const std::string& entry) {
            return entry.size() > name.size() && entry[name.size()] == '=' &&
                   platform::equalsNoCase(platform::fromUtf8(entry.substr(0, name.size())), platform::fromUtf8(name));
        });
    }
    std::vector<std::string>::const_iterator find(const std::string& name) const {
        return const_cast<ChildEnvironment*>(this)->find(name);
    }

    std::vector<std::string> entries_;
};

// A fresh path for the child's exit code file (the child creates the file, if it writes one).
fs::path newExitCodeFile(const std::optional<fs::path>& machineRoot) {
    static std::atomic<unsigned> counter{0};
    fs::path directory =
        machineRoot ? *machineRoot / "kernel" / "exit-codes" : fs::temp_directory_path() / "zolvane-exit-codes";
    fs::create_directories(directory);
    fs::path file = directory / (std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::error_code ignored;
    fs::remove(file, ignored);  // left by an earlier process of the same id
    return file;
}

// --- Spawning -----------------------------------------------------------------------------------

bool hasOwnConsole(DWORD flags) { return flags & (CREATE_NEW_CONSOLE | CREATE_NO_WINDOW | DETACHED_PROCESS); }

// The start of a process as its creation asks: its standard streams, directory and attributes.
class SpawnSetup {
public:
    void standardStreams(const STARTUPINFOW& startup, BOOL inheritHandles, DWORD flags) {
        HANDLE given[3] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
        for (int stream = 0; stream < 3; ++stream) {
            if (startup.dwFlags & STARTF_USESTDHANDLES) {
                auto end = machine::objectAs<machine::PipeEnd>(given[stream]);
                if (end && inheritHandles && end->inheritable()) {
                    posix_spawn_file_actions_adddup2(spawn_.actions(), end->descriptor(), stream);
                    heldEnds_.push_back(std::move(end));  // its descriptor stays open until the spawn
                    continue;
                }
                nullDevice(stream);
            } else if (hasOwnConsole(flags)) {
                nullDevice(stream);
            }
        }
    }

    void workingDirectory(const fs::path& directory) {
        if (!directory.empty()) posix_spawn_file_actions_addchdir_np(spawn_.actions(), directory.c_str());
    }

    // No signal blocked, and the session or group the creation flags ask for.
    void processAttributes(DWORD flags) {
        sigset_t mask;
        sigemptyset(&mask);
        posix_spawnattr_setsigmask(spawn_.attributes(), &mask);
        spawn_.addFlags(POSIX_SPAWN_SETSIGMASK);
        if (hasOwnConsole(flags)) {
            spawn_.addFlags(POSIX_SPAWN_SETSID);
        } else if (flags & CREATE_NEW_PROCESS_GROUP) {
            posix_spawnattr_setpgroup(spawn_.attributes(), 0);
            spawn_.addFlags(POSIX_SPAWN_SETPGROUP);
        }
    }

    pid_t spawn(const fs::path& program, std::vector<std::string>& arguments, ChildEnvironment& environment) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        auto envp = environment.pointers();
        pid_t pid = 0;
        const int failure = spawn_.start(pid, program.c_str(), argv.data(), envp.data());
        if (failure != 0) throw Win32Failure{codeOfSpawnFailure(failure)};
        return pid;
    }

private:
    void nullDevice(int stream) {
        posix_spawn_file_actions_addopen(spawn_.actions(), stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }

    static DWORD codeOfSpawnFailure(int failure) {
        if (failure == ENOEXEC) return ERROR_BAD_EXE_FORMAT;
        if (failure == ENOENT || failure == ENOTDIR) return ERROR_FILE_NOT_FOUND;
        return platform::win32FromErrno(failure);
    }

    machine::ProgramSpawn spawn_;  // the inherited standard streams are the only descriptors it passes on
    std::vector<std::shared_ptr<machine::PipeEnd>> heldEnds_;
};

// The process descriptor of the child `pid`, just started and not yet reaped, so the id is still
// its own; -1 where the host gives no process descriptors (the child is then waited for by its
// id). Otherwise, without one the child cannot be waited for: it is ended and reaped, and the
// failure raised.
int processDescriptorOf(pid_t pid) {
    const int descriptor = machine::openProcessDescriptor(pid);
    if (descriptor >= 0 || errno == ENOSYS) return descriptor;
    const int reason = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    throw Win32Failure{platform::win32FromErrno(reason)};
}

std::wstring commandLineText(LPCWSTR applicationName, LPCWSTR commandLine) {
    if (commandLine != nullptr) return commandLine;
    return std::wstring(L"\"") + applicationName + L"\"";
}

// The child's block: the given one or ours, with what a program of this machine needs to find its
// machine, its interpreter, its raw command line, its exit code file and its current directory.
ChildEnvironment environmentFor(LPVOID environment, DWORD flags, const std::wstring& commandLine,
                                const std::optional<fs::path>& machineRoot, const fs::path& exitCodeFile,
                                const std::wstring& windowsDirectory, InterpreterLookup& interpreterLookup) {
    ChildEnvironment child(environment ? entriesOfBlock(environment, flags) : machine::environmentBlock());
    // A block of the caller's own still belongs to this machine; ours names the machine the
    // process has now, which may be newer than the block.
    if (machineRoot && (!environment || !child.has("ZOLVANE_MACHINE_ROOT")))
        child.set("ZOLVANE_MACHINE_ROOT", machineRoot->string());
    const fs::path& interpreter = interpreterLookup.path();
    if (!interpreter.empty()) child.set("ZOLVANE_COMMAND_INTERPRETER", fs::absolute(interpreter).string());
    child.set("ZOLVANE_COMMAND_LINE", platform::toUtf8(commandLine));
    child.set("ZOLVANE_EXIT_CODE_FILE", exitCodeFile.string());
    child.set("ZOLVANE_CURRENT_DIRECTORY", platform::toUtf8(windowsDirectory));
    return child;
}

// Our interpreter only reads its line, maps the command's machine paths (drive paths, which are
// absolute: its current directory plays no part) and either ends with a code of its own ("exit N",
// a batch file that only exits) or replaces itself by the host shell. Where it would read the
// line as this process does (our cmd.exe, beside this program as the programs it finds are, on
// this process's machine with its environment), this process knows its answer beforehand: the
// shell starts at once, and a code needs no program at all, a program start less for each
// command. What the interpreter answers with a message (no "/c", a path it refuses) it still
// answers itself.
std::optional<std::variant<unsigned long, std::string>> interpreterOutcome(const fs::path& program,
                                                                           std::vector<std::string>& argv,
                                                                           const std::wstring& line, LPVOID environment,
                                                                           InterpreterLookup& interpreterLookup) {
    if (environment != nullptr) return std::nullopt;
    std::error_code failure;
    const fs::path ours = runningProgramDirectory() / "cmd.exe";
    if (!fs::equivalent(program, ours, failure) || failure) return std::nullopt;
    const fs::path& interpreter = interpreterLookup.path();
    if (interpreter.empty()) return std::nullopt;
    // The program found is often the interpreter itself, just compared.
    if (interpreter != program && (!fs::equivalent(interpreter, ours, failure) || failure)) return std::nullopt;
    // The line as the interpreter takes it: from its arguments and the line it inherits.
    std::vector<char*> arguments;
    for (std::string& argument : argv) arguments.push_back(argument.data());
    return machine::interpreterOutcome(
        machine::commandLineOfArguments(static_cast<int>(arguments.size()), arguments.data(), platform::toUtf8(line)));
}

// The words of the interpreter's shell command when the shell would do nothing but run one
// program with them: the program then starts in the shell's place, a program start less (the
// child sees the environment the shell would hand on). A program the shell would run otherwise
// (not runnable, a script without its interpreter line) is left to the shell, with its messages.
std::optional<std::vector<std::string>> directlyRunnable(const std::string& script) {
    std::optional<std::vector<std::string>> words = machine::plainCommandWords(script);
    // A bare name is the shell's to look up.
    if (!words || words->empty() || words->front()[0] != '/') return std::nullopt;
    const std::string& program = words->front();
    std::error_code failure;
    if (!fs::is_regular_file(program, failure) || ::access(program.c_str(), X_OK) != 0) return std::nullopt;
    char start[256] = {};
    platform::HostDescriptor file(::open(program.c_str(), O_RDONLY | O_CLOEXEC));
    const ssize_t length = file ? ::read(file.get(), start, sizeof start - 1) : -1;
    if (length >= 4 && std::memcmp(start,
                                   "\x7f"
                                   "ELF",
                                   4) == 0)
        return words;
    if (length < 2 || std::memcmp(start, "#!", 2) != 0) return std::nullopt;
    // A script runs when its interpreter does.
    const std::string line(start + 2, std::find(start + 2, start + length, '\n'));
    const size_t from = line.find_first_not_of(" \t");
    if (from == std::string::npos) return std::nullopt;
    const std::string interpreter = line.substr(from, line.find_first_of(" \t", from) - from);
    if (::access(interpreter.c_str(), X_OK) != 0 || !fs::is_regular_file(interpreter, failure)) return std::nullopt;
    return words;
}

// The status of a shell command that is one of the shell's own (machine::shellBuiltin), which
// this process answers as the shell would, its echo written where the shell's output would go:
// the shell's start is spared. Nothing where the shell must run it.
std::optional<DWORD> answeredAsTheShell(const std::string& script, const fs::path& directory,
                                        const STARTUPINFOW& startup, BOOL inheritHandles, DWORD flags) {
    const std::optional<machine::ShellBuiltin> builtin = machine::shellBuiltin(script);
    if (!builtin) return std::nullopt;
    int output = STDOUT_FILENO;  // inherited
    std::shared_ptr<machine::PipeEnd> end;
    if (startup.dwFlags & STARTF_USESTDHANDLES) {
        end = machine::objectAs<machine::PipeEnd>(startup.hStdOutput);
        output = end && inheritHandles && end->inheritable() ? end->descriptor() : -1;
    } else if (hasOwnConsole(flags)) {
        output = -1;
    }
    const std::optional<int> status = machine::runShellBuiltin(*builtin, directory, output);
    if (!status) return std::nullopt;
    return static_cast<DWORD>(*status);
}

// Hands the caller `process` and its primary thread, as CreateProcessW answers.
BOOL handOut(const std::shared_ptr<machine::ProcessObject>& process, PROCESS_INFORMATION& information) {
    information.hThread = machine::registerHandle(std::make_shared<machine::ThreadObject>(process->completion()));
    information.hProcess = machine::registerHandle(process);
    information.dwProcessId = static_cast<DWORD>(process->pid());
    information.dwThreadId = static_cast<DWORD>(process->pid());
    return TRUE;
}

BOOL startProcess(LPCWSTR applicationName, LPCWSTR commandLine, BOOL inheritHandles, DWORD flags, LPVOID environment,
                  LPCWSTR currentDirectory, const STARTUPINFOW& startup, PROCESS_INFORMATION& information) {
    std::wstring line = commandLineText(applicationName, commandLine);
    std::vector<std::wstring> arguments = argumentsOf(commandLine ? std::wstring(commandLine) : std::wstring());
    InterpreterLookup interpreter;
    fs::path program = programOf(applicationName, arguments, interpreter);
    // A downloaded installer lacks the host's execute bits; Windows would run it.
    platform::markProgramRunnable(program, program.filename().wstring());
    fs::path directory = workingDirectoryOf(currentDirectory);

    std::vector<std::string> argv{program.string()};
    for (size_t i = 1; i < arguments.size(); ++i) argv.push_back(platform::toUtf8(arguments[i]));
    fs::path image = program;
    const auto outcome = interpreterOutcome(program, argv, line, environment, interpreter);
    const std::string* const script = outcome ? std::get_if<std::string>(&*outcome) : nullptr;
    // A command whose exit code this process knew before starting it ends as it starts.
    if (outcome && !script)
        return handOut(machine::ProcessObject::endedAtStart(static_cast<DWORD>(std::get<unsigned long>(*outcome))),
                       information);
    if (script)
        if (const std::optional<DWORD> status = answeredAsTheShell(*script, directory, startup, inheritHandles, flags))
            return handOut(machine::ProcessObject::endedAtStart(*status), information);
    // The machine the child starts on: its waiter acts on it even when this process has another
    // machine by the time the child ends.
    const std::optional<fs::path> machineRoot = machine::currentRoot();
    fs::path exitCodeFile = newExitCodeFile(machineRoot);
    const std::wstring windowsDirectory = currentDirectory != nullptr && *currentDirectory != L'\0'
                                              ? platform::fullPath(currentDirectory).text()
                                              : platform::currentDirectory().text();
    ChildEnvironment childEnvironment =
        environmentFor(environment, flags, line, machineRoot, exitCodeFile, windowsDirectory, interpreter);
    if (script) {
        std::optional<std::vector<std::string>> words = directlyRunnable(*script);
        std::error_code unknown;  // a current directory gone: the shell tells how it copes
        const fs::path childDirectory = directory.empty() ? fs::current_path(unknown) : directory;
        if (words && !unknown && childEnvironment.passThroughShell(childDirectory)) {
            image = words->front();
            argv = std::move(*words);
        } else {
            image = "/bin/sh";
            argv = {"sh", "-c", *script};
        }
    }

    SpawnSetup setup;
    setup.standardStreams(startup, inheritHandles, flags);
    setup.workingDirectory(directory);
    setup.processAttributes(flags);
    pid_t pid = setup.spawn(image, argv, childEnvironment);
    const int descriptor = processDescriptorOf(pid);
    // Its program may not be deleted while it runs.
    const fs::path runningRecord = machineRoot ? machine::recordRunningImage(*machineRoot, pid, program) : fs::path();

    return handOut(std::make_shared<machine::ProcessObject>(pid, descriptor, exitCodeFile, runningRecord), information);
}

}  // namespace

BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                           LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION information) {
    bool noProgram =
        (applicationName == nullptr || *applicationName == L'\0') && (commandLine == nullptr || *commandLine == L'\0');
    if (noProgram || startupInfo == nullptr || information == nullptr)
        return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    return platform::guarded<BOOL>(FALSE, [&] {
        return startProcess(applicationName, commandLine, inheritHandles, creationFlags, environment, currentDirectory,
                            *startupInfo, *information);
    });
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto object = machine::objectAs<machine::ProcessObject>(process);
    if (!object || exitCode == nullptr) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    *exitCode = object->exitCode();
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
    auto object = machine::objectAs<machine::ProcessObject>(process);
    if (!object) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    object->terminate(exitCode);
    return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE process) {
    if (process == GetCurrentProcess()) return static_cast<DWORD>(::getpid());
    auto object = machine::objectAs<machine::ProcessObject>(process);
    if (!object) return platform::fail<DWORD>(0, ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(object->pid());
}
