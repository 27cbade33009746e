// zolvane-machine root: the root of the machine the tool works on, one line.
#include <filesystem>
#include <iostream>

#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

int runRoot(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root"});
    if (!parsed.positional.empty()) throw UsageError("unexpected argument '" + parsed.positional[0] + "'");
    std::cout << std::filesystem::absolute(machineOption(parsed)).string() << "\n";
    return kSuccess;
}

const CommandRegistration registration({
    "root",
    "root [--root DIR]",
    "print the root of the machine in use (ZOLVANE_MACHINE_ROOT, else the default machine)",
    runRoot,
});

}  // namespace

}  // namespace zmachine
