#include "common/macro_expansion.h"

#include <atomic>

namespace {

std::atomic<MacroExpansion> installedExpansion{nullptr};

}  // namespace

void setMacroExpansion(MacroExpansion expansion) { installedExpansion.store(expansion); }

std::string expandMacros(const std::string& text) {
    MacroExpansion expansion = installedExpansion.load();
    return expansion ? expansion(text) : text;
}
