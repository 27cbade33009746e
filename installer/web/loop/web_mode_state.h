// What the web mode keeps for its whole run: the page list, the texts and flags its commands
// leave for the work steps, and the objects of the run. Main thread only, but for the login
// record, which the page server writes.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer/components/components_examine.h"
#include "installer/options/options.h"
#include "installer/run/background_job.h"
#include "installer/session/run_session.h"
#include "installer/web/loop/backend_protocol.h"
#include "installer/web/gate/web_log_masking.h"
#include "installer/web/gate/web_sessions.h"
#include "installer/web/loop/web_ui_pages.h"
#include "system/error.h"
#include "system/log.h"

// The last initialisation error of the web mode, with the page list of when it happened: it
// blocks the work steps until the next initialisation.
class WebUiInitError {
public:
    void set(const WebUiPages& pages, const std::string& text);
    bool hasError() const { return !text_.empty(); }
    // Raises the recorded error (internal) when there is one.
    void throwIfSet() const;
    // The page copy becomes "releases" alone, the text empty.
    void reset();
    const WebUiPages& pages() const { return pages_; }

private:
    WebUiPages pages_;
    std::string text_;
};

// The self-upgrade download and the thread that runs it (joined when the record goes).
struct SelfUpgradeRun {
    SelfUpgradeJob job;
    std::thread thread;
    ~SelfUpgradeRun() {
        if (thread.joinable()) thread.join();
    }
};

// The catalogue read on a thread of its own: an unreachable source is retried for minutes, and
// the pages keep answering meanwhile. The session is the reading's until it has finished; the
// fields but `finished` are written by the reading before it sets `finished`, and read after.
struct CatalogueLoad {
    std::unique_ptr<RunSession> session;
    LogCapture capture;  // what the reading tells the administrator: retries and how long they take
    RunSession::Reading reading = RunSession::Reading::kRead;
    std::optional<error> failure;
    std::atomic<bool> finished{false};
    long long retryPausesAtStart = 0;  // the downloads' count of retry pauses when the reading began
    bool waitedFor = false;            // a command waited for it once: the others do not
    std::thread thread;
    ~CatalogueLoad() {
        if (thread.joinable()) thread.join();
    }
};

struct WebModeState {
    // The session on `options`, which keeps the run's inputs; the page override from `options`.
    explicit WebModeState(const Options& options);

    std::string pageOverride;  // made current at the first initialisation, then forgotten
    bool initialised = false;  // the first initialisation has run

    WebUiPages pages;
    WebUiInitError initError;

    bool timeoutPending = false;  // no request came for the whole wait
    bool exitRequested = false;   // "exit" was accepted

    // The browser's session that logged in last, as the page server records it: a restart of
    // the installer hands it to its successor, whose page server then accepts that session.
    LoginRecord logins;
    // Which setting values of a request the debug log must hide; empty: all of them.
    SecretSettingTest secretSettings;

    // What the commands leave for the work steps.
    std::vector<ProductChoice> requestedReleases;
    std::vector<std::string> presetProducts;  // products whose components an installation type chose
    std::vector<ComponentChoice> componentSelection;
    std::vector<ComponentChoice> lastComponentSelection;  // last answered with dependency information
    OptionValues paramValues;

    bool releasesListRequested = false;
    bool componentsListRequested = false;
    bool componentsAccepted = false;
    bool examineDue = false;
    bool preExaminePassed = false;
    bool paramsComplete = false;
    bool reinstallOldPatchConfirmed = false;
    bool reinstallOldPatchAnswered = false;

    // Makes the system-specific configurator of the loaded builds; none: the do-nothing one.
    RunSession::ConfiguratorFactory configuratorFactory;
    // Whether the configurator's warning (the process's first, fixed once taken) went out.
    bool configuratorWarningQueued = false;

    // Stops the web server before a restart into a newer installer; set by the mode.
    std::function<void()> stopWebServer;

    // The installation job records the releases' installed states on its thread while the
    // progress answers read them on the loop's: both hold this.
    std::mutex releaseStates;

    // The run's objects, and the background jobs that work on them (destroyed first). The
    // session lives for the whole mode, its inputs with it; the catalogue's reading has it
    // meanwhile.
    std::unique_ptr<RunSession> session;
    std::optional<std::vector<ExamineResult>> examine;  // the examinations that did not pass
    std::unique_ptr<InstallationWork> work;
    std::unique_ptr<InstallationThread> job;
    std::unique_ptr<SelfUpgradeRun> selfUpgrade;
    std::unique_ptr<CatalogueLoad> catalogueLoad;  // while the catalogue is read; no session meanwhile

    // Drops the loaded builds and what was chosen on them: the step flags are cleared.
    void dropComponents();
    // Drops every object of the run; the next cycle makes them again from the update source.
    void dropEverything();
    // The session, also while the catalogue's reading has it: for its options and inputs, which
    // nothing changes while it reads.
    const RunSession& currentSession() const;

    // A job exists; a job is active: it exists and has not finished.
    bool jobExists() const { return job != nullptr; }
    bool jobActive() const { return job && !job->finished(); }
    // The catalogue is being read and the reading has not ended yet.
    bool catalogueLoading() const { return catalogueLoad && !catalogueLoad->finished.load(); }
};
