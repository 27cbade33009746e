/*
 * Runs outside programs as package actions and turns their exit codes into action results. Both
 * Perform methods expand the command line, hand it to runProgram, which waits for the child and
 * gathers its output, log the finished run, and let resultOf tell success and reboot from failure.
 * The expanded arguments travel in two forms: `line` is what the program receives, while `shown`,
 * once masked, is what the log lines carry. The loadOwn methods keep the attributes unexpanded, so
 * expansion happens at each Perform.
 */
#include "installer/engine/program_actions.h"

#include <boost/format.hpp>

#include <optional>
#include <sstream>
#include <vector>

#include "packages/package.h"
#include "installer/error_report/error_report.h"
#include "system/command_line_masking.h"
#include "system/log.h"
#include "system/os_architecture.h"
#include "system/process_runner.h"
#include "system/stopwatch.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/wow64_fs_redirection_guard.h"

namespace {

constexpr DWORD kRebootInitiated = 1641;
constexpr DWORD kRebootRequired = 3010;

struct ProgramRun {
    DWORD exitCode = 0;
    // The standard output, then a line break, "STDERR:" and the standard error when there is any.
    std::string output;
};

// Runs `program` with the arguments of the expanded command line, directly: no interpreter reads
// them again.
ProgramRun runProgram(const std::string& program, const ExpandedCommandLine& arguments, const std::string& directory) {
    std::vector<std::string> argv{program};
    // A placeholder stands where a command line carries the program's name, and the loop from 1
    // drops it again. The real path is never split, so spaces in it do no harm: the line `/a "b
    // c"` gives an argv of the program, `/a` and `b c`.
    const std::vector<std::wstring> split = splitCommandLine(L"program " + wstr(arguments.line));
    for (size_t i = 1; i < split.size(); ++i) argv.push_back(cstr(split[i]));
    std::istringstream noInput;
    std::ostringstream output, errors;
    // The argv holds the real values; the text beside it is built from `shown`, so that no
    // password is spelled out there.
    POpen child(argv, "\"" + program + "\" " + maskCommandLine(arguments.shown), noInput, output, errors, directory);
    ProgramRun run;
    run.exitCode = child.communicate(false);
    run.output = output.str();
    if (!errors.str().empty()) run.output += "\nSTDERR:" + errors.str();
    return run;
}

// 0 for success and for the reboot codes (with the reboot line); otherwise the failure line
// `failure` gives, reported at level 0, and the code.
template <class FailureText>
std::int32_t resultOf(DWORD exitCode, const std::string& packageName, FailureText failure) {
    if (exitCode == 0) return 0;
    if (exitCode == kRebootInitiated || exitCode == kRebootRequired) {
        LogLine(1) << "Installation of package " << packageName << " requests a reboot.";
        return 0;
    }
    // Exit codes are unsigned, the action's result is signed: 0xC0000005 is returned as
    // -1073741819. The callable gets both forms, so that its text can give the hexadecimal code as
    // well.
    const auto code = static_cast<std::int32_t>(exitCode);
    ReportLog(0) << failure(code, static_cast<std::uint32_t>(exitCode)) << std::endl;
    return code;
}

}  // namespace

// ---- execute --------------------------------------------------------------------------------------

void Action_Execute::loadOwn(const tinybind::Element& element) {
    program_ = element.requiredAttribute("program");
    commandLine_ = element.requiredAttribute("command-line");
    workingDir_ = element.attribute("working-dir");
    context_ = element.attribute("context");
    arch_ = element.attribute("arch");
}

bool Action_Execute::skippedOnThisSystem() const {
    const bool windows64 = (getOSArchitecture() & kOsArchitectureWow64) != 0;
    return windows64 ? arch_ == "x86" : arch_ == "x64";
}

std::int32_t Action_Execute::Perform() {
    // Expanded ahead of the skip test because the skip line also shows the masked arguments; an
    // expansion that raises therefore does so even where the action would be skipped.
    const ExpandedCommandLine arguments = evaluateCommandLine(commandLine_, CommandSyntax::programArguments);
    const std::string program = evaluateString(program_);
    const std::string directory = evaluateString(workingDir_);
    const std::string shownArguments = maskCommandLine(arguments.shown);
    const std::string description = "program='" + program_ + "', command-line='" + shownArguments + "', working-dir='" +
                                    directory + "', context='" + context_ + "', arch='" + arch_ + "'";
    const std::string packageName = getPackage().getName();
    if (skippedOnThisSystem()) {
        LogLine(2) << "Skip package action: Execute, package: " << packageName << ", desc: " << description;
        return 0;
    }
    Stopwatch stopwatch;
    stopwatch.start();
    ProgramRun run;
    {
        // A 64-bit program must see the real System32, not the 32-bit one redirected in its place.
        std::optional<Wow64FsRedirectionGuard> redirectionOff;
        // The guard lives only in this inner block: it covers the whole life of the child, which
        // runProgram waits for, and redirection is back before anything is logged.
        if (context_ == "x64") redirectionOff.emplace();
        run = runProgram(program, arguments, directory);
    }
    // Logged before the exit code is judged, so a failed run leaves this line too, besides the one
    // from resultOf.
    logFinished("Execute", stopwatch.elapsed(), description + ", output='" + run.output + "'");
    // Called by resultOf only for a real failure. The placeholders and the values fed to
    // boost::format must stay equal in number and order, as a mismatch in number raises.
    return resultOf(run.exitCode, packageName, [&](std::int32_t code, std::uint32_t hex) {
        return boost::format("%s %s failed with error %d(0x%08x). Output: %s") % program % shownArguments % code % hex %
               run.output;
    });
}

// ---- install-exe-package ---------------------------------------------------------------------------

void Action_InstallExe::loadOwn(const tinybind::Element& element) { commandLine_ = element.attribute("command-line"); }

std::int32_t Action_InstallExe::Perform() {
    const ExpandedCommandLine arguments = evaluateCommandLine(commandLine_, CommandSyntax::programArguments);
    Stopwatch stopwatch;
    stopwatch.start();
    const std::string file = getPackage().getFileName();
    const ProgramRun run = runProgram(file, arguments, std::string());
    const std::string shownArguments = maskCommandLine(arguments.shown);
    logFinished("InstallExe", stopwatch.elapsed(),
                "file='" + file + "', command-line='" + shownArguments + "', output='" + run.output + "'");
    return resultOf(run.exitCode, getPackage().getName(), [&](std::int32_t code, std::uint32_t hex) {
        return boost::format("Unable to install exe package '%s' with error %d(0x%08x). Output: %s") % file % code %
               hex % run.output;
    });
}
