// The texts of one language as data: per kind (console, web, errors) a table of key/text pairs
// that the catalogue assigns over the English texts. Adding a language means filling its
// texts_<code>.cpp and naming it in the language table (messages/languages.cpp).
#pragma once

#include <span>
#include <string_view>

// One assignment of a loader: the text stored under the key. Keys are ASCII, texts UTF-8.
struct MessageText {
    std::string_view key;
    std::string_view text;
};

// The three tables of a language, assigned in this order. An empty table assigns nothing, so
// the English texts stay for that kind.
struct LanguageTexts {
    std::span<const MessageText> console;
    std::span<const MessageText> web;
    std::span<const MessageText> errors;
};

// The English tables: every key of the system. The error table assigns "err_empty_version"
// twice (the second text stays) and holds "err_rc_param" that the console table also holds.
std::span<const MessageText> consoleTexts_en_US();
std::span<const MessageText> webTexts_en_US();
std::span<const MessageText> errorTexts_en_US();
LanguageTexts texts_en_US();

// The translations, one data file each; a table not translated yet is empty.
LanguageTexts texts_de_DE();
LanguageTexts texts_es_ES();
LanguageTexts texts_fr_FR();
LanguageTexts texts_it_IT();
LanguageTexts texts_ja_JP();
LanguageTexts texts_nl_NL();
LanguageTexts texts_ru_RU();
LanguageTexts texts_zh_CN();
LanguageTexts texts_zh_TW();
LanguageTexts texts_pl_PL();
LanguageTexts texts_pt_BR();
LanguageTexts texts_ko_KR();
