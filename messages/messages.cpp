#include "messages/messages.h"

#include <locale.h>

#include <atomic>
#include <cstdlib>
#include <locale>
#include <optional>
#include <stdexcept>

#include "messages/languages.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/translate.h"

namespace {

const char kFallbackSuffix[] = "_(non_localized)";

// Names that mean English without being one of the language table's names.
bool isEnglishLocaleName(const std::string& name) {
    return name == "C" || name == "POSIX" || name == "en_US" || name == "en_US.UTF-8";
}

// The runtime's names for no language at all: English by fallback, like a name not supported,
// so the catalogue answers "en_US" (macros and the web's language choice need a language code).
bool namesNoLanguage(const std::string& name) { return name == "C" || name == "POSIX"; }

const Language* languageForLocaleName(const std::string& name) {
    for (const Language& language : languages().subspan(1)) {
        if (supportedLocaleName(language) == name) return &language;
    }
    return nullptr;
}

std::string supportedLocaleList() {
    std::string list;
    for (const Language& language : languages()) {
        if (!list.empty()) list += ' ';
        list += supportedLocaleName(language);
    }
    return list;
}

// Each line goes to the log as one text, so an empty name cannot turn into the log's "~empty".
void logLine(int level, const std::string& text) { LogLine(level) << text; }

// The variables of the categories the runtime library's default locale takes from the
// environment, in its order.
constexpr const char* kCategoryVariables[] = {"LC_CTYPE",    "LC_NUMERIC",   "LC_TIME",        "LC_COLLATE",
                                              "LC_MONETARY", "LC_MESSAGES",  "LC_PAPER",       "LC_NAME",
                                              "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

bool isSet(const char* value) { return value != nullptr && *value != '\0'; }
bool namesClassicLocale(std::string_view name) { return name == "C" || name == "POSIX"; }

// The name the runtime library gives its default locale when the environment names one locale
// for every category, read as the library reads it (LC_ALL, else LANG, the categories' own
// variables agreeing); nothing when a category names a locale of its own.
std::optional<std::string> singleEnvironmentLocaleName() {
    if (const char* all = std::getenv("LC_ALL"); isSet(all)) return namesClassicLocale(all) ? "C" : all;
    const char* lang = std::getenv("LANG");
    const std::string common = isSet(lang) && !namesClassicLocale(lang) ? lang : "C";
    for (const char* variable : kCategoryVariables) {
        const char* value = std::getenv(variable);
        if (isSet(value) && (common == "C" ? !namesClassicLocale(value) : common != value)) return std::nullopt;
    }
    return common;
}

// The name of the runtime library's default locale, as the environment sets it; raises
// std::runtime_error, as the library does, for a locale the system lacks. A locale the
// environment names whole is only looked up, not loaded: loading a locale's dozen files costs
// most of a millisecond at every start, and the catalogue needs nothing but the name.
std::string defaultLocaleName() {
    const std::optional<std::string> single = singleEnvironmentLocaleName();
    if (!single) return std::locale("").name();
    if (*single == "C") return *single;
    locale_t found = newlocale(LC_IDENTIFICATION_MASK, single->c_str(), nullptr);
    if (found == nullptr) throw std::runtime_error("no locale named " + *single);
    freelocale(found);
    return *single;
}

// The name of the runtime library's default locale, as the environment sets it.
std::string environmentLocaleName() {
    try {
        std::string name = defaultLocaleName();
        logLine(2, "Environment locale name is '" + name + "'");
        return name;
    } catch (const std::runtime_error&) {
        logLine(1,
                "Can't create locale object, check your locale settings.\n"
                "Zolvane will use en_US locale.");
        return "";
    }
}

// The process-wide catalogue. A catalogue is never changed once published, so a lookup that
// loaded the pointer may finish on it while another thread switches the language.
std::atomic<std::shared_ptr<const Messages>> currentCatalogue;

}  // namespace

Messages::Messages(const std::string& localeName) : locale_(localeName) {
    loadConsoleTexts_en_US(texts_);
    loadWebTexts_en_US(texts_);
    loadErrorTexts_en_US(texts_);
    if (namesNoLanguage(localeName)) locale_ = "en_US";
    if (isEnglishLocaleName(localeName)) return;
    if (const Language* language = languageForLocaleName(localeName)) {
        const LanguageTexts loaders = language->texts();
        loaders.loadConsoleTexts(texts_);
        loaders.loadWebTexts(texts_);
        loaders.loadErrorTexts(texts_);
        return;
    }
    logLine(1, "Warning: Locale " + escapeForLog(localeName) + " is not supported, used en_US.");
    logLine(1, "Supported non-english locales are: " + supportedLocaleList());
    locale_ = "en_US";
}

void Messages::assign(TextMap& texts, const MessageTable& table) {
    for (const MessageText& entry : table) texts.insert_or_assign(entry.key, entry.text);
}

std::string Messages::text(const std::string& key) const {
    if (auto found = texts_.find(key); found != texts_.end()) return std::string(found->second);
    std::string fallback;
    bool firstMiss = false;
    {
        std::lock_guard<std::mutex> lock(missingMutex_);
        auto [entry, inserted] = missing_.try_emplace(key, key + kFallbackSuffix);
        fallback = entry->second;
        firstMiss = inserted;
    }
    // Logged outside the lock: a thread holding the log may be waiting for this text.
    if (firstMiss) logLine(1, "Warning: unlocalized key " + key);
    return fallback;
}

std::vector<std::string> Messages::keys() const {
    std::vector<std::string> keys;
    keys.reserve(texts_.size());
    for (const auto& entry : texts_) keys.emplace_back(entry.first);
    return keys;
}

std::string Messages::translate(const std::string& key) { return current()->text(key); }

std::string Messages::getLocale() { return current()->locale(); }

std::string Messages::languageOf(const std::string& locale) { return locale.substr(0, locale.find('.')); }

void Messages::setLocale(const std::string& requested) {
    std::string name = requested;
    if (!name.empty() && name.find('.') == std::string::npos) name += ".UTF-8";
    logLine(2, "Messages::setLocale: try to create object for locale: " + escapeForLog(name));
    if (name.size() > 3 && name[2] == '-') name[2] = '_';
    // Built before it is published, so no lookup ever sees a catalogue half made.
    currentCatalogue.store(std::make_shared<const Messages>(name));
}

std::vector<std::pair<std::string, std::string>> Messages::getLanguages() {
    std::vector<std::pair<std::string, std::string>> list;
    for (const Language& language : languages()) {
        list.emplace_back(std::string(language.code), std::string(language.displayName));
    }
    return list;
}

void Messages::init() {
    if (currentCatalogue.load()) return;
    auto fresh = std::make_shared<const Messages>(environmentLocaleName());
    // No lock while building: building logs, and a thread that holds the log may be waiting
    // for a text. When two first uses race, the first catalogue published wins.
    std::shared_ptr<const Messages> none;
    currentCatalogue.compare_exchange_strong(none, std::move(fresh));
}

std::shared_ptr<const Messages> Messages::current() {
    for (;;) {
        if (auto catalogue = currentCatalogue.load()) return catalogue;
        init();
    }
}

namespace {
// The next lookup builds the catalogue afresh from the environment.
const ProcessStateReset catalogueReset(ResetLayer::messages, "catalogue", [] { currentCatalogue.store(nullptr); });
}  // namespace
