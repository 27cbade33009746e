/*
 * Keeps the current look-up in one atomic pointer, which translate reads on each call and the
 * reset entry sets back to null.
 */
#include "system/translate.h"

#include <atomic>

#include "system/process_state.h"

namespace {
std::atomic<Translator> installedTranslator{nullptr};
}

void setTranslator(Translator translator) { installedTranslator.store(translator); }

namespace {
const ProcessStateReset translatorReset(ResetLayer::system, "translator", [] { setTranslator(nullptr); });
}

std::string translate(const std::string& key) {
    // Loaded once, so a setTranslator on another thread cannot make it null between the test and
    // the call.
    Translator translator = installedTranslator.load();
    if (translator) return translator(key);
    return key + "_(non_localized)";
}
