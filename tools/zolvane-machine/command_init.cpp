// zolvane-machine init: creates (or completes) a machine; options override its settings, and
// settings not named keep their present values.
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>

#include "platform/machine/machine.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

// Turns command-line options into settings and hands them to machine::init. runInit parses the
// arguments, settingsOf builds a map from setting key to text, and checked refuses a malformed
// value on the way, so a usage error ends the command before init is called. An option that is not
// given leaves no key in the map, with one exception: x86 sets the process bitness too.
const std::map<std::string, std::string> kProductTypes = {{"workstation", "1"}, {"dc", "2"}, {"server", "3"}};

// regex_match must cover the whole value, so the patterns need no anchors: for --os-version "6.1"
// passes and "6.1.7601" is refused.
std::string checked(const std::string& option, const std::string& value, const std::string& pattern) {
    if (!std::regex_match(value, std::regex(pattern))) throw UsageError("bad value '" + value + "' for --" + option);
    return value;
}

std::map<std::string, std::string> settingsOf(const ParsedArguments& parsed) {
    std::map<std::string, std::string> settings;
    auto take = [&](const std::string& option, const std::string& key, const std::string& pattern) {
        if (parsed.has(option)) settings[key] = checked(option, parsed.get(option), pattern);
    };
    take("os-version", "os_version", "[0-9]+\\.[0-9]+");
    take("build", "os_build", "[0-9]+");
    take("service-pack", "service_pack", "[0-9]+");
    take("arch", "native_architecture", "x86|x64|ia64");
    take("bitness", "process_bitness", "32|64");
    // One to 15 characters, the length of a NetBIOS name, and the first is not a hyphen.
    take("computer-name", "computer_name", "[A-Za-z0-9][A-Za-z0-9-]{0,14}");
    take("ansi-code-page", "ansi_code_page", "[0-9]+");
    if (parsed.has("product-type")) {
        auto found = kProductTypes.find(parsed.get("product-type"));
        if (found == kProductTypes.end()) throw UsageError("--product-type is workstation, server or dc");
        settings["product_type"] = found->second;
    }
    // count is asked before operator[], which would add an empty setting for a key that was not
    // given.
    if (settings.count("native_architecture") && settings["native_architecture"] == "x86") {
        if (settings.count("process_bitness") && settings["process_bitness"] == "64")
            throw UsageError("a 64-bit process needs a 64-bit machine");
        settings["process_bitness"] = "32";  // the only kind an x86 machine runs
    }
    return settings;
}

int runInit(const std::vector<std::string>& arguments) {
    auto parsed = parseArguments(arguments, {"root", "os-version", "build", "service-pack", "product-type", "arch",
                                             "bitness", "computer-name", "ansi-code-page"});
    if (!parsed.positional.empty()) throw UsageError("unexpected argument '" + parsed.positional[0] + "'");
    auto settings = settingsOf(parsed);
    // Made absolute so that the root printed below holds from any working directory.
    std::filesystem::path root = std::filesystem::absolute(machineRootOption(parsed));
    machine::init(root, settings);
    std::cout << root.string() << "\n";
    return kSuccess;
}

const CommandRegistration registration({
    "init",
    "init [--root DIR] [--os-version X.Y] [--build N] [--service-pack N] [--product-type workstation|server|dc] "
    "[--arch x86|x64|ia64] [--bitness 32|64] [--computer-name NAME] [--ansi-code-page N]",
    "create the machine's layout and machine.conf (prints the root)",
    runInit,
});

}  // namespace

}  // namespace zmachine
