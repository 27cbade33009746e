#include "platform/machine/start_variables.h"

#include <unistd.h>  // environ

#include <map>

namespace machine {

namespace {

const std::map<std::string, std::string>& startEnvironment() {
    static const std::map<std::string, std::string>* const variables = [] {
        auto* read = new std::map<std::string, std::string>;  // never destroyed: read until the end
        for (char** entry = environ; entry && *entry; ++entry) {
            std::string text = *entry;
            auto equals = text.find('=', 1);
            if (equals != std::string::npos) read->emplace(text.substr(0, equals), text.substr(equals + 1));
        }
        return read;
    }();
    return *variables;
}

// Taken during static initialisation, before any thread of the program starts.
[[maybe_unused]] const bool takenAtStart = (startEnvironment(), true);

}  // namespace

std::optional<std::string> startVariable(const std::string& name) {
    const auto& variables = startEnvironment();
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
}

}  // namespace machine
