// The web mode's background jobs: the installation started once every setting has a value, its
// progress, log and cancel, and the self-upgrade download that takes over every command until
// the program restarts into the newer installer.
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/engine/installer.h"
#include "installer/error_report/error_report.h"
#include "installer/run/progress.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/updates/micro_update_manager.h"
#include "installer/web/loop/web_mode.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

// What the installation job does, over the run's session; it follows the session's installation
// step, which settles the releases' states that the page thread shows meanwhile.
class SessionInstallationWork : public InstallationWork, private InstallationObserver {
public:
    SessionInstallationWork(RunSession& session, std::mutex& releaseStates)
        : session_(session), releaseStates_(releaseStates) {}

    bool findPackagesToInstall() override {
        packages_ = &session_.resolvePackages();
        return !packages_->empty();
    }
    bool installPatches() override { return session_.installPatches(); }
    void setForceReinstall(bool force) override { session_.microUpdates().setForceReinstall(force); }
    void checkPackageSet(const std::list<std::string>& heldPackages) override {
        session_.installer().checkPackageSet(heldPackages);
    }
    std::vector<std::string> componentsAddedByDependencies() override {
        return packages_ ? session_.components().needAlsoInstall(*packages_) : std::vector<std::string>();
    }
    void install() override { session_.installChange(*this); }
    // The settings export holds the administrator's password: it goes when the job ends, not
    // when the pages move on (the web mode may wait long for them).
    void jobEnded() override { session_.settings().removeExportedFiles(); }

private:
    // The progress page shows how long it took.
    int timeLineLevel() const override { return 0; }
    void settleReleaseStates(const std::function<void()>& settle) override {
        const std::lock_guard<std::mutex> hold(releaseStates_);
        settle();
    }

    RunSession& session_;
    std::mutex& releaseStates_;
    const PackageList* packages_ = nullptr;
};

// --- The installation ---

bool startInstallation(WebModeState& state, BackendProtocol&) {
    if (state.initError.hasError() || state.job || !state.paramsComplete) return true;
    state.paramsComplete = false;
    LogLine(3) << "DEBUG: web_ui: start background installation job here.";
    try {
        RunSession& session = *state.session;
        // The settings took their values on the pages already.
        session.enterResolution();
        if (state.reinstallOldPatchConfirmed) session.microUpdates().setForceReinstall(true);
        session.createInstaller();
        state.work = std::make_unique<SessionInstallationWork>(session, state.releaseStates);
        state.job = std::make_unique<InstallationThread>(*state.work, session.options().holdPackages);
        state.job->start();
        LogLine(0) << "Installation started in background";
        state.pages.setCurrent("installation");
    } catch (const error& failure) {
        LogLine(0) << "Error: " << failure.text();
        state.initError.set(state.pages, failure.text());
    }
    return true;
}

InstallationThread& existingJob(const WebModeState& state) {
    if (!state.job) throw WebBadPage();
    // An exit requested on the job's thread ends the mode here.
    state.job->passOnExit();
    return *state.job;
}

void sendProgress(WebCommandContext& context, bool delta) {
    WebModeState& state = context.state;
    InstallationThread& job = existingJob(state);
    LogLine(3) << "DEBUG: web_ui: begin of 'get_progress' command processing.";
    const bool finished = job.finished();
    // Log lines hold texts of the update source and script output: escaped before they are markup.
    const std::string console =
        delta ? toJsString(job.logCapture().readNewLines()) : textToHtml(job.logCapture().readFromStart());
    const bool final = finished && console.size() <= 2;
    const std::lock_guard<std::mutex> hold(state.releaseStates);
    context.protocol.sendProgress(console, final, job.success(),
                                  state.session && state.session->hasCatalogue() ? &state.session->catalogue() : nullptr);
    LogLine(3) << "DEBUG: web_ui: bg_installation_job: finished = " << (finished ? "true" : "false");
    if (finished) {
        // The page's cancel is over; a stop by signal still ends the mode.
        if (stopSignal() == 0) resetTermination();
        job.setFinalStatusAsked();
        LogLine(3) << "DEBUG: web_ui: bg_installation_job->final_status_asked = true in get_progress.";
    }
    LogLine(3) << "DEBUG: web_ui: end of 'get_progress' command processing.";
}

// Asks the running job to stop and waits for it a while: "ok" only when it stopped, otherwise
// "not_canceled_yet". A job that has ended already is left as it is: a stop request nobody takes
// would stop the next catalogue read instead.
void cancelJob(WebCommandContext& context, const TransportTiming& timing) {
    InstallationThread& job = existingJob(context.state);
    if (job.finished()) return;
    requestTermination();
    for (int second = 0; second < 20 && !job.finished(); ++second) std::this_thread::sleep_for(timing.slice);
    // Unfinished, the job still takes the pending request at its next interruption point.
    if (!job.finished()) return context.protocol.sendError(translate("not_canceled_yet"), "user");
    const bool stopped = !job.success();
    resetTermination();
    if (!stopped) context.protocol.sendError(translate("not_canceled_yet"), "user");
}

void getLog(WebCommandContext& context) {
    InstallationThread& job = existingJob(context.state);
    const long size = BackendProtocol::parseLogSize(context.request);
    context.protocol.sendLog(job.logCapture().readLogFileTail(size));
}

// --- Self-upgrade ---

[[noreturn]] void restartIntoNewerInstaller(WebModeState& state) {
    if (state.stopWebServer) state.stopWebServer();
    BuildManager* catalogue = state.session && state.session->hasCatalogue() ? &state.session->catalogue() : nullptr;
    const RunSession& session = state.currentSession();
    SelfUpgrade::do_restart(SelfUpgrade::get_arguments_with_state("webUI", session.source(), session.target(),
                                                                  session.proxy(), catalogue),
                            state.logins.sessionId());
}

}  // namespace

void startSelfUpgradeJob(WebModeState& state) {
    state.selfUpgrade = std::make_unique<SelfUpgradeRun>();
    const SourceUrl& source = state.currentSession().source();
    state.selfUpgrade->job.sourceLocation = source.text();
    // The location as the session keeps it, not normalised again from the record's text.
    state.selfUpgrade->thread = std::thread(bg_self_upgrade_task{
        &state.selfUpgrade->job, [source](const std::string&) { SelfUpgrade::download_new_version(source); }});
}

void addJobSteps(WebCommandLoop& loop) {
    loop.addWorkStep(&startInstallation);
    loop.addCommand("get_progress", [](WebCommandContext& context) { sendProgress(context, false); });
    loop.addCommand("get_progress_delta", [](WebCommandContext& context) { sendProgress(context, true); });
    loop.addCommand("get_log", &getLog);
    const TransportTiming timing = loop.timing();
    loop.addCommand("cancel", [timing](WebCommandContext& context) { cancelJob(context, timing); });
    WebCommandLoop* frame = &loop;
    loop.setInterception([frame, timing](WebCommandContext& context, const std::string& name) {
        WebModeState& state = context.state;
        if (answerWhileCatalogueLoads(context, name)) return true;
        if (!state.selfUpgrade) return false;
        if (name == "set_locale") return true;
        const SelfUpgradeJob& job = state.selfUpgrade->job;
        switch (job.status.load()) {
            case SelfUpgradeJob::kRunning: context.protocol.sendPrepareSelfUpgrade(); break;
            case SelfUpgradeJob::kDone:
                context.protocol.sendStartSelfUpgrade();
                frame->answerNow();
                std::this_thread::sleep_for(2 * timing.slice);
                restartIntoNewerInstaller(state);
            case SelfUpgradeJob::kFailed:
                context.protocol.sendError(translate("err_self_upgrade_failed") + job.errorText, job.errorClass);
                break;
            default: break;
        }
        return true;
    });
}

void addWebModeSteps(WebCommandLoop& loop) {
    addReleaseSteps(loop);
    addComponentSteps(loop);
    addJobSteps(loop);
}
