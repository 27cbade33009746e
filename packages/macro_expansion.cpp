/*
 * Hands a MacroExpander to expandCommandLine as two callbacks, one for values and one for secrecy,
 * and supplies an expander that changes nothing.
 */
#include "packages/macro_expansion.h"

bool MacroExpander::isSecretReference(const std::string& reference) const {
    // The size test comes first because front() and back() are undefined on an empty string; "[]"
    // passes and asks isSecret about an empty name.
    if (reference.size() < 2 || reference.front() != '[' || reference.back() != ']') return false;
    return isSecret(reference.substr(1, reference.size() - 2));
}

namespace {

class NoMacros : public MacroExpander {
public:
    std::string expand(const std::string& text) const override { return text; }
    bool isSecret(const std::string&) const override { return false; }
};

}  // namespace

const MacroExpander& noMacros() {
    // Made on the first call and shared by later ones, so the returned reference stays valid until
    // static destruction.
    static const NoMacros none;
    return none;
}

ExpandedCommandLine expandMacroCommandLine(const std::string& commandTemplate, const MacroExpander& macros,
                                           CommandSyntax syntax) {
    return expandCommandLine(
        commandTemplate, [&macros](const std::string& text) { return macros.expand(text); }, syntax,
        [&macros](const std::string& reference) { return macros.isSecretReference(reference); });
}
