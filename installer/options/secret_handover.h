// Secrets of the command line handed to another run of this program (the web interface the
// service mode starts; later the self-upgrade and the console's restart) without showing them to
// every local user in the process list: the new run is started with the masked arguments, and
// the real words travel in an inherited environment variable that it reads once and removes.
#pragma once

#include <string>
#include <vector>

#include "system/process_runner.h"

// The inherited variable that carries the handed-over words.
inline constexpr const char* kHandedOverArgumentsVariable = "ZOLVANE_HANDED_OVER_ARGUMENTS";

// What another run is started with for `arguments`: the arguments as maskPasswordArguments shows
// them, and the value of the hand-over variable that gives the new run the real words (empty when
// no word had to be masked).
struct SecretHandover {
    std::vector<std::string> arguments;
    std::string variableValue;
};
SecretHandover handOverSecrets(const std::vector<std::string>& arguments);

// Starts this program again, by its full path, with the saved arguments (saveCommandLine) and
// `addedArguments`, its secrets handed over; the variable is set only while the program starts.
// The caller may watch whether it ends soon. Raises what launchWatchedProgram raises.
WatchedProgram launchOwnProgram(const std::vector<std::string>& addedArguments);

// The arguments this run was given: `arguments` with the handed-over words put back when the
// hand-over variable describes exactly these arguments, else unchanged (logged at level 2). Removes
// the variable either way, so that no program this run starts inherits it.
std::vector<std::string> takeHandedOverArguments(const std::vector<std::string>& arguments);
