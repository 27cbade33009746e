// The subcommands of zolvane-machine. Each lives in its own command_*.cpp and registers itself
// with a static CommandRegistration, so adding one needs no change to the dispatcher.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zmachine {

// Exit codes of the tool.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsage = 2;

// A wrong command line: the dispatcher prints the message and the command's usage, exit 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a subcommand with the arguments after its name; returns the exit code. Other exceptions
// than UsageError are failures (message on stderr, exit 1).
using CommandFunction = int (*)(const std::vector<std::string>& arguments);

struct Command {
    std::string name;
    std::string usage;    // the synopsis after "zolvane-machine "
    std::string summary;  // one line for the command list
    CommandFunction run;
};

// The registered commands by name.
std::map<std::string, Command>& commands();

struct CommandRegistration {
    explicit CommandRegistration(Command command);
};

// The parsed command line of a subcommand: "--name value" or "--name=value" options (each at
// most once, only the names in `valued`, plus flags in `flags`), and the remaining positional
// arguments; "--" ends the options. Raises UsageError for anything else.
struct ParsedArguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;

    bool has(const std::string& name) const { return options.count(name) > 0; }
    std::string get(const std::string& name, const std::string& fallback = "") const;
};

ParsedArguments parseArguments(const std::vector<std::string>& arguments, const std::vector<std::string>& valued,
                               const std::vector<std::string>& flags = {});

// The machine root a command works on: --root when given (it then becomes ZOLVANE_MACHINE_ROOT
// for this process), else ZOLVANE_MACHINE_ROOT, else the user's default machine
// (machine::openProgramMachine: made on first use), named in one line on standard error.
// Raises UsageError when there is none of them (no HOME for a default machine).
std::string machineRootOption(const ParsedArguments& parsed);

// machineRootOption, checked to hold a usable machine: for every command that works on one.
// Raises machine::MachineError naming the root, or the line of machine.conf, at fault.
std::string machineOption(const ParsedArguments& parsed);

}  // namespace zmachine
