// The languages of the catalogue: the order in which locale names are tested and in which the
// web interface offers them, with the tables and loaders of each.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "messages/message_texts.h"

struct Language {
    std::string_view code;         // "de_DE": the locale name is the code + ".UTF-8"
    std::string_view displayName;  // English name shown by the language selector
    LanguageTexts (*texts)();      // the language's tables and loaders
};

// The 13 languages, English first, then the 12 translations in the order locale names are
// tested. Never changes.
std::span<const Language> languages();

// The locale name that selects `language`: its code followed by ".UTF-8".
std::string supportedLocaleName(const Language& language);
