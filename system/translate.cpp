#include "system/translate.h"

#include <atomic>

namespace {
std::atomic<Translator> installedTranslator{nullptr};
}

void setTranslator(Translator translator) { installedTranslator.store(translator); }

std::string translate(const std::string& key) {
    Translator translator = installedTranslator.load();
    if (translator) return translator(key);
    return key + "_(non_localized)";
}
