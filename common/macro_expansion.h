// Expansion of "[name]" macro references by the settings manager's macro table (global macros
// such as "GLOBAL.Path." and "LOCALE", and setting values), and which of them stand for a secret
// setting. The settings manager lives above this library; the program's wiring
// (installer/app/wiring.h) installs both answers.
#pragma once

#include <string>

using MacroExpansion = std::string (*)(const std::string& text);

// Installs the settings manager's expansion; null removes it.
void setMacroExpansion(MacroExpansion expansion);

// `text` with its macro references replaced; unchanged when no expansion is installed or no
// settings manager is alive. Errors of the expansion pass out.
std::string expandMacros(const std::string& text);

using MacroSecrecy = bool (*)(const std::string& name);

// Installs the settings manager's answer to whether a macro name stands for a secret setting;
// null removes it.
void setMacroSecrecy(MacroSecrecy secrecy);

// Whether the reference "[name]" stands for a secret setting (a password setting, say, whatever
// its name); false when no answer is installed or no settings manager is alive.
bool isSecretMacroReference(const std::string& reference);
