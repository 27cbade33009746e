// Starts a program on a new pseudo-terminal of 80 columns and 24 rows, as a console shows it.
// Header-only: the benchmarks use it too, without GoogleTest.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

using PtyVariables = std::vector<std::pair<std::string, std::string>>;

// Runs `words` (the program's path first) with this process's environment and `variables` set on
// top. Answers the child's id and sets `master` to the terminal's other side; -1 when forkpty
// failed (errno tells why).
inline pid_t startOnPseudoTerminal(const std::vector<std::string>& words, const PtyVariables& variables,
                                   int& master) {
    // Everything the child needs is made before the fork: only exec follows it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& variable : variables) replaced = replaced || text.rfind(variable.first + "=", 0) == 0;
        if (!replaced) environment.push_back(text);
    }
    for (const auto& variable : variables) environment.push_back(variable.first + "=" + variable.second);
    std::vector<std::string> arguments = words;
    const auto pointersTo = [](std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    };
    std::vector<char*> argv = pointersTo(arguments);
    std::vector<char*> envp = pointersTo(environment);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace testsupport
