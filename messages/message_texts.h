// The texts of one language as data: per group (console, web, errors) a table of key/text pairs
// in ascending key order. The tables are generated at build time from the UTF-8 text files
// messages/texts/<code>/{console,web,errors}.txt by messages/generate_texts.py.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

// The catalogue's map: message key to text, both UTF-8 byte strings. Both are views of the
// generated tables, which live as long as the program: a catalogue copies none of its thousand
// texts.
using TextMap = std::map<std::string_view, std::string_view, std::less<>>;

// One assignment of a loader: the text stored under the key. Keys are ASCII, texts UTF-8.
struct MessageText {
    std::string_view key;
    std::string_view text;
};

// The three tables of a language, assigned in this order, each with the loader that assigns it
// (Messages::loadConsoleTexts_<code> and so on). A table whose text file is absent is empty and
// assigns nothing, so the English texts stay for that group.
struct LanguageTexts {
    using Loader = void (*)(TextMap&);

    std::span<const MessageText> console;
    std::span<const MessageText> web;
    std::span<const MessageText> errors;
    Loader loadConsoleTexts;
    Loader loadWebTexts;
    Loader loadErrorTexts;
};

// The tables of each language. English holds every key of the system: "err_rc_param" stands in
// its console and its error table, and the error table, loaded last, decides its text.
LanguageTexts texts_en_US();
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
