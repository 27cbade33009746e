// The input the command-interpreter fuzz target feeds to the splitting of command lines: a line
// as cmd.exe and every program of the machine receive it. The same function replays the
// committed corpus in the normal test build; it needs a machine root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/kernel/process_interpreter.h"
#include "platform/machine/wide_text.h"
#include "system/command_line_masking.h"

namespace fuzz {

inline std::vector<std::wstring> splitByWindowsRules(const std::wstring& line) {
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    if (split == nullptr || count < 1) std::abort();
    std::vector<std::wstring> arguments(split, split + count);
    LocalFree(split);
    return arguments;
}

// Splits the input (UTF-8) by the Windows rules and reads it as cmd.exe does. Aborts when the
// quoting of a command line gives back other arguments than it was given.
inline void runCommandInterpreterInput(const std::uint8_t* data, std::size_t size) {
    const std::string narrow(reinterpret_cast<const char*>(data), size);
    const std::wstring line = platform::fromUtf8(narrow);
    std::vector<std::wstring> arguments = splitByWindowsRules(line);

    std::wstring quoted = L"program.exe";
    for (std::size_t i = 1; i < arguments.size(); ++i) quoted += L" " + quoteCommandArgument(arguments[i]);
    arguments[0] = L"program.exe";
    if (splitByWindowsRules(quoted) != arguments) std::abort();

    if (auto command = machine::interpreterCommand(line)) {
        try {
            const std::string script = machine::shellCommand(*command);
            machine::programCallWords(*command, script);
            machine::shellBuiltin(script);  // read only: running one would write files
        } catch (const machine::UnmappablePath&) {
            // a path no Windows name can be: the interpreter refuses the command
        }
    }

    std::vector<std::string> words;
    for (const std::wstring& argument : arguments) words.push_back(platform::toUtf8(argument));
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    // As a parent of this machine would hand the line on, and as a host shell starts the program.
    machine::commandLineOfArguments(static_cast<int>(argv.size()), argv.data(), narrow);
    machine::commandLineOfArguments(static_cast<int>(argv.size()), argv.data(), std::nullopt);
    maskPasswordsInCommandLine(line);
}

}  // namespace fuzz
