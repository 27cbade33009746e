#include "installer/app/driver.h"

#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <tinyxml.h>

#include "packages/pkg_manager.h"
#include "installer/app/wiring.h"
#include "installer/app/work_modes.h"
#include "installer/components/param_manager.h"
#include "installer/engine/packages_under_way.h"
#include "installer/error_report/error_report.h"
#include "installer/home/installer_home.h"
#include "installer/home/installer_lock.h"
#include "installer/home/lock_holder.h"
#include "installer/home/unfinished_work.h"
#include "installer/net/download_proxy.h"
#include "installer/net/downloader.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/options/secret_handover.h"
#include "installer/report/reporter.h"
#include "installer/report/source_reporters.h"
#include "installer/report/status_reporter.h"
#include "installer/run/progress.h"
#include "installer/run/run_failure.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/updates/mu_entity_file.h"
#include "installer/web/gate/web_interface_certificate.h"
#include "installer/web/gate/web_secret.h"
#include "installer/web/loop/web_ui_transport.h"
#include "system/build_constants.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/host_name.h"
#include "system/local_time.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/process_start.h"
#include "system/process_state.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/vexception.h"

namespace {

// The program title, version and build stamp: the text of "--version".
std::string versionText() {
    return translate("Zolvane") + " " + build::kVersion + " (built on " + build::kBuildStamp + ")";
}

void logFileOpenedOnce() {
    if (!getLogFilePath().empty()) return;
    const std::string path = getInstallerHomeDir() + "\\zolvane3.log";
    // The run goes on, but the administrator must not look for a log that is not there.
    if (!openLogFile(path, Options::instance().truncateLog))
        logWarning("Unable to open the log file " + path + ": this run writes no log.");
}

void switchOnDebugOutput() {
    if (!Options::instance().debug) return;
    LogLine(2) << "Debug mode is switched on: All output will be written to the log file.";
    setLogThreshold(LogOutput::file, 3);
}

// Handler A's report of an error while the options are built or a lock-free mode answers.
[[noreturn]] void reportErrorAndExit(const error& failure, const std::string& errorClass) {
    if (!failure.hasTag(kTagNotLoggedAgain)) LogLine(1) << "Error: " << failure.report();
    Reporter(Reporter::STATUS_ERROR, failure.report(), errorClass.c_str()).put(std::cout);
    exitWithError();
}

[[noreturn]] void reportUnexpectedAndExit(const std::string& logText, const std::string& message) {
    if (!logText.empty()) LogLine(1) << logText;
    Reporter(Reporter::STATUS_ERROR, message, "").put(std::cout);
    exitWithError();
}

// How long the service mode waits for its web interface to come up before it leaves it running.
constexpr DWORD kWebInterfaceStartLimit = 60000;

// The service mode: starts the web interface as a second process guarded by a one-time secret.
void runServiceMode() {
    if (Lock::getLock(kRunLock)) {
        StatusReporter(Reporter::STATUS_BUSY, translate("status_busy")).put(std::cout);
        exitWithSuccess();
    }
    const std::string secret = generateWebSecret();
    // The second process gets this process's arguments, its passwords not on its command line.
    WatchedProgram webInterface = launchOwnProgram({"--web-interface", "--with-ssl", "--disable-browser"});
    // The web interface announces its address on its output once it listens; one that cannot
    // start (its port taken, its certificate unreadable) ends instead, however long a loaded
    // machine takes to get there. Its reason is the whole story: no package was touched, so no
    // advice about packages follows.
    if (const std::optional<DWORD> code = webInterface.waitForOutputOrEnd(kWebInterfaceStartLimit)) {
        const std::string reason = trim(webInterface.errorOutput());
        throw error(kErrorSystem, kAgainNoAdvice, kStateUnset, kSupportUnset)
            << "The web interface did not start"
            << (reason.empty() ? " (exit code " + std::to_string(*code) + ")" : ": " + reason);
    }
    if (xmlOutputMode()) {
        TiXmlElement data("data");
        data.SetAttribute("secret", secret);
        Reporter(Reporter::STATUS_OK, translate("status_daemon_launched"), "").putXml(std::cout, &data);
    } else {
        std::cout << translate("status_daemon_launched") << "\n";
        std::cout.flush();
        std::cout << "Secret: " << secret;
        std::cout.flush();
    }
}

void answerStatusQuery() {
    if (Lock::getLock(kRunLock)) {
        // Which process to look at: a wizard left at a prompt holds the lock without a time-out.
        const std::string holder = runLockHolderText();
        StatusReporter(Reporter::STATUS_BUSY,
                       translate("status_locked_by_another") + (holder.empty() ? "" : "\n" + holder))
            .put(std::cout);
    } else {
        StatusReporter(Reporter::STATUS_OK, translate("status_not_locked")).put(std::cout);
    }
}

// Modes that answer and end without the installer lock.
void answerLockFreeMode(WorkMode mode) {
    switch (mode) {
        case WorkMode::service: runServiceMode(); break;
        case WorkMode::statusQuery: answerStatusQuery(); break;
        case WorkMode::version:
            std::cout << versionText() << "\n";
            std::cout.flush();
            break;
        case WorkMode::usage: printUsage(); break;
        case WorkMode::additionalSourceTypes: AddSourceTypesReporter().put(std::cout); break;
        case WorkMode::additionalSources:
            AddSourcesReporter(&Options::instance().additionalSources).put(std::cout);
            break;
        default: return;
    }
    exitWithSuccess();
}

// The bodies tests run in place of work modes (replaceWorkModeForTests).
std::map<WorkMode, std::function<void()>>& workModeReplacements() {
    static std::map<WorkMode, std::function<void()>> replacements;
    return replacements;
}

const ProcessStateReset replacementsReset(ResetLayer::installer, "work mode replacements",
                                          [] { workModeReplacements().clear(); });

ModeEnd callWorkMode(WorkMode mode, ModeEnd (*workMode)(const Options&)) {
    auto replacement = workModeReplacements().find(mode);
    if (replacement == workModeReplacements().end()) return workMode(Options::instance());
    replacement->second();
    return ModeEnd::completed;
}

ModeEnd runMirrorMode(const Options& options) {
    workMirror(options);
    return ModeEnd::completed;
}

// Handler D: a failed non-interactive run is handed to the error report and marks the progress
// record failed; the failure itself goes on to handler C.
ModeEnd runNonInteractiveMode() {
    try {
        return callWorkMode(WorkMode::nonInteractive, driver::work_noninteractive);
    } catch (const error& failure) {
        // A run the user stopped, and a selection with nothing to do, are no failures to report.
        recordRunFailure(failure);
        throw;
    } catch (const driver::SystemExit&) {
        throw;
    } catch (...) {
        Progress::fail("An unknown internal error has occurred.");
        throw;
    }
}

// A wizard or a command that did its work finishes the progress record.
ModeEnd finishedProgress(ModeEnd end) {
    if (end == ModeEnd::completed) Progress::finish();
    return end;
}

// The web interface: its certificate is ready, made when it must be, before its body runs.
ModeEnd runWebInterface() {
    Options& options = Options::instance();
    options.sslCert = webInterfaceCertificate(options);
    return callWorkMode(WorkMode::web, driver::web_ui);
}

ModeEnd runWorkMode(WorkMode mode) {
    switch (mode) {
        case WorkMode::console: return finishedProgress(callWorkMode(mode, driver::work_interactive));
        case WorkMode::nonInteractive: return finishedProgress(runNonInteractiveMode());
        case WorkMode::web: return runWebInterface();
        case WorkMode::mirror:
            LogLine(0) << translate("mirroring_mode_is_deprecated");
            return callWorkMode(mode, runMirrorMode);
        default: break;
    }
    throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_undef_wmode");
}

// Every download of the run goes through the options' proxy, with their number of retries.
void applyDownloadOptions(const Options& options) {
    applyProxyOptions(options.proxy);
    setDownloadRetryCount(options.downloadRetryCount);
}

// How the mode ended decides what is reported and the exit code.
[[noreturn]] void endRun(ModeEnd end) {
    switch (end) {
        case ModeEnd::completed: Reporter(Reporter::STATUS_OK, "", "").put(std::cout); exitWithSuccess();
        case ModeEnd::answered: exitWithSuccess();
        case ModeEnd::refused: exitWithError();
    }
    throw ZO_INTERNAL_ERROR();
}

// The web interface waited too long for a request: the run ends at once with success, without
// the exit functions (no notification, no pause).
[[noreturn]] void endAfterWebInterfaceTimeout() {
    setLogThreshold(LogOutput::console, 0);
    LogLine(0) << translate("webinterface_exit_by_timeout");
    throw driver::SystemExit{0};
}

// Handler B: another run holding installer lock 0 ends this one with the busy answer.
void refuseWhenLockedByAnotherRun() {
    try {
        if (!Lock::getLock(kRunLock)) return;
        if (Options::instance().command == OptionsCommand::showReleases)
            Reporter(Reporter::STATUS_ERROR, "Installer is busy.").put(std::cout);
        else
            Reporter(Reporter::STATUS_BUSY, translate("status_locked_by_another"), "").put(std::cout);
        exitWithError();
    } catch (error& failure) {
        failure.addContext(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_chk_exclusive");
        reportErrorAndExit(failure, "");
    }
}

// What a run killed part way left is settled before this one does anything: a file half way
// through its replacement, a package half installed or half removed, a settings export holding
// passwords, temporary files.
void settleKilledRuns() {
    settleInterruptedReplacements();
    settleInterruptedPackages();
    removeStaleSettingsExports();
    removeLeftoverTemporaryFiles();
}

// Handler C: the work mode runs under installer lock 0, held until the run ends (the lock is
// released while SystemExit unwinds this frame). Every case ends the run.
[[noreturn]] void runLockedMode(WorkMode mode) {
    refuseWhenLockedByAnotherRun();
    try {
        Lock runLock(kRunLock, false);
        const RunLockHolderRecord holder;
        logFileOpenedOnce();
        // From here on a stop leaves the machine as the run's own rollback leaves it.
        installConsoleStopHandler();
        settleKilledRuns();
        applyDownloadOptions(Options::instance());
        endRun(runWorkMode(mode));
    } catch (const driver::SystemExit&) {
        throw;
    } catch (error& failure) {
        if (isMissingOnDefaultServer(failure)) failure.setSupport(kSupportNeeded);
        reportErrorAndExit(failure, answeredErrorClass(failure));
    } catch (const tinybind::err& failure) {
        reportUnexpectedAndExit("An error occurred while parsing XML data: " + failure.message, failure.message);
    } catch (const PkgManager::unhappy&) {
        reportUnexpectedAndExit("", "Unexpected 'unhappy' exception caught");
    } catch (const WebUiTransport::timeout&) {
        endAfterWebInterfaceTimeout();
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {
        reportUnexpectedAndExit("", "Unexpected 'NeedSelfUpgrade' exception caught");
    } catch (const std::exception& failure) {
        std::string text = std::string("Unexpected '") + typeid(failure).name() + "' caught: " + failure.what();
        reportUnexpectedAndExit(text, text);
    } catch (const vexception& failure) {
        reportUnexpectedAndExit(cstr(failure.fullText()), failure.narrowText());
    } catch (...) {
        reportUnexpectedAndExit("Unexpected exception caught", "Unexpected exception caught");
    }
}

void reportInternalError() {
    try {
        LogLine(1) << "Internal error: unexpected exception caught";
        Reporter(Reporter::STATUS_ERROR, "Internal error: unexpected exception caught").put(std::cout);
    } catch (...) {
        // The last report of the run failed too: the exit code still says that the run failed.
    }
}

// Without a usable machine the run cannot even read its options: it says why and ends, before
// anything that would need the machine (the log file, the options, the exit functions).
// Nothing when there is none; else the line for the log that names a default machine.
std::optional<std::string> openMachine() {
    try {
        return openProcessMachine();
    } catch (const error& failure) {
        Reporter(Reporter::STATUS_ERROR, failure.text(), answeredErrorClass(failure).c_str()).put(std::cout);
        return std::nullopt;
    }
}

void answerBareVersion() {
    std::cout << build::kVersion << "\n";
    std::cout.flush();
    exitWithSuccess();
}

}  // namespace

namespace driver {

std::string startBanner(int argc, char** argv) {
    std::string banner = "\n\n" + translate("Zolvane") + " " + build::kVersion + " (built on " + build::kBuildStamp +
                         " svn rev. " + std::to_string(build::kRevision) + ") started at (timezone " +
                         standardTimeZoneName() + ") " + localTimeText() + "Command line arguments: ";
    for (const auto& argument : maskPasswordArguments(argc, argv)) banner += argument + " ";
    return banner;
}

void run(int argc, char** argv, const std::string& machineNote) {
    setEnv("ZOLVANE_VERSION", build::kVersion);
    // A run started by another one gets its passwords back from the environment.
    saveCommandLine(takeHandedOverArguments(std::vector<std::string>(argv, argv + argc)));
    ReportError::set_installer_info(build::kVersion, build::kBuildStamp, build::kRevision);
    LogLine(1) << startBanner(argc, argv);
    if (!machineNote.empty()) LogLine(1) << machineNote;

    WorkMode mode = WorkMode::console;
    try {
        mode = Options::instance().workMode;
        if (mode == WorkMode::bareVersion) answerBareVersion();
        logFileOpenedOnce();
        switchOnDebugOutput();
        // A newer installer in the cache takes the run over before any lock is looked at.
        if (Options::instance().selfUpgrade) SelfUpgrade::switch_to_cached_version();
        answerLockFreeMode(mode);
    } catch (const SystemExit&) {
        throw;
    } catch (const error& failure) {
        reportErrorAndExit(failure, answeredErrorClass(failure));
    }
    runLockedMode(mode);
}

int main(int argc, char** argv) {
    // A script that stops reading early (head, grep -q) must not end a run midway.
    prepareProcess();
    try {
        installProcessHooks();
        const std::optional<std::string> machineNote = openMachine();
        if (!machineNote) return 1;
        run(argc, argv, *machineNote);
    } catch (const SystemExit& exit) {
        return exit.code;
    } catch (const std::exception& failure) {
        // Seen when the program runs outside an emulated machine: say why on the error stream.
        std::cerr << failure.what() << "\n";
        reportInternalError();
    } catch (const vexception& failure) {
        std::cerr << failure.narrowText() << "\n";
        reportInternalError();
    } catch (...) {
        reportInternalError();
    }
    return 1;
}

}  // namespace driver

void exitWithSuccess() {
    sendNotifyMail(true);
    LogLine(3) << "Exit with success";
    pressEnterToExit();
    throw driver::SystemExit{0};
}

void exitWithError() {
    sendNotifyMail(false);
    if (xmlOutputMode()) throw driver::SystemExit{0};
    LogLine(3) << "Exit with error";
    pressEnterToExit();
    throw driver::SystemExit{1};
}

std::optional<NotifyMail> sendNotifyMail(bool success) {
    const std::string& address = Options::instance().notifyEmail;
    if (address.empty()) return std::nullopt;
    NotifyMail mail;
    mail.address = address;
    mail.subject = std::string(success ? "The Panel was successfully updated at " : "Failed to update the Panel at ") +
                   getHostName();
    mail.body = getNotifyBufferText() + "\n\n---\n" + translate("Zolvane") + ".";
    LogLine(1) << "A message was sent to " << address;
    return mail;
}

void pressEnterToExit() {
    const Options& options = Options::instance();
    if (!options.removeEverything || !options.interactiveUninstall) return;
    std::cout << translate("press_enter_to_exit") << "\n";
    std::cout.flush();
    std::cin.get();
}

void printUsage() {
    std::cout << translate("usage10") << translate("usage20") << translate("usage30");
    std::cout.flush();
}

void replaceWorkModeForTests(WorkMode mode, std::function<void()> body) {
    if (body)
        workModeReplacements()[mode] = std::move(body);
    else
        workModeReplacements().erase(mode);
}
