// The message catalogue: every text the program shows, looked up by key in the language in force.
// One catalogue per process, built on first use from the environment's locale and replaced as a
// whole by `Messages::setLocale`. A built catalogue never changes (apart from the fallback
// texts of missing keys), so lookups on other threads stay valid while the language switches.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "messages/message_texts.h"

class Messages {
public:
    using TextMap = ::TextMap;  // the catalogue's map, key to text (messages/message_texts.h)

    // Builds a catalogue for `localeName`: the English texts, then the texts of the language
    // whose supported name equals `localeName` exactly. "C", "POSIX", "en_US" and "en_US.UTF-8"
    // give English without a warning ("C" and "POSIX" the locale "en_US"); any other name gives
    // English, the locale "en_US" and two warning lines at level 1. Never throws except on
    // exhausted memory.
    explicit Messages(const std::string& localeName);

    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;

    // The text of `key` in this catalogue. A missing key yields key + "_(non_localized)" and
    // logs "Warning: unlocalized key " + key at level 1, once per key and catalogue.
    std::string text(const std::string& key) const;

    // The locale this catalogue was built for ("en_US" after "C", "POSIX" or an unsupported name).
    const std::string& locale() const { return locale_; }

    // The keys the loaders set, in byte order (fallback entries of missing keys excluded).
    std::vector<std::string> keys() const;

    // --- The process-wide catalogue ---

    // The text of `key` in the current language; creates the catalogue first when there is
    // none. Returns a copy, valid whatever happens to the catalogue later. Never throws.
    static std::string translate(const std::string& key);

    // The locale name of the current catalogue, creating it first when there is none.
    static std::string getLocale();

    // `locale` up to its first ".", such as "de_DE" of "de_DE.UTF-8".
    static std::string languageOf(const std::string& locale);

    // Replaces the current catalogue by one for `requested` ("de_DE", "de-DE" and "de_DE.UTF-8"
    // all select German; names without "." get ".UTF-8"; a "-" as third character becomes "_").
    // Lookups running meanwhile finish on the old catalogue.
    static void setLocale(const std::string& requested);

    // The 13 (code, display name) pairs of the selectable languages, English first. Does not
    // touch the catalogue.
    static std::vector<std::pair<std::string, std::string>> getLanguages();

    // Creates the catalogue from the environment's default locale when there is none.
    static void init();

    // The current catalogue, creating it first when there is none. Never null.
    static std::shared_ptr<const Messages> current();

    // --- The loaders, three per language, one per group of keys ---
    // Each stores the text of every key of its group into `texts`, in ascending key order,
    // inserting the key or replacing the text stored before; nothing else. Only the constructor
    // calls them (the translations' through `LanguageTexts`): English first, then the chosen
    // language's console, web and error loaders. A group whose text file was absent at build time
    // stores nothing.
    static void loadConsoleTexts_en_US(TextMap& texts);
    static void loadWebTexts_en_US(TextMap& texts);
    static void loadErrorTexts_en_US(TextMap& texts);
    static void loadConsoleTexts_de_DE(TextMap& texts);
    static void loadWebTexts_de_DE(TextMap& texts);
    static void loadErrorTexts_de_DE(TextMap& texts);
    static void loadConsoleTexts_es_ES(TextMap& texts);
    static void loadWebTexts_es_ES(TextMap& texts);
    static void loadErrorTexts_es_ES(TextMap& texts);
    static void loadConsoleTexts_fr_FR(TextMap& texts);
    static void loadWebTexts_fr_FR(TextMap& texts);
    static void loadErrorTexts_fr_FR(TextMap& texts);
    static void loadConsoleTexts_it_IT(TextMap& texts);
    static void loadWebTexts_it_IT(TextMap& texts);
    static void loadErrorTexts_it_IT(TextMap& texts);
    static void loadConsoleTexts_ja_JP(TextMap& texts);
    static void loadWebTexts_ja_JP(TextMap& texts);
    static void loadErrorTexts_ja_JP(TextMap& texts);
    static void loadConsoleTexts_nl_NL(TextMap& texts);
    static void loadWebTexts_nl_NL(TextMap& texts);
    static void loadErrorTexts_nl_NL(TextMap& texts);
    static void loadConsoleTexts_ru_RU(TextMap& texts);
    static void loadWebTexts_ru_RU(TextMap& texts);
    static void loadErrorTexts_ru_RU(TextMap& texts);
    static void loadConsoleTexts_zh_CN(TextMap& texts);
    static void loadWebTexts_zh_CN(TextMap& texts);
    static void loadErrorTexts_zh_CN(TextMap& texts);
    static void loadConsoleTexts_zh_TW(TextMap& texts);
    static void loadWebTexts_zh_TW(TextMap& texts);
    static void loadErrorTexts_zh_TW(TextMap& texts);
    static void loadConsoleTexts_pl_PL(TextMap& texts);
    static void loadWebTexts_pl_PL(TextMap& texts);
    static void loadErrorTexts_pl_PL(TextMap& texts);
    static void loadConsoleTexts_pt_BR(TextMap& texts);
    static void loadWebTexts_pt_BR(TextMap& texts);
    static void loadErrorTexts_pt_BR(TextMap& texts);
    static void loadConsoleTexts_ko_KR(TextMap& texts);
    static void loadWebTexts_ko_KR(TextMap& texts);
    static void loadErrorTexts_ko_KR(TextMap& texts);

private:
    static void assign(TextMap& texts, const MessageTable& table);

    TextMap texts_;
    std::string locale_;

    // Keys looked up but not set by any loader, with their fallback texts.
    mutable std::mutex missingMutex_;
    mutable std::map<std::string, std::string, std::less<>> missing_;
};
