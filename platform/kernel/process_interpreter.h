// The command interpreter of the machine: where our cmd.exe program is, and what it does with
// its command line ("cmd.exe /c ..." runs the command with the host shell).
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace machine {

// The host path of our cmd.exe: machine.conf's "command_interpreter", else "cmd.exe" beside the
// running program, else the host path in ZOLVANE_COMMAND_INTERPRETER; the first that is a file.
// Empty when none is.
std::filesystem::path interpreterHostPath();

// True for the machine's own interpreter path C:\Windows\System32\cmd.exe (any case, either
// separator).
bool isSystemInterpreterPath(const std::wstring& windowsPath);

// The command of an interpreter command line, or nothing when it has no "/c" (or "/k") switch.
// The line starts with the program name (possibly empty); switches before "/c" are skipped; the
// rest of the line after "/c" and its blanks is the command, and when that starts with a double
// quote the first and the last double quote of it are dropped.
std::optional<std::wstring> interpreterCommand(const std::wstring& commandLine);

// A drive path in a command that no Windows name can be: one holding ':', '<', '>', '|', '"'
// or a control character past its drive. The text is the path as the command wrote it.
struct UnmappablePath : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The command for the host shell (UTF-8): a leading program that is a drive path ("C:\...",
// quoted or not) becomes its host path in single quotes, and so does every drive path that
// starts an argument or follows a redirection (withMachinePaths); the rest is kept as written.
// A batch file runs by its lines, mapped alike. Raises UnmappablePath.
std::string shellCommand(const std::wstring& command);

// `text` for the host shell (UTF-8) with each drive path that starts a word (after a blank, one
// of "<>|&(=,;" or the start) or a double-quoted string replaced by its host path in single
// quotes; wildcards stay outside the quotes for the shell to expand. Raises UnmappablePath.
std::string withMachinePaths(const std::wstring& text);

// This program's command line: `inherited` (the parent's ZOLVANE_COMMAND_LINE) when its
// arguments (by the Windows rules) are those given, else the arguments joined by blanks, each
// holding a blank put in double quotes (so "cmd.exe /c 'echo \"a b\"'" from a host shell runs
// echo "a b").
std::wstring commandLineOfArguments(int argc, char** argv, const std::optional<std::string>& inherited);

// What the interpreter does with a command: ends with an exit status itself, starts the one
// program the command calls in its own place, or hands the host shell a script.
struct CommandAnswer {
    std::optional<int> status;  // set when no shell is needed
    std::string script;         // the shell's script otherwise (shellCommand)
    // Set where the script only calls one program (programCallWords): the program and its
    // arguments, started in the interpreter's place; the script runs where that cannot be done.
    std::optional<std::vector<std::string>> programCall;
};

// The interpreter's answer to `command`. "exit [/b] N", or a batch file that does nothing but
// that (comments, empty lines and "echo off" aside), needs no shell: N is written to the exit code
// file the parent named (ZOLVANE_EXIT_CODE_FILE) where the exit status cannot tell it (above 255)
// or an earlier step left one, and the status is N's low byte. Raises UnmappablePath as
// shellCommand does.
CommandAnswer answerCommand(const std::wstring& command);

// The words of `script`, the shell command of the interpreter's `command`, when the command is a
// plain call of one program: the program (a host path, or a bare name the host shell looks up in
// PATH) as the shell names it to the program, then the arguments as the shell hands them on.
// Nothing where the interpreter or the shell would read more into it (variables, escapes,
// redirections, several commands, wildcards, a command of the interpreter's or the shell's own),
// which the shell runs.
std::optional<std::vector<std::string>> programCallWords(const std::wstring& command, const std::string& script);

// Where the shell looks for `program` with the search list `path` (PATH's value): the program
// itself when it is a host path, else its name in each directory of the list in turn, a
// directory named again left out. Nothing where the shell's reading of PATH is its own (none
// given, a relative directory, one with "%" options).
std::vector<std::string> programPlaces(const std::string& program, const char* path);

// Replaces this process with the program of `words` (programCallWords), a bare name found in
// PATH as the host shell finds it, with the environment the shell would hand on from this
// process's place (environmentThroughShell). Returns only when it cannot, for the shell to run
// the command and tell why.
void runProgramInPlace(const std::vector<std::string>& words);

// `entries` ("NAME=value") as the host shell hands them on to a program it runs in `directory`:
// only names it can hold, "IFS", "OPTIND" and "PPID" (the shell's parent `shellParent`) as it sets
// them when they are there, and "PWD" naming `directory` (the value given when it names that
// directory, else its real path). Nothing when the shell would refuse them (an "OPTIND" not a
// number).
std::optional<std::vector<std::string>> environmentThroughShell(const std::vector<std::string>& entries,
                                                                const std::filesystem::path& directory,
                                                                long shellParent);

// What our interpreter does with its command line `commandLine` when it starts with this
// process's machine, environment and current directory: the code it ends with itself ("exit N",
// a batch file that only exits; see answerCommand) or the host shell script it runs. Nothing for
// a line without "/c" and for a command it refuses (UnmappablePath), which it answers with a
// message.
std::optional<std::variant<unsigned long, std::string>> interpreterOutcome(const std::wstring& commandLine);

// The words of `script` when it is one plain command the host shell would only split into words
// and run: words of letters, digits and "_@%+=:,./-", single-quoted text, or double-quoted text
// without a control character, dollar sign, backquote or backslash, separated by blanks. Nothing
// for anything else (variables, wildcards, redirections, several commands, escapes), which only
// the shell can run. The first word may still be an assignment or one of the shell's own
// commands: the caller judges the program.
std::optional<std::vector<std::string>> plainCommandWords(const std::string& script);

// The host shell's own commands our interpreter's commands often are, which the shell would run
// without starting a program: "echo" of words without escapes (its first not "-n") to standard
// output or, after one ">" or ">>" at the command's end, to a file; "test" of one path's presence
// ("-e"), being a file ("-f") or a directory ("-d"), possibly negated with "!".
struct ShellBuiltin {
    enum class Kind { echo, test } kind;
    std::string text;           // echo: the line written, with its line end
    std::string file;           // echo: the file it goes to (empty: standard output); test: the path
    bool append = false;        // echo: ">>"
    char test = 0;              // test: 'e', 'f' or 'd'
    bool negated = false;       // test: "!"
};

// The builtin `script` is, when it is one of ShellBuiltin's exactly (words as plainCommandWords
// reads them); nothing for any other script, which the shell runs.
std::optional<ShellBuiltin> shellBuiltin(const std::string& script);

// Does `builtin` as the shell would in `directory` (empty: the current one), echo's text going to
// the descriptor `output` (-1: to the null device), and answers the shell's exit status. Nothing,
// with nothing done, where only the shell can tell what follows: a file it cannot open or write,
// output that cannot take the text at once.
constexpr int kStandardOutput = 1;  // this process's standard output, as a descriptor
std::optional<int> runShellBuiltin(const ShellBuiltin& builtin, const std::filesystem::path& directory, int output);

// Replaces this process with "/bin/sh -c command". Returns only when that fails, with the exit
// code to end with (127 as the shells give for a program that cannot be run).
int runShellCommand(const std::string& command);

}  // namespace machine
