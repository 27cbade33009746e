// The web mode's background jobs: the installation (InstallationThread, run by bg_task) and the
// self-upgrade download (run by bg_self_upgrade_task on its record). The web mode starts them,
// polls their flags and captured log, and destroys them when they are over.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "system/log.h"

class error;

// What the installation job does with the run: the web mode supplies it over the run's session; it
// must outlive the job.
class InstallationWork {
public:
    virtual ~InstallationWork() = default;

    // Finds the packages to process and hands them, with the repository, to the error report.
    // True when there is at least one.
    virtual bool findPackagesToInstall() = 0;
    // Installs the pending patches, recorded in the run statistics; true when it installed
    // something.
    virtual bool installPatches() = 0;
    // Whether patches are installed again although present.
    virtual void setForceReinstall(bool force) = 0;
    // Checks the set of packages to process against the packages the user holds.
    virtual void checkPackageSet(const std::list<std::string>& heldPackages) = 0;
    // The names of the components the selection needs in addition (by dependencies).
    virtual std::vector<std::string> componentsAddedByDependencies() = 0;
    // Writes the error-report sender to disk, so a later failure can be reported
    // (ReportError::install_utility); never raises.
    virtual void installErrorReportUtility();
    // Installs the packages to process, recorded in the run statistics, then settles the releases'
    // installed states and installs the patches (RunSession::installChange); logs its time at level 0.
    virtual void install() = 0;
    // Called once when the job ends, whichever way: removes what must not outlive it (the
    // settings export with the administrator's password). Never raises.
    virtual void jobEnded() {}
    // Writes "ERROR: " and the user text into the error report's log only, then sends the error
    // report with the full text (ReportError::send_report); never raises.
    virtual void reportFailure(const std::string& userText, const std::string& fullText);
};

// The installation job and the thread that runs it. Flags are written by the job thread
// (success before finished, finished last) and read by the web mode's thread.
class InstallationThread {
public:
    // Keeps `work` (not owned) and the patterns of the packages the user holds ("--hold-package"),
    // starts the log capture, clears the three flags.
    explicit InstallationThread(InstallationWork& work, std::list<std::string> heldPackages = {});
    // Waits for a started thread to end (without limit), logs the join at level 3, ends the
    // capture. Does not wait when no thread was started.
    ~InstallationThread();

    InstallationThread(const InstallationThread&) = delete;
    InstallationThread& operator=(const InstallationThread&) = delete;

    // Starts the job thread running bg_task. Raises std::logic_error when one was started.
    void start();

    // The job body. Returns normally in every case but driver::SystemExit, with finished set
    // and success telling the outcome.
    void do_job();

    bool finished() const { return finished_.load(); }
    bool success() const { return success_.load(); }
    bool finalStatusAsked() const { return finalStatusAsked_.load(); }
    // Set by the web mode once it has reported the final state to the browser.
    void setFinalStatusAsked() { finalStatusAsked_.store(true); }

    // The level-0 lines logged while the job exists.
    LogCapture& logCapture() { return capture_; }

    // Called by the web mode's thread while it polls: rethrows the driver::SystemExit that ended
    // the job thread, if one did; returns otherwise. The job thread never lets it escape.
    void passOnExit();
    // Records the exit that ended the job thread and marks the job finished (bg_task calls it).
    void holdExit(int code);

private:
    void installPackages();
    void installPatchesOnly();
    void handleError(error& failure);

    std::unique_ptr<std::thread> thread_;
    InstallationWork& work_;
    std::list<std::string> heldPackages_;
    LogCapture capture_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> success_{false};
    std::atomic<bool> finalStatusAsked_{false};
    std::atomic<bool> exitHeld_{false};
    int exitCode_ = 0;  // valid once exitHeld_ is seen true
};

// The thread function of the installation job: runs InstallationThread::do_job; an exit request
// thrown in the job is held for the main thread instead of ending the process.
struct bg_task {
    InstallationThread* job;
    void operator()() const;
};

// The self-upgrade job record, held by the web mode. Status moves once from running to done
// or failed; the error fields are written before the status and read after it.
struct SelfUpgradeJob {
    enum Status { kRunning = 0, kDone = 1, kFailed = 2 };

    std::string sourceLocation;  // the update source to download the newer installer from
    std::atomic<int> status{kRunning};
    std::string errorText;   // all lines of the error, valid when failed
    std::string errorClass;  // the error's class name, valid when failed
};

// The thread function of the self-upgrade: downloads the newer installer from the record's
// source location into the cache and sets the status. An `error` marks the record failed with
// its text and class; any other failure marks it failed as an internal one, so the thread never
// ends the process.
struct bg_self_upgrade_task {
    SelfUpgradeJob* job;
    // The download of the newer installer into the cache, from a source location.
    std::function<void(const std::string& sourceLocation)> downloadNewVersion;
    void operator()() const;
};
