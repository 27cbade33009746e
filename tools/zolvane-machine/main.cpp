// zolvane-machine: create and inspect an emulated Windows machine.
#include <iostream>
#include <string>
#include <vector>

#include "tools/zolvane-machine/commands.h"

namespace {

// The caller picks the stream: requested help goes to stdout, while usage shown because of a
// mistake goes to stderr.
void printUsage(std::ostream& out) {
    out << "usage: zolvane-machine COMMAND [ARGUMENTS]\n"
           "The machine is the one under ZOLVANE_MACHINE_ROOT (or --root DIR where a command takes it),\n"
           "else the default machine in $XDG_DATA_HOME/zolvane/machine or ~/.local/share/zolvane/machine.\n\n";
    for (const auto& [name, command] : zmachine::commands())
        out << "  " << command.usage << "\n      " << command.summary << "\n";
}

// Turns exceptions from a command into exit codes; anything not derived from std::exception still
// propagates out of main.
int runCommand(const zmachine::Command& command, const std::vector<std::string>& arguments) {
    try {
        return command.run(arguments);
    } catch (const zmachine::UsageError& e) {
        // This handler must stay ahead of the std::exception one, which would otherwise catch any
        // UsageError derived from it and drop the usage line.
        std::cerr << "zolvane-machine " << command.name << ": " << e.what() << "\n"
                  << "usage: zolvane-machine " << command.usage << "\n";
        return zmachine::kUsage;
    } catch (const std::exception& e) {
        std::cerr << "zolvane-machine " << command.name << ": " << e.what() << "\n";
        return zmachine::kFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        printUsage(std::cerr);
        return zmachine::kUsage;
    }
    // Help is recognised only as the first argument, and before the lookup, so a command
    // registered as "help" would never be reached.
    if (arguments[0] == "help" || arguments[0] == "--help" || arguments[0] == "-h") {
        printUsage(std::cout);
        return zmachine::kSuccess;
    }
    // Comparing with end() below requires both commands() calls to refer to the same container.
    auto found = zmachine::commands().find(arguments[0]);
    if (found == zmachine::commands().end()) {
        std::cerr << "zolvane-machine: unknown command '" << arguments[0] << "'\n";
        printUsage(std::cerr);
        return zmachine::kUsage;
    }
    // The command name is stripped: "foo a b" passes {"a", "b"}, and "foo" alone passes an empty
    // vector.
    return runCommand(found->second, {arguments.begin() + 1, arguments.end()});
}
