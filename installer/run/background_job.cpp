/*
 * Holds the bodies of the background threads for the installation and the self-upgrade download,
 * and turns their outcome, exceptions included, into state that another thread can poll. `start`
 * launches bg_task, which calls `do_job`; that asks the work object what there is to do, installs
 * packages or only patches, and sets the finished flag at the end. Plain data is written before
 * the atomic that announces it: the exit code before the held-exit flag, the self-upgrade's error
 * fields before its status. A reader must therefore look at the atomic first.
 */
#include "installer/run/background_job.h"

#include <stdexcept>
#include <utility>

#include "packages/pkg_manager.h"
#include "installer/error_report/error_report.h"
#include "installer/net/downloader.h"
#include "installer/run/progress.h"
#include "installer/run/system_exit.h"
#include "system/error.h"
#include "system/stopwatch.h"
#include "system/translate.h"

// --- InstallationWork ----------------------------------------------------------------------------

void InstallationWork::installErrorReportUtility() { ReportError::install_utility(); }

void InstallationWork::reportFailure(const std::string& userText, const std::string& fullText) {
    ReportLog(-1) << "ERROR: "
                  << "\n"
                  << userText << "\n";
    ReportError::send_report(fullText);
}

// --- InstallationThread --------------------------------------------------------------------------

InstallationThread::InstallationThread(InstallationWork& work, std::list<std::string> heldPackages)
    : work_(work), heldPackages_(std::move(heldPackages)) {}

InstallationThread::~InstallationThread() {
    // The thread uses this object's members until it ends, and destroying a std::thread that is
    // still joinable would end the process.
    if (thread_ && thread_->joinable()) thread_->join();
    LogLine(3) << "DEBUG: ~InstallationThread(), after join";
}

void InstallationThread::start() {
    // The pointer is not reset when the thread ends, so one object serves for one run only.
    if (thread_) throw std::logic_error("the installation job was started already");
    thread_ = std::make_unique<std::thread>(bg_task{this});
}

void InstallationThread::do_job() {
    try {
        LogLine(3) << "DEBUG: InstallationThread: do_job() entry.";
        if (work_.findPackagesToInstall())
            installPackages();
        else
            installPatchesOnly();
    } catch (error& failure) {
        handleError(failure);
    } catch (const PkgManager::unhappy&) {
        LogLine(1) << "Unexpected 'unhappy' exception caught";
    } catch (const driver::SystemExit&) {
        // Needed here too, because the rethrow skips the call below. The finished flag stays unset
        // until `holdExit` has stored the exit code.
        work_.jobEnded();
        throw;
    } catch (...) {
        LogLine(1) << "Unexpected exception caught";
    }
    // Before finished: whoever sees the job finished finds its leftovers gone.
    work_.jobEnded();
    finished_.store(true);
}

void InstallationThread::installPatchesOnly() {
    Stopwatch stopwatch;
    stopwatch.start();
    // With no packages and no patches there was nothing to do. That is raised as an error so that
    // success stays false and the user gets a message; the tag keeps `handleError` from sending a
    // report for it.
    if (!work_.installPatches()) {
        error nothingToDo(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone);
        nothingToDo.addTag(kTagNoReport);
        throw nothingToDo << translate("components_allready_installed");
    }
    success_.store(true);
    LogLine(3) << "DEBUG: InstallationThread: do_job() exit after install patches.";
    logInstallationTime(2, stopwatch);
}

void InstallationThread::installPackages() {
    // Must come before `install`, which also installs the patches: those already present are not
    // to be installed again.
    work_.setForceReinstall(false);
    work_.checkPackageSet(heldPackages_);
    const std::vector<std::string> added = work_.componentsAddedByDependencies();
    if (!added.empty()) {
        // Level 0 is what the job's log capture takes, so the components added to the user's
        // selection show up there.
        LogLine line(0);
        line << translate("added_comps_by_deps");
        for (const std::string& name : added) line << " '" << name << "'";
    }
    work_.installErrorReportUtility();
    work_.install();
    success_.store(true);
}

void InstallationThread::handleError(error& failure) {
    // A run the user stopped, and a selection with nothing to do, are no failures to report.
    if (!isTerminated() && !failure.hasTag(kTagNoReport)) work_.reportFailure(failure.report(), failure.text());
    if (isMissingOnDefaultServer(failure)) failure.setSupport(kSupportNeeded);
    if (!failure.hasTag(kTagNotLoggedAgain)) LogLine(0) << "Error: " << failure.report();
}

void InstallationThread::passOnExit() {
    // The code is read only after the flag is seen true, which makes the plain int safe to share
    // between the threads. The flag is not cleared, so each later call throws again.
    if (exitHeld_.load()) throw driver::SystemExit{exitCode_};
}

void InstallationThread::holdExit(int code) {
    // The order is code, held flag, finished. If finished came first, a poller could see the job
    // over, call `passOnExit` and find no exit to pass on.
    exitCode_ = code;
    exitHeld_.store(true);
    // The poller waits for finished; it then finds the exit to pass on.
    finished_.store(true);
}

void bg_task::operator()() const {
    try {
        job->do_job();
    } catch (const driver::SystemExit& exit) {
        // Thrown on this thread it would end the process without the main thread's clean-up.
        job->holdExit(exit.code);
    }
}

// --- Self-upgrade --------------------------------------------------------------------------------

void bg_self_upgrade_task::operator()() const {
    try {
        downloadNewVersion(job->sourceLocation);
        job->status.store(SelfUpgradeJob::kDone);
    } catch (const error& failure) {
        LogLine(2) << "Error: " << failure.text();
        job->errorText = failure.text();
        job->errorClass = failure.className();
        job->status.store(SelfUpgradeJob::kFailed);
    } catch (const std::exception& failure) {
        LogLine(1) << "Unexpected exception caught: " << failure.what();
        // A std::exception has no class name to offer as `error` has, so the record gets the fixed
        // class "internal".
        job->errorText = failure.what();
        job->errorClass = "internal";
        job->status.store(SelfUpgradeJob::kFailed);
    } catch (...) {
        LogLine(1) << "Unexpected exception caught";
        job->errorText = "Unexpected exception caught";
        job->errorClass = "internal";
        job->status.store(SelfUpgradeJob::kFailed);
    }
}
