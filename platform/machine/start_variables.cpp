#include "platform/machine/start_variables.h"

#include <unistd.h>  // environ

#include <cstring>
#include <string_view>
#include <vector>

namespace machine {

namespace {

// The environment's entries copied into one block, each "NAME=value" ending with a null, with
// where each starts: two allocations where a map of strings took two for every variable, which
// every start of cmd.exe paid in pages first written.
struct StartEnvironment {
    std::vector<char> text;
    std::vector<std::size_t> starts;
};

const StartEnvironment& startEnvironment() {
    static const StartEnvironment* const variables = [] {
        auto* read = new StartEnvironment;  // never destroyed: read until the end
        std::size_t size = 0;
        for (char** entry = environ; entry && *entry; ++entry) size += std::strlen(*entry) + 1;
        read->text.reserve(size);
        for (char** entry = environ; entry && *entry; ++entry) {
            read->starts.push_back(read->text.size());
            read->text.insert(read->text.end(), *entry, *entry + std::strlen(*entry) + 1);
        }
        return read;
    }();
    return *variables;
}

// Taken during static initialisation, before any thread of the program starts.
[[maybe_unused]] const bool takenAtStart = (startEnvironment(), true);

}  // namespace

std::optional<std::string> startVariable(const std::string& name) {
    // The first entry of the name, as the host's getenv finds it; a name starts with any character
    // but the entry's first '=' after it ends the name.
    if (name.empty() || name.find('=', 1) != std::string::npos) return std::nullopt;
    const StartEnvironment& variables = startEnvironment();
    for (const std::size_t start : variables.starts) {
        const std::string_view entry(variables.text.data() + start);  // up to its null
        if (entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name))
            return std::string(entry.substr(name.size() + 1));
    }
    return std::nullopt;
}

}  // namespace machine
