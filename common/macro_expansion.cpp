#include "common/macro_expansion.h"

#include <atomic>

#include "system/process_state.h"

namespace {

std::atomic<MacroExpansion> installedExpansion{nullptr};

}  // namespace

void setMacroExpansion(MacroExpansion expansion) { installedExpansion.store(expansion); }

namespace {
const ProcessStateReset macroExpansionReset(ResetLayer::common, "macro expansion", [] { setMacroExpansion(nullptr); });
}

std::string expandMacros(const std::string& text) {
    MacroExpansion expansion = installedExpansion.load();
    return expansion ? expansion(text) : text;
}
