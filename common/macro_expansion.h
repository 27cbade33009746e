// Expansion of "[name]" macro references by the settings manager's macro table (global macros
// such as "GLOBAL.Path." and "LOCALE", and setting values). The settings manager lives above
// this library; the program's wiring (installer/app/wiring.h) installs its expansion.
#pragma once

#include <string>

using MacroExpansion = std::string (*)(const std::string& text);

// Installs the settings manager's expansion; null removes it.
void setMacroExpansion(MacroExpansion expansion);

// `text` with its macro references replaced; unchanged when no expansion is installed or no
// settings manager is alive. Errors of the expansion pass out.
std::string expandMacros(const std::string& text);
