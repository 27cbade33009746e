/*
 * Turns the `action` elements of a build description into owned command objects and runs them one
 * at a time through the command interpreter. Reading fills in defaults and checks the order
 * number; running first tests the architecture, then expands the macros, starts the child process
 * and reduces the outcome to true or false. Log lines about a command pass it through the masking
 * function first, so new logging here has to do the same.
 */
#include "installer/catalog/bootstrapper_action.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>

#include "packages/macro_expansion.h"
#include "installer/catalog/xml_children.h"
#include "system/command_line_expansion.h"
#include "system/command_line_masking.h"
#include "system/error.h"
#include "system/log.h"
#include "system/os_architecture.h"
#include "system/process_runner.h"
#include "system/stopwatch.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/vexception.h"

namespace Bootstrapper {

namespace {

std::int32_t sequenceOrderOf(const std::string& text) {
    const long value = toInt(text);
    // The parsed value is a `long`, which can be wider than 32 bits on some platforms; the check
    // keeps the cast below from changing it.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw error() << translate("err_non_digit");
    return static_cast<std::int32_t>(value);
}

std::string textOr(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

}  // namespace

// The pointers are borrowed: they hold only as long as `owners` keeps its actions.
ActionList listOf(const ActionOwners& owners) {
    ActionList list;
    for (const auto& action : owners) list.push_back(action.get());
    return list;
}

void readActions(ActionOwners& out, const tinybind::Element& bootstrapper, const std::string& parentName) {
    xml_children::forEach(bootstrapper, "action", [&](const tinybind::Element& element) {
        auto action = std::make_unique<Action_ExecCmd>();
        action->sequence = element.requiredAttribute("sequence");
        action->stage = textOr(element.attribute("stage"), kStageExecute);
        action->sequenceOrder = sequenceOrderOf(element.attribute("sequence-order"));
        action->operation = textOr(element.attribute("operation"), kOperationInstall);
        // Only the exact text "false" clears the flag, so "False" or "0" still leaves the action
        // critical.
        action->critical = element.attribute("critical") != "false";
        action->execCmd = element.requiredAttribute("exec-cmd");
        action->arch = element.attribute("arch");
        action->parentName = parentName;
        LogLine(3) << " add action sequence: " << action->sequence << ", sequence_order:" << action->sequenceOrder
                   << ", operation:" << action->operation << ", stage:" << action->stage
                   << ", exec_cmd:" << maskCommandLine(action->execCmd);
        // Actions are appended one by one, so when a later element raises, those read before it
        // stay in `out`.
        out.push_back(std::move(action));
    });
}

bool Action_ExecCmd::skippedOnThisSystem() const {
    const bool windows64 = (getOSArchitecture() & kOsArchitectureWow64) != 0;
    // An empty or other `arch` matches neither text, so such an action runs on both kinds of
    // system.
    return windows64 ? arch == "x86" : arch == "x64";
}

std::string Action_ExecCmd::description() const {
    std::ostringstream text;
    text << "parent_name='" << parentName << "', sequence='" << sequence << "', stage='" << stage
         << "', sequence_order='" << sequenceOrder << "', operation='" << operation << "', exec_cmd='"
         << maskCommandLine(execCmd) << "', m_arch='" << arch << "'";
    return text.str();
}

bool Action_ExecCmd::execute(const MacroExpander& macros) {
    const std::string described = description();
    if (skippedOnThisSystem()) {
        LogLine(2) << "Skip bootstrapper action: " << described;
        return false;
    }
    LogLine(3) << " Execute bootstrapper action: " << maskCommandLine(execCmd);
    Stopwatch stopwatch;
    stopwatch.start();
    std::ostringstream output;
    // Stays empty unless the child ran to its end, which keeps "never started" apart from exit
    // code 0.
    std::optional<DWORD> exitCode;
    try {
        const ExpandedCommandLine command = expandMacroCommandLine(execCmd, macros, CommandSyntax::interpreter);
        std::istringstream noInput;
        std::ostringstream errors;  // echoed to the console; the log keeps the standard output
        // The child runs `command.line`; the masked `command.shown` is handed over beside it as
        // the text fit for display.
        POpen child(command.line, maskCommandLine(command.shown), noInput, output, errors, std::string());
        exitCode = child.communicate(true);
    } catch (const error& failure) {
        LogLine(1) << "Bootstrapper action could not be run: " << described << ": " << failure.text();
    } catch (const vexception& failure) {
        LogLine(1) << "Bootstrapper action could not be run: " << described << ": " << failure.narrowText();
    }
    LogLine(2) << "Bootstrapper has finished action (exec time: " << stopwatch.elapsed() << " sec.): " << described
               << ", output: " << output.str();
    // An empty optional never equals a number, so a command that raised above counts as failed,
    // just like a nonzero exit code.
    return exitCode == 0u;
}

std::unique_ptr<Action> Action_ExecCmd::clone() const { return std::make_unique<Action_ExecCmd>(*this); }

void Action_ExecCmd::substitute(const std::string& from, const std::string& to) {
    // An empty `from` is found at every position without moving `position` forward, so the loop
    // below would never end.
    if (from.empty()) return;
    std::string result;
    size_t position = 0;
    // The search resumes behind the match in the old text, so replacing "x" by "xx" in "x x" gives
    // "xx xx" and stops.
    for (size_t found; (found = execCmd.find(from, position)) != std::string::npos; position = found + from.size())
        result += execCmd.substr(position, found - position) + to;
    execCmd = result + execCmd.substr(position);
}

}  // namespace Bootstrapper
