// cmd.exe of the emulated machine: "cmd.exe /c command" runs the command with the host shell,
// after the interpreter's own reading of its command line (see platform/kernel/process_interpreter.h);
// a plain call of one program it runs in its own place.
#include <cstdio>

#include "platform/kernel/process_interpreter.h"
#include "platform/machine/start_variables.h"

int main(int argc, char** argv) {
    auto command = machine::interpreterCommand(
        machine::commandLineOfArguments(argc, argv, machine::startVariable("ZOLVANE_COMMAND_LINE")));
    if (!command) {
        std::fputs("usage: cmd.exe [/d] [/s] [/q] /c command\n", stderr);
        return 1;
    }
    machine::CommandAnswer answer;
    try {
        answer = machine::answerCommand(*command);
    } catch (const machine::UnmappablePath& failure) {
        // As Windows's interpreter refuses such a name: the command does not run at all.
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    // "exit N" needs no shell, as on Windows, where the interpreter ends with it itself; nor does
    // a batch file that does nothing else.
    if (answer.status) return *answer.status;
    // Nor does a plain call of a program, which the interpreter starts itself, as Windows's does.
    if (answer.programCall) machine::runProgramInPlace(*answer.programCall);
    // Nor does the shell's own echo, or a test the plain call above did not start.
    if (const auto builtin = machine::shellBuiltin(answer.script))
        if (const auto status = machine::runShellBuiltin(*builtin, {}, machine::kStandardOutput)) return *status;
    return machine::runShellCommand(answer.script);
}
