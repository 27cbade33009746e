// The bridge from the system library to the message catalogue, which lives above it.
// The catalogue installs its look-up here when it is first used (messages/messages.h).
#pragma once

#include <string>

using Translator = std::string (*)(const std::string& key);

// Installs the look-up; a null translator restores the default.
void setTranslator(Translator translator);

// The text of a message key in the current language. Without an installed catalogue the key
// comes back followed by "_(non_localized)", as the catalogue does for a key it lacks.
std::string translate(const std::string& key);
