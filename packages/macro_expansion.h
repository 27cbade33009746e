// Expansion of "[name]" macro references (global macros such as "GLOBAL.Path." and "LOCALE",
// and setting values), and which of them stand for a secret setting. The run's settings
// (installer/components/param_manager.h) answer both; the run hands them to what expands.
#pragma once

#include <string>

#include "system/command_line_expansion.h"

class MacroExpander {
public:
    virtual ~MacroExpander() = default;

    // `text` with its macro references replaced. Errors of the expansion pass out.
    virtual std::string expand(const std::string& text) const = 0;
    // Whether the macro `name` stands for a secret setting (a password setting, say, whatever
    // its name).
    virtual bool isSecret(const std::string& name) const = 0;

    // Whether the reference "[name]" stands for a secret setting; false for any other text.
    bool isSecretReference(const std::string& reference) const;
};

// Expands nothing and knows no secret: for texts read where no run's settings exist.
const MacroExpander& noMacros();

// `commandTemplate` with its references expanded by `macros`, each value one argument, the values
// of secret settings hidden in the shown form; raises as expandCommandLine does.
ExpandedCommandLine expandMacroCommandLine(const std::string& commandTemplate, const MacroExpander& macros,
                                           CommandSyntax syntax);
