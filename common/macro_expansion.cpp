/*
 * Keeps two replaceable function pointers, one for expanding macros and one for spotting secret
 * names, and gives plain answers while they are not set.
 */
#include "common/macro_expansion.h"

#include <atomic>

#include "system/process_state.h"

namespace {

std::atomic<MacroExpansion> installedExpansion{nullptr};
std::atomic<MacroSecrecy> installedSecrecy{nullptr};

}  // namespace

void setMacroExpansion(MacroExpansion expansion) { installedExpansion.store(expansion); }

void setMacroSecrecy(MacroSecrecy secrecy) { installedSecrecy.store(secrecy); }

namespace {
const ProcessStateReset macroExpansionReset(ResetLayer::common, "macro expansion", [] {
    setMacroExpansion(nullptr);
    setMacroSecrecy(nullptr);
});
}

std::string expandMacros(const std::string& text) {
    // Loaded once, so a concurrent removal cannot leave a null pointer between the test and the
    // call.
    MacroExpansion expansion = installedExpansion.load();
    return expansion ? expansion(text) : text;
}

bool isSecretMacroReference(const std::string& reference) {
    MacroSecrecy secrecy = installedSecrecy.load();
    // The size test also keeps front() and back() off an empty string.
    if (!secrecy || reference.size() < 2 || reference.front() != '[' || reference.back() != ']') return false;
    return secrecy(reference.substr(1, reference.size() - 2));
}
