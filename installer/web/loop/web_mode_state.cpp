/*
 * Holds the error that blocks the work steps and drops the run's objects at two depths: the builds
 * alone, or the job, work and repository too. The session object survives both.
 */
#include "installer/web/loop/web_mode_state.h"

#include "system/error.h"

void WebUiInitError::set(const WebUiPages& pages, const std::string& text) {
    pages_ = pages;
    text_ = text;
}

void WebUiInitError::throwIfSet() const {
    if (hasError()) throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << text_;
}

void WebUiInitError::reset() {
    pages_.reset();
    text_.clear();
}

WebModeState::WebModeState(const Options& options)
    : pageOverride(options.webUiDefaultPage), session(std::make_unique<RunSession>(options)) {}

void WebModeState::dropComponents() {
    examine.reset();
    if (session) session->dropBuilds();
    examineDue = preExaminePassed = reinstallOldPatchConfirmed = reinstallOldPatchAnswered = false;
}

// The job goes first because it works on the objects dropped after it.
void WebModeState::dropEverything() {
    job.reset();
    work.reset();
    examine.reset();
    if (session) session->dropRepository();
    examineDue = preExaminePassed = reinstallOldPatchConfirmed = reinstallOldPatchAnswered = false;
}

// While the catalogue is read, `session` is null because startCatalogueLoad moved it into the
// load, so the second test finds it there.
const RunSession& WebModeState::currentSession() const {
    if (session) return *session;
    if (catalogueLoad && catalogueLoad->session) return *catalogueLoad->session;
    throw ZO_INTERNAL_ERROR();
}
