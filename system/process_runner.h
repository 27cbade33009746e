// Running external programs: every command goes through the command interpreter (COMSPEC,
// "cmd.exe" when it is not set) as " /c \"command\"", with the environment of this process.
// Texts are UTF-8. Command texts that reach a message or the log have their passwords masked.
#pragma once

#include <future>
#include <iosfwd>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/win_types.h"

// A running command whose standard input, output and error are pipes of this process.
// Made, communicated with once and destroyed on one thread.
class POpen {
public:
    // Starts `command` in `directory` (empty: the default command directory, below). The three streams
    // are the caller's and must outlive this object. Raises `error` (kErrorSystem, kAgainNoAdvice, kStateStable,
    // kSupportMaybe) when the command cannot be started (no interpreter, a bad working directory).
    POpen(const std::string& command, std::istream& input, std::ostream& output, std::ostream& error,
          const std::string& directory);
    POpen(const std::string& command, std::istream& input, std::ostream& output, std::ostream& error);
    // The same, with messages naming `shownCommand` (an unexpanded form of the command) instead.
    POpen(const std::string& command, const std::string& shownCommand, std::istream& input, std::ostream& output,
          std::ostream& error, const std::string& directory);
    // Runs the program `arguments[0]` directly with exactly these arguments: no command
    // interpreter sees them, so no argument can change what runs. Raises as above, and the
    // internal error for an empty vector.
    POpen(const std::vector<std::string>& arguments, std::istream& input, std::ostream& output, std::ostream& error,
          const std::string& directory);
    // The same, with messages naming `shownCommand` (the command line as the log may show it).
    POpen(const std::vector<std::string>& arguments, const std::string& shownCommand, std::istream& input,
          std::ostream& output, std::ostream& error, const std::string& directory);
    // Closes what communicate() has not closed.
    ~POpen();

    POpen(const POpen&) = delete;
    POpen& operator=(const POpen&) = delete;

    // Feeds the input stream to the command and collects its output and error streams, all at
    // once, until it ends; returns its exit code (1 when it cannot be read). With `echo` the output
    // is copied to standard output, the error output and the input sent to standard error.
    // Raises `error` (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) when its threads cannot be made, the
    // wait fails or an output stream failed to take the command's output.
    DWORD communicate(bool echo);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Where a command started without a directory of its own runs (POpen with an empty directory,
// runCommand, getCommandOutput): the directory `directory` returns, asked at each start; a failure
// it raises is the command's start failure. The program installs the installer home directory.
// Null (or an empty answer): this process's current directory.
using DefaultCommandDirectory = std::string (*)();
void setDefaultCommandDirectory(DefaultCommandDirectory directory);

// Work this process may do while it waits for a command it started through POpen (runCommand
// and getCommandOutput included): called again and again while the command runs, each call a
// short piece of it, until it answers false, which drops it. The command's output waits in its
// pipe meanwhile. Null: the wait is only a wait.
using WorkWhileWaiting = bool (*)();
void setWorkWhileWaiting(WorkWhileWaiting work);

// The exit code returned by runCommand when talking to the command failed and it was not asked
// to raise: never 0, which would pass for success.
constexpr DWORD kCommandCommunicationFailed = 1;

// Runs `command` in the default command directory with no input; its output
// and error go to the given streams (dropped when absent). Returns the exit code. Starting
// failures always raise `error`; communication failures raise only with `throwOnFailure`
// (else the code is kCommandCommunicationFailed); with `throwOnFailure` a non-zero exit code
// raises "Command (<command as given>) exited with non-zero status (<code>)."
DWORD runCommand(const std::string& command, bool echo, bool throwOnFailure, std::ostream* output = nullptr,
                 std::ostream* error = nullptr);

// The lines of the standard output of `command` (+ " " + `arguments` when they are not empty),
// carriage returns dropped, split at each line feed, empty lines kept (no output gives one empty
// line). Never raises: any failure, a non-zero exit code included, is logged at level 0 and gives
// an empty list.
std::list<std::string> getCommandOutput(const std::string& command, const std::string& arguments = "");

// The first line of getCommandOutput; raises `error` "err_empty_output" naming `command` when
// there is none.
std::string getCommandOutputLine(const std::string& command, const std::string& arguments = "");

// Starts `command` in this process's current directory on its own (no console shared, nothing
// waited for) and returns at once. With `input` the command reads that text followed by the end
// of its input; a writer thread feeds it, so a command that reads late never holds this call up
// (at process end the program waits a few seconds for writers still feeding). Raises `error`
// (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) when the command cannot be started.
// The result is the delivery of the input, ready at once without input: it raises the same kind
// of `error` ("Unable to write process's input stream", naming the input's size, never its text)
// when the command did not take the whole input, once the command has ended. Nobody need wait
// for it: such a failure is logged at level 1 as well.
std::future<void> launchCommand(const std::string& command, const std::optional<std::string>& input = std::nullopt);

// Runs the program `arguments[0]` directly with exactly these arguments, sharing this process's
// standard input, output and error, in its current directory, with its environment and
// `addedVariables` (name, value) set on top for the program alone; waits without limit and
// returns the program's exit code. Raises `error` (kErrorSystem, kAgainNoAdvice, kStateStable,
// kSupportMaybe) when it cannot be started or waited for.
DWORD runProgramAndWait(const std::vector<std::string>& arguments,
                        const std::vector<std::pair<std::string, std::string>>& addedVariables = {});
// As launchCommand, but runs the program `arguments[0]` directly with exactly these arguments:
// no command interpreter sees them, so no argument can change what runs.
std::future<void> launchProgram(const std::vector<std::string>& arguments,
                                const std::optional<std::string>& input = std::nullopt);

// A program started on its own, as launchProgram starts one, but with its standard output and
// error in pipes of this process: the starter can tell whether it came up (it wrote to its
// output) or how it ended. The program is not stopped when this object goes; its later output
// then goes nowhere.
class WatchedProgram {
public:
    WatchedProgram(HANDLE process, HANDLE output, HANDLE errorOutput)
        : process_(process), output_(output), errorOutput_(errorOutput) {}
    WatchedProgram(WatchedProgram&& other) noexcept;
    ~WatchedProgram();
    WatchedProgram(const WatchedProgram&) = delete;
    WatchedProgram& operator=(const WatchedProgram&) = delete;
    WatchedProgram& operator=(WatchedProgram&&) = delete;

    // The program's exit code once it has ended within `milliseconds`; nothing while it runs.
    std::optional<DWORD> waitForEnd(DWORD milliseconds);
    // Waits, at most `milliseconds`, until the program has written to its standard output or has
    // ended: its exit code if it ended first, nothing while it runs.
    std::optional<DWORD> waitForOutputOrEnd(DWORD milliseconds);
    // What the ended program wrote to its standard error, at most 64 KiB; empty while it runs.
    std::string errorOutput();

private:
    bool hasOutput();

    HANDLE process_;
    HANDLE output_;
    HANDLE errorOutput_;
};

// Starts the program `arguments[0]` directly with these arguments and this process's environment,
// on its own, its standard output and error in pipes the result watches. Raises as launchProgram
// does.
WatchedProgram launchWatchedProgram(const std::vector<std::string>& arguments);
