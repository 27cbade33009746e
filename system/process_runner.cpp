#include "system/process_runner.h"

#include <boost/format.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/api/windows.h"
#include "system/command_line_masking.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/exception_frame.h"
#include "system/handle_owners.h"
#include "system/log.h"
#include "system/log_manager.h"
#include "system/message_format.h"
#include "system/process_state.h"
#include "system/secret_masking.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

const DWORD kBlockSize = 4096;

// The command as messages and the log may show it: passwords masked. Masking quotes every
// argument anew, so a text without a password argument is shown exactly as written. A text that
// cannot even be split is not shown at all rather than shown unmasked.
std::string shownCommand(const std::string& command) {
    if (!isSecretName(command)) return command;
    try {
        return cstr(maskPasswordsInCommandLine(wstr(command)));
    } catch (...) {
        return "(command not shown)";
    }
}

// Raises the exception being handled as the runner's `error`: class 4, the Windows layer's text
// with the frame of `context`.
[[noreturn]] void throwAsRunnerError(const wchar_t* context, const char* function, int line) {
    vexception failure = caughtAsVException(frameOf(context, function, line));
    throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << cstr(failure.fullText());
}

std::atomic<DefaultCommandDirectory> defaultCommandDirectory{nullptr};

// The directory a command runs in; empty: this process's current directory.
std::wstring workingDirectoryOf(const std::string& directory) {
    if (!directory.empty()) return wstr(directory);
    DefaultCommandDirectory fallback = defaultCommandDirectory.load();
    return fallback ? wstr(fallback()) : std::wstring();
}

std::atomic<WorkWhileWaiting> workWhileWaiting{nullptr};

// Does a piece of the work set for waits, dropping the work once it is done; false when there
// is none.
bool didPieceOfWaitingWork() {
    WorkWhileWaiting work = workWhileWaiting.load();
    if (!work) return false;
    if (!work()) workWhileWaiting.compare_exchange_strong(work, nullptr);
    return true;
}

std::wstring interpreter() {
    std::string comspec = getEnv("COMSPEC");
    return wstr(comspec.empty() ? std::string("cmd.exe") : comspec);
}

// The interpreter's command line; it starts with a blank, the program being given apart.
std::wstring interpreterLine(const std::string& command) { return L" /c \"" + wstr(command) + L"\""; }

// The command line of a program run directly: every argument quoted as one.
std::wstring programLine(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (const auto& argument : arguments) line += (line.empty() ? L"" : L" ") + quoteCommandArgument(wstr(argument));
    return line;
}

// --- The pumps of communicate ------------------------------------------------------------------

struct ReaderJob {
    KernelHandle pipe;
    std::ostream* sink;
    std::ostream* echo;  // null without echo
    bool lost = false;   // the sink failed: some output is missing
};

// Hands what was read to the job's stream (and its echo).
void take(ReaderJob& job, const char* buffer, DWORD size) {
    // Keeps draining after a failed sink, so the command never blocks on a full pipe.
    if (!job.sink->write(buffer, size)) job.lost = true;
    if (job.echo) job.echo->write(buffer, size).flush();
}

// Reads what the job's pipe holds now, without waiting; closes the pipe at its end. True when it
// read something or the pipe ended.
bool readAvailable(ReaderJob& job) {
    if (!job.pipe) return false;
    DWORD available = 0;
    if (!PeekNamedPipe(job.pipe.get(), nullptr, 0, nullptr, &available, nullptr)) {
        job.pipe.close();  // every writer is gone, or the pipe failed as a read would
        return true;
    }
    if (available == 0) return false;
    char buffer[kBlockSize];
    DWORD got = 0;
    if (!ReadFile(job.pipe.get(), buffer, std::min<DWORD>(available, kBlockSize), &got, nullptr)) {
        job.pipe.close();
        return true;
    }
    take(job, buffer, got);
    return true;
}

// The longest wait between two looks into pipes that stay silent.
constexpr DWORD kLongestPipePause = 50;

// Serves the command's standard output and error from this thread alone, each as it fills, until
// both have ended: no pipe can fill up while the other is waited for, and no thread need start.
// Between looks, while the command runs, it does a piece of the work set for waits, or waits for
// the command to end; once it has ended, for a while (output left behind by a program the
// command started is still read to its end). The wait grows as long as nothing comes.
void readBothPipes(ReaderJob& output, ReaderJob& error, HANDLE process) {
    DWORD pause = 1;
    bool running = true;
    while (output.pipe || error.pipe) {
        const bool readOutput = readAvailable(output);
        const bool readError = readAvailable(error);
        if (readOutput || readError) {
            pause = 1;
            continue;
        }
        if (running) {
            const bool worked = didPieceOfWaitingWork();
            running = WaitForSingleObject(process, worked ? 0 : pause) == WAIT_TIMEOUT;
            if (worked) continue;
        } else {
            Sleep(pause);
        }
        pause = std::min(pause * 2, kLongestPipePause);
    }
}

struct WriterJob {
    KernelHandle pipe;
    std::istream* source;
    std::ostream* echo;
};

// Writes the whole stream, then closes the pipe so the command sees the end of its input. Stops
// early when the command no longer reads.
void writePipe(WriterJob* job) {
    char buffer[kBlockSize];
    bool open = true;
    while (open && job->source->read(buffer, kBlockSize).gcount() > 0) {
        DWORD size = static_cast<DWORD>(job->source->gcount());
        DWORD sent = 0;
        while (sent < size) {
            DWORD written = 0;
            BOOL ok = WriteFile(job->pipe.get(), buffer + sent, size - sent, &written, nullptr);
            if (job->echo && written > 0) job->echo->write(buffer + sent, written).flush();
            sent += written;
            if (!ok || written == 0) {
                open = false;
                break;
            }
        }
    }
    job->pipe.close();  // the command sees the end of its input
}

// The pump threads of one command, plain threads of this process: nobody else waits for them.
// Left with pumps still running (a failure), the command is ended first, which closes its pipe
// ends and so ends the pumps, and they are joined: they use the jobs and the caller's streams.
class PumpThreads {
public:
    explicit PumpThreads(HANDLE process) : process_(process) {}
    ~PumpThreads() {
        if (threads_.empty()) return;
        const DWORD code = GetLastError();  // the failure being raised keeps its code
        TerminateProcess(process_, 1);
        join();
        SetLastError(code);
    }
    PumpThreads(const PumpThreads&) = delete;
    PumpThreads& operator=(const PumpThreads&) = delete;

    // Runs `pump(job)` on a thread of its own; raises `error` naming `creation` when there is none.
    template <class Job>
    void start(void (*pump)(Job*), Job* job, const wchar_t* creation) {
        try {
            threads_.emplace_back(pump, job);
        } catch (const std::system_error&) {
            throwOsError(creation, ERROR_NOT_ENOUGH_MEMORY, frameOf("POpen::Impl::communicate", __LINE__));
        }
    }

    // Waits until every pump has ended.
    void join() {
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

private:
    HANDLE process_;
    std::vector<std::thread> threads_;
};

}  // namespace

// --- POpen -------------------------------------------------------------------------------------

class POpen::Impl {
public:
    Impl(const std::string& command, const std::string& shownCommand, const std::vector<std::string>& arguments,
         std::istream& input, std::ostream& output, std::ostream& error, const std::string& directory);
    DWORD communicate(bool echo);

private:
    // With `arguments`, their first is the program, run directly; else the interpreter runs `command`.
    void start(const std::string& command, const std::vector<std::string>& arguments, const std::string& directory);
    void createPipes();
    DWORD pumpUntilEnd(bool echo);

    KernelHandle process_;
    // This process's ends, handed to the pumps by communicate.
    KernelHandle inputWrite_;
    KernelHandle outputRead_;
    KernelHandle errorRead_;
    std::istream& input_;
    std::ostream& output_;
    std::ostream& error_;

    // The child's ends, open only while it is being started.
    KernelHandle inputRead_;
    KernelHandle outputWrite_;
    KernelHandle errorWrite_;
    std::string shown_;
};

POpen::Impl::Impl(const std::string& command, const std::string& shownCommand,
                  const std::vector<std::string>& arguments, std::istream& input, std::ostream& output,
                  std::ostream& error, const std::string& directory)
    : input_(input), output_(output), error_(error), shown_(shownCommand) {
    try {
        start(command, arguments, directory);
    } catch (...) {
        throwAsRunnerError(L"execute command", "POpen::Impl::Impl", __LINE__);  // the members close the pipes
    }
}

void POpen::Impl::createPipes() {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(inputRead_.receive(), inputWrite_.receive(), &inheritable, 0) ||
        !CreatePipe(outputRead_.receive(), outputWrite_.receive(), &inheritable, 0) ||
        !CreatePipe(errorRead_.receive(), errorWrite_.receive(), &inheritable, 0))
        throwOsError(L"CreatePipe", GetLastError(), frameOf("POpen::Impl::Impl", __LINE__));
    // This process's ends must stay out of the child, or it would never see the end of its input.
    for (HANDLE own : {inputWrite_.get(), outputRead_.get(), errorRead_.get()})
        if (!SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0))
            throwOsError(L"SetHandleInformation", GetLastError(), frameOf("POpen::Impl::Impl", __LINE__));
}

void POpen::Impl::start(const std::string& command, const std::vector<std::string>& arguments,
                        const std::string& directory) {
    createPipes();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead_.get();
    startup.hStdOutput = outputWrite_.get();
    startup.hStdError = errorWrite_.get();

    const std::wstring workingDirectory = workingDirectoryOf(directory);
    std::wstring program = arguments.empty() ? interpreter() : wstr(arguments.front());
    std::wstring line = arguments.empty() ? interpreterLine(command) : programLine(arguments);
    PROCESS_INFORMATION information{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &information))
        throwOsError(L"execute " + (arguments.empty() ? interpreterLine(shown_) : wstr(shown_)), GetLastError(),
                     frameOf("POpen::Impl::Impl", __LINE__));
    KernelHandle(information.hThread).close();
    process_.reset(information.hProcess);
    inputRead_.close();
    outputWrite_.close();
    errorWrite_.close();
}

DWORD POpen::Impl::communicate(bool echo) {
    try {
        return pumpUntilEnd(echo);
    } catch (...) {
        throwAsRunnerError(L"execute command", "POpen::Impl::communicate", __LINE__);
    }
}

DWORD POpen::Impl::pumpUntilEnd(bool echo) {
    // Each pump owns its pipe end from here on; the ends of pumps never started close with the jobs.
    ReaderJob outputJob{std::move(outputRead_), &output_, echo ? &std::cout : nullptr};
    ReaderJob errorJob{std::move(errorRead_), &error_, echo ? &std::cerr : nullptr};
    WriterJob inputJob{std::move(inputWrite_), &input_, echo ? &std::cerr : nullptr};
    // A command without input sees the end of its input at once, and needs no writer.
    const bool feedsInput = input_.peek() != std::char_traits<char>::eof();
    if (!feedsInput) inputJob.pipe.close();

    // The outputs are read on this thread; the input, whose writes may block, needs one of its own.
    PumpThreads pumps(process_.get());
    if (feedsInput) pumps.start(writePipe, &inputJob, L"Create input write thread");
    readBothPipes(outputJob, errorJob, process_.get());
    if (WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED)
        throwOsError(L"Wait for process execution end", GetLastError(), frameOf("POpen::Impl::communicate", __LINE__));
    pumps.join();
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process_.get(), &exitCode)) exitCode = 1;
    process_.close();
    // Output that did not reach the caller is a failure, not a success with less text.
    if (outputJob.lost || errorJob.lost)
        throw vexception(L"The output of the command could not be stored",
                         frameOf("POpen::Impl::communicate", __LINE__));
    return exitCode;
}

POpen::POpen(const std::string& command, std::istream& input, std::ostream& output, std::ostream& error,
             const std::string& directory)
    : POpen(command, shownCommand(command), input, output, error, directory) {}

POpen::POpen(const std::string& command, std::istream& input, std::ostream& output, std::ostream& error)
    : POpen(command, input, output, error, std::string()) {}

POpen::POpen(const std::string& command, const std::string& shownCommand, std::istream& input, std::ostream& output,
             std::ostream& error, const std::string& directory)
    : impl_(
          std::make_unique<Impl>(command, shownCommand, std::vector<std::string>(), input, output, error, directory)) {}

POpen::POpen(const std::vector<std::string>& arguments, std::istream& input, std::ostream& output, std::ostream& error,
             const std::string& directory)
    : POpen(arguments, arguments.empty() ? std::string() : shownCommand(cstr(programLine(arguments))), input, output,
            error, directory) {}

POpen::POpen(const std::vector<std::string>& arguments, const std::string& shownCommand, std::istream& input,
             std::ostream& output, std::ostream& error, const std::string& directory) {
    if (arguments.empty()) throw ZO_INTERNAL_ERROR() << "a program run without its path";
    impl_ = std::make_unique<Impl>(std::string(), shownCommand, arguments, input, output, error, directory);
}

POpen::~POpen() = default;

DWORD POpen::communicate(bool echo) { return impl_->communicate(echo); }

// --- runCommand --------------------------------------------------------------------------------

void setDefaultCommandDirectory(DefaultCommandDirectory directory) { defaultCommandDirectory.store(directory); }

void setWorkWhileWaiting(WorkWhileWaiting work) { workWhileWaiting.store(work); }

namespace {
const ProcessStateReset directoryReset(ResetLayer::system, "default command directory",
                                       [] { setDefaultCommandDirectory(nullptr); });
const ProcessStateReset waitingWorkReset(ResetLayer::system, "work while waiting",
                                         [] { setWorkWhileWaiting(nullptr); });
}

DWORD runCommand(const std::string& command, bool echo, bool throwOnFailure, std::ostream* output,
                 std::ostream* error) {
    std::string shown = shownCommand(command);  // the command may hold passwords
    std::istringstream noInput;
    std::ostringstream droppedOutput, droppedError;
    POpen child(command, shown, noInput, output ? *output : droppedOutput, error ? *error : droppedError,
                std::string());
    DWORD exitCode = 0;
    try {
        exitCode = child.communicate(echo);
    } catch (const ::error& failure) {
        if (throwOnFailure) throw;
        LogLine(1) << "Command (" << shown << ") failed: " << failure.text();
        exitCode = kCommandCommunicationFailed;
    }
    if (throwOnFailure && exitCode != 0)
        throw ::error() << (boost::format("Command (%s) exited with non-zero status (%s).") % shown % exitCode);
    return exitCode;
}

// --- getCommandOutput --------------------------------------------------------------------------

namespace {

std::list<std::string> linesOf(const std::string& text) {
    std::list<std::string> lines(1);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

}  // namespace

std::list<std::string> getCommandOutput(const std::string& command, const std::string& arguments) {
    std::string line = arguments.empty() ? command : command + " " + arguments;
    std::string shown = shownCommand(line);
    {
        LogLine debug(3);
        if (debug.reachesOutput()) debug << "Get output from command '" << shown << "'";
    }
    try {
        std::istringstream noInput;
        std::ostringstream output, errorOutput;
        POpen child(line, shown, noInput, output, errorOutput, std::string());
        DWORD exitCode = child.communicate(false);
        if (exitCode != 0)
            throw vexception(wstr("Execute " + shown + " failed[" + std::to_string(exitCode) + "]: " + output.str() +
                                  "\n" + errorOutput.str()),
                             frameOf("getCommandOutput", __LINE__));
        return linesOf(output.str());
    } catch (...) {
        vexception failure =
            caughtAsVException(frameOf(wstr("getCommandOutput: " + shown), "getCommandOutput", __LINE__));
        LogManager::instance().logException(3, failure);
        return {};
    }
}

std::string getCommandOutputLine(const std::string& command, const std::string& arguments) {
    std::list<std::string> lines = getCommandOutput(command, arguments);
    if (lines.empty()) throw error() << (messageFormat("err_empty_output") % shownCommand(command));
    return lines.front();
}

// --- launchCommand -----------------------------------------------------------------------------

namespace {

// Input writers of launched commands still feeding. The program's end waits a little for them,
// so that a command launched just before the end (the error-report sender) gets all its input.
struct PendingWriters {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void remove() {
        {
            std::lock_guard lock(mutex);
            --count;
        }
        done.notify_all();
    }
    void waitAtExit() {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(10), [&] { return count == 0; });
    }
};

PendingWriters& pendingWriters() {
    static auto* writers = new PendingWriters;  // used by writer threads that may outlive statics
    return *writers;
}

struct WaitForWritersAtExit {
    ~WaitForWritersAtExit() { pendingWriters().waitAtExit(); }
} waitForWritersAtExit;

struct LaunchInputJob {
    KernelHandle pipe;
    KernelHandle process;  // waited for before a failure to write is raised
    std::string input;
    std::promise<void> delivered;
};

// The runner's error for input the command did not take. Its size only: the input is an error
// report, which may hold secrets.
error inputNotWritten(std::size_t size, DWORD code) {
    try {
        try {
            throwOsError(L"Unable to write process's input stream (" + std::to_wstring(size) + L" bytes)", code,
                         frameOf("launchCommand", __LINE__));
        } catch (...) {
            throwAsRunnerError(L"launch command", "launchCommand", __LINE__);
        }
    } catch (const error& failure) {
        return failure;
    }
}

DWORD WINAPI feedLaunchedCommand(LPVOID parameter) {
    std::unique_ptr<LaunchInputJob> job(static_cast<LaunchInputJob*>(parameter));
    DWORD written = 0;
    const bool fed =
        WriteFile(job->pipe.get(), job->input.data(), static_cast<DWORD>(job->input.size()), &written, nullptr);
    const DWORD code = fed ? ERROR_SUCCESS : GetLastError();
    job->pipe.close();  // before the program's end may stop waiting: the command sees the end of its input
    if (fed) {
        job->delivered.set_value();
    } else {
        // Raised for a command that is over, so whoever hears of it may look at what it left.
        WaitForSingleObject(job->process.get(), INFINITE);
        const error failure = inputNotWritten(job->input.size(), code);
        LogLine(1) << failure.text();  // also for a caller that does not wait for the delivery
        job->delivered.set_exception(std::make_exception_ptr(failure));
    }
    pendingWriters().remove();
    return 0;
}

std::future<void> feedInBackground(KernelHandle pipe, KernelHandle process, const std::string& input) {
    auto job = std::make_unique<LaunchInputJob>();
    job->pipe = std::move(pipe);
    job->process = std::move(process);
    job->input = input;
    std::future<void> delivery = job->delivered.get_future();
    pendingWriters().add();
    const KernelHandle thread(CreateThread(nullptr, 0, feedLaunchedCommand, job.get(), 0, nullptr));
    if (!thread) {
        const DWORD code = GetLastError();
        pendingWriters().remove();
        throwOsError(L"Create input write thread", code, frameOf("launchCommand", __LINE__));
    }
    job.release();  // the thread owns it now
    return delivery;
}

std::future<void> alreadyDelivered() {
    std::promise<void> nothingToFeed;
    nothingToFeed.set_value();
    return nothingToFeed.get_future();
}

// Starts `program` with `line` on its own; `shown` names it in a failure.
std::future<void> startLaunched(const std::wstring& program, std::wstring line, const std::wstring& shown,
                                const std::optional<std::string>& input) {
    KernelHandle readEnd;
    KernelHandle writeEnd;
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(readEnd.receive(), writeEnd.receive(), &inheritable, 0))
        throwOsError(L"CreatePipe", GetLastError(), frameOf("launchCommand", __LINE__));
    if (!SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, 0))
        throwOsError(L"SetHandleInformation", GetLastError(), frameOf("launchCommand", __LINE__));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    BOOL inheritHandles = FALSE;
    DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_CONSOLE;
    if (input) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = readEnd.get();
        inheritHandles = TRUE;
        flags = CREATE_NO_WINDOW;
    } else {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION information{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inheritHandles, flags, nullptr, nullptr,
                        &startup, &information))
        throwOsError(L"execute " + shown, GetLastError(), frameOf("launchCommand", __LINE__));
    KernelHandle(information.hThread).close();
    KernelHandle process(information.hProcess);
    readEnd.close();
    if (!input) return alreadyDelivered();
    return feedInBackground(std::move(writeEnd), std::move(process), *input);
}

}  // namespace

std::future<void> launchCommand(const std::string& command, const std::optional<std::string>& input) {
    try {
        return startLaunched(interpreter(), interpreterLine(command), interpreterLine(shownCommand(command)), input);
    } catch (...) {
        throwAsRunnerError(L"launch command", "launchCommand", __LINE__);
    }
}

std::future<void> launchProgram(const std::vector<std::string>& arguments, const std::optional<std::string>& input) {
    try {
        if (arguments.empty())
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "launchProgram without a program";
        std::wstring line = programLine(arguments);
        return startLaunched(wstr(arguments.front()), line, wstr(shownCommand(cstr(line))), input);
    } catch (const error&) {
        throw;
    } catch (...) {
        throwAsRunnerError(L"launch program", "launchProgram", __LINE__);
    }
}

// --- runProgramAndWait -------------------------------------------------------------------------

namespace {

// This process's environment with `added` set on top, as a block for CreateProcessW.
std::wstring environmentBlockWith(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::wstring> entries;
    if (LPWSTR block = GetEnvironmentStringsW()) {
        for (LPWSTR entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) entries.emplace_back(entry);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : added) {
        // Windows names are case-insensitive; a leading "=" belongs to the name (the drive entries).
        const std::string lowerName = toLower(name);
        std::erase_if(entries, [&lowerName](const std::wstring& entry) {
            std::size_t equals = entry.find(L'=', 1);
            return equals != std::wstring::npos && toLower(cstr(entry.substr(0, equals))) == lowerName;
        });
        entries.push_back(wstr(name) + L"=" + wstr(value));
    }
    std::wstring block;
    for (const auto& entry : entries) block += entry + L'\0';
    return block + L'\0';
}

}  // namespace

DWORD runProgramAndWait(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& addedVariables) {
    if (arguments.empty()) throw ZO_INTERNAL_ERROR() << "a program run without its path";
    std::wstring line = programLine(arguments);
    try {
        std::wstring environment = environmentBlockWith(addedVariables);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION information{};
        if (!CreateProcessW(wstr(arguments.front()).c_str(), line.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &information))
            throwOsError(L"execute " + wstr(shownCommand(cstr(line))), GetLastError(),
                         frameOf("runProgramAndWait", __LINE__));
        KernelHandle(information.hThread).close();
        KernelHandle process(information.hProcess);
        if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED)
            throwOsError(L"Wait for process execution end", GetLastError(), frameOf("runProgramAndWait", __LINE__));
        DWORD exitCode = 1;
        if (!GetExitCodeProcess(process.get(), &exitCode))
            throwOsError(L"GetExitCodeProcess", GetLastError(), frameOf("runProgramAndWait", __LINE__));
        return exitCode;
    } catch (...) {
        throwAsRunnerError(L"run program", "runProgramAndWait", __LINE__);
    }
}

// --- launchWatchedProgram ----------------------------------------------------------------------

WatchedProgram::WatchedProgram(WatchedProgram&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      output_(std::exchange(other.output_, nullptr)),
      errorOutput_(std::exchange(other.errorOutput_, nullptr)) {}

WatchedProgram::~WatchedProgram() {
    for (HANDLE handle : {errorOutput_, output_, process_})
        if (handle) CloseHandle(handle);
}

std::optional<DWORD> WatchedProgram::waitForEnd(DWORD milliseconds) {
    if (WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 1;
    GetExitCodeProcess(process_, &code);
    return code;
}

bool WatchedProgram::hasOutput() {
    DWORD available = 0;
    return PeekNamedPipe(output_, nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

std::optional<DWORD> WatchedProgram::waitForOutputOrEnd(DWORD milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    constexpr DWORD kLook = 20;
    while (true) {
        if (const std::optional<DWORD> code = waitForEnd(0)) return code;
        if (hasOutput() || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        if (const std::optional<DWORD> code = waitForEnd(kLook)) return code;
    }
}

std::string WatchedProgram::errorOutput() {
    if (!waitForEnd(0)) return std::string();
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (text.size() < 65536 && ReadFile(errorOutput_, chunk, sizeof chunk, &got, nullptr) && got > 0)
        text.append(chunk, got);
    return text;
}

namespace {

// A pipe whose write end a started program inherits; the read end stays with this process.
void makeWatchPipe(KernelHandle& readEnd, KernelHandle& writeEnd) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(readEnd.receive(), writeEnd.receive(), &inheritable, 0))
        throwOsError(L"CreatePipe", GetLastError(), frameOf("launchProgram", __LINE__));
    if (!SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0))
        throwOsError(L"SetHandleInformation", GetLastError(), frameOf("launchProgram", __LINE__));
}

}  // namespace

WatchedProgram launchWatchedProgram(const std::vector<std::string>& arguments) {
    try {
        if (arguments.empty())
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << "launchProgram without a program";
        KernelHandle outputRead;
        KernelHandle outputWrite;
        KernelHandle errorRead;
        KernelHandle errorWrite;
        makeWatchPipe(outputRead, outputWrite);
        makeWatchPipe(errorRead, errorWrite);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;  // standard input: none
        startup.hStdOutput = outputWrite.get();
        startup.hStdError = errorWrite.get();
        std::wstring line = programLine(arguments);
        const std::wstring program = wstr(arguments.front());
        PROCESS_INFORMATION information{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_NEW_CONSOLE,
                            nullptr, nullptr, &startup, &information))
            throwOsError(L"execute " + wstr(shownCommand(cstr(line))), GetLastError(), frameOf("launchProgram", __LINE__));
        KernelHandle(information.hThread).close();
        // The program holds the only writers: their end is the pipes' end.
        outputWrite.close();
        errorWrite.close();
        return WatchedProgram(information.hProcess, outputRead.release(), errorRead.release());
    } catch (const error&) {
        throw;
    } catch (...) {
        throwAsRunnerError(L"launch program", "launchWatchedProgram", __LINE__);
    }
}
