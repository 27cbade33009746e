// zolvane-machine path: the host path of a Windows path, one line.
#include <iostream>

#include "platform/machine/machine.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

int runPath(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root"});
    if (parsed.positional.size() != 1) throw UsageError("give exactly one Windows path");
    // A host path maps to itself: it needs no machine, nor makes the default one.
    if (parsed.has("root") || parsed.positional[0].rfind('/', 0) != 0) machineOption(parsed);
    std::cout << machine::hostPath(parsed.positional[0]).string() << "\n";
    return kSuccess;
}

const CommandRegistration registration({
    "path",
    "path [--root DIR] WINDOWS_PATH",
    "print the host path of a Windows path (a path starting with / is a host path)",
    runPath,
});

}  // namespace

}  // namespace zmachine
