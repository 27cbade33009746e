/*
 * Stores an error text with its pages for raising later, and fills the web mode's state from the
 * options.
 */
#include "installer/web/web_mode_state.h"

#include "system/error.h"

void WebUiInitError::set(const WebUiPages& pages, const std::string& text) {
    pages_ = pages;
    text_ = text;
}

// Raising clears nothing: the text stays until reset() or another set().
void WebUiInitError::throwIfSet() const {
    if (hasError()) throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << text_;
}

void WebUiInitError::reset() {
    pages_.reset();
    text_.clear();
}

WebModeState::WebModeState(const Options& options)
    : options(options), source(options.source.text()), target(options.target), pageOverride(options.webUiDefaultPage) {}
