/*
 * Holds the table of subcommands and the argument handling they share. Registrations fill the
 * table during static initialisation, before main looks anything up. A running command passes its
 * arguments to parseArguments, then hands the result to machineOption, which settles the root and
 * checks the machine there. Mistakes in the command line leave as UsageError, while machine errors
 * pass through unchanged.
 */
#include "tools/zolvane-machine/commands.h"

#include <algorithm>
#include <iostream>

#include "platform/machine/machine.h"
#include "platform/machine/machine_root.h"

namespace zmachine {

// The table is a local static, built on first call, because registrations in other source files
// may run before this file's own globals are initialised.
std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> table;
    return table;
}

// A second command with the same name replaces the first.
CommandRegistration::CommandRegistration(Command command) { commands()[command.name] = std::move(command); }

std::string ParsedArguments::get(const std::string& name, const std::string& fallback) const {
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

namespace {

bool listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ParsedArguments parseArguments(const std::vector<std::string>& arguments, const std::vector<std::string>& valued,
                               const std::vector<std::string>& flags) {
    ParsedArguments parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Anything shorter than three characters or without two leading dashes is positional,
        // including "-" and "-x".
        if (optionsEnded || argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            if (argument == "--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            parsed.positional.push_back(argument);
            continue;
        }
        auto equals = argument.find('=');
        // Only the first equals sign splits: "--root=/a=b" has it at index 6, giving the
        // 4-character name "root" and the value "/a=b".
        std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        if (parsed.has(name)) throw UsageError("option --" + name + " given twice");
        if (listed(flags, name) && equals == std::string::npos) {
            parsed.options[name] = "";
        } else if (listed(valued, name)) {
            if (equals != std::string::npos) {
                parsed.options[name] = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as the value even if it starts with dashes.
                parsed.options[name] = arguments[++i];
            } else {
                throw UsageError("option --" + name + " needs a value");
            }
        } else {
            throw UsageError("unknown option --" + name);
        }
    }
    return parsed;
}

std::string machineRootOption(const ParsedArguments& parsed) {
    if (parsed.has("root")) {
        std::string root = parsed.get("root");
        if (root.empty()) throw UsageError("--root needs a directory");
        machine::setRoot(root);
        return root;
    }
    if (auto root = machine::currentRoot()) return root->string();
    try {
        // Tried separately so that only a missing default location becomes a usage error; failures
        // while opening the machine keep their own type.
        machine::defaultRoot();
    } catch (const std::runtime_error&) {
        throw UsageError("no machine: set ZOLVANE_MACHINE_ROOT, give --root DIR, or set HOME for the default machine");
    }
    const machine::ProgramMachine opened = machine::openProgramMachine([] { return machine::defaultRoot(); });
    std::cerr << "zolvane-machine: ZOLVANE_MACHINE_ROOT is not set: using the default machine " << opened.root.string()
              << (opened.created ? ", made now" : "") << "\n";
    return opened.root.string();
}

std::string machineOption(const ParsedArguments& parsed) {
    std::string root = machineRootOption(parsed);
    machine::checkMachine(root);
    return root;
}

}  // namespace zmachine
