/*
 * Holds the fixed language table and derives locale names from its codes, "de_DE" giving
 * "de_DE.UTF-8".
 */
#include "messages/languages.h"

namespace {

// English must stay first: the catalogue's locale lookup skips the first entry and handles English
// names separately.
constexpr Language kLanguages[] = {
    {"en_US", "English", &texts_en_US}, {"de_DE", "German", &texts_de_DE},
    {"es_ES", "Spanish", &texts_es_ES}, {"fr_FR", "French", &texts_fr_FR},
    {"it_IT", "Italian", &texts_it_IT}, {"ja_JP", "Japanese", &texts_ja_JP},
    {"nl_NL", "Dutch", &texts_nl_NL},   {"ru_RU", "Russian", &texts_ru_RU},
    {"zh_CN", "Chinese", &texts_zh_CN}, {"zh_TW", "Chinese TW", &texts_zh_TW},
    {"pl_PL", "Polish", &texts_pl_PL},  {"pt_BR", "Brazilian Portuguese", &texts_pt_BR},
    {"ko_KR", "Korean", &texts_ko_KR},
};

}  // namespace

std::span<const Language> languages() { return kLanguages; }

std::string supportedLocaleName(const Language& language) { return std::string(language.code) + ".UTF-8"; }
