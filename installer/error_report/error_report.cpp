#include "installer/error_report/error_report.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "packages/package.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/home/installer_home.h"
#include "installer/options/command_line_options.h"
#include "installer/options/option_masking.h"
#include "system/atomic_file.h"
#include "system/checked_mark.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/process_state.h"
#include "system/text.h"
#include "system/vexception.h"

// The sender program's bytes, linked in by the build (cmake/send_error_report.cmake).
extern "C" const unsigned char zolvane_sender_image_begin[];
extern "C" const unsigned char zolvane_sender_image_end[];

namespace {

const char* const kSenderFileName = "send-error-report.exe";
const char* const kPackagesHeading = "==== Packages ======================\n";
const char* const kReportEnd = "====================================\n\n";

// The report state. Written by the main thread and, in the web mode, by the background job while
// the main thread serves pages, so every access holds the mutex.
struct ReportState {
    std::mutex mutex;
    std::string collectedLog;
    std::string installerInfo;
    std::string sourceUrl;
    std::string toInstallText;
    std::string packagesText;
    std::optional<std::string> productVersion;

    // Held while the sender is written, apart from `mutex`: the writing logs, and a thread that
    // holds the log may be writing to the collected log.
    std::mutex senderMutex;
    bool senderWritten = false;
};

ReportState& state() {
    static ReportState reportState;
    return reportState;
}

std::string_view senderImage() {
    return std::string_view(reinterpret_cast<const char*>(zolvane_sender_image_begin),
                            static_cast<std::size_t>(zolvane_sender_image_end - zolvane_sender_image_begin));
}

// Whether the file at `host` holds exactly `bytes`, read a piece at a time.
bool holdsExactly(const std::filesystem::path& host, std::string_view bytes) {
    std::ifstream file(host, std::ios::binary);
    std::vector<char> piece(64 * 1024);  // on the heap: fresh stack pages would each cost a fault
    while (file && !bytes.empty()) {
        file.read(piece.data(), static_cast<std::streamsize>(std::min(bytes.size(), piece.size())));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got == 0 || std::memcmp(piece.data(), bytes.data(), got) != 0) return false;
        bytes.remove_prefix(got);
    }
    return bytes.empty() && file.peek() == std::char_traits<char>::eof();
}

// Whether the sender at `path` is what writing it would leave there, so that it need not be
// written again: a plain file with no other name (no link, no second hard link through which it
// could change), executable as written, that only Administrators and LocalSystem may change and
// that this run did not have to take over from another account, holding the built program's bytes.
// Those bytes are read only when the sender lacks a current mark of this program: one written or
// found whole before keeps the mark until it, or this program, changes.
bool senderInPlace(const std::string& path, std::string_view image) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path host = hostPath(path);
    const fs::file_status status = fs::symlink_status(host, failure);
    if (failure || !fs::is_regular_file(status) ||
        (status.permissions() & fs::perms::mask) != fs::perms(0755) ||
        fs::file_size(host, failure) != image.size() || failure || fs::hard_link_count(host, failure) != 1 || failure)
        return false;
    std::string why;
    if (!onlyAdministratorsChanged(path, why)) return false;
    if (carriesCheckedMark(host)) return true;
    if (!holdsExactly(host, image)) return false;
    markChecked(host);
    return true;
}

std::string joinedPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '\\' || directory.back() == '/') return directory + name;
    return directory + "\\" + name;
}

// The product whose version the sender reports, for the feedback product of the settings.
bool isReportedProduct(const std::string& feedbackProduct, const std::string& productId) {
    return (feedbackProduct == "panel" && productId == "panel") ||
           (feedbackProduct == "hyk-sn" && productId == "hyk") || (feedbackProduct == "hyk-mn" && productId == "hykmn");
}

std::string takeCollectedLog() {
    std::lock_guard lock(state().mutex);
    std::string collected;
    collected.swap(state().collectedLog);
    return collected;
}

std::string composeWith(const std::string& message, const std::string& collected) {
    std::string commandLine = ReportError::command_line();
    std::lock_guard lock(state().mutex);
    const ReportState& report = state();
    return message + "\n" + report.installerInfo + "\n" + "Command line: " + commandLine + "\n" +
           "Source URL:   " + maskLocationPassword(report.sourceUrl) + "\n" + report.toInstallText +
           report.packagesText + kReportEnd + collected;
}

// The sender's arguments: the product version goes as one argument of its own, so no text from
// an update catalogue can reach a command interpreter.
std::vector<std::string> senderArguments(const std::string& senderPath) {
    std::vector<std::string> arguments{senderPath, "install"};
    std::lock_guard lock(state().mutex);
    if (state().productVersion) {
        arguments.emplace_back("--version");
        arguments.push_back(*state().productVersion);
    }
    return arguments;
}

void sendCollected(const std::string& message, const std::string& collected) {
    std::string senderPath = ReportError::write_utility();
    launchProgram(senderArguments(senderPath), composeWith(message, collected));
}

}  // namespace

// --- ReportLog -----------------------------------------------------------------------------------

ReportLog& ReportLog::write(const std::string& text) {
    if (level_ >= 0) LogLine(level_, false) << text;
    if (!text.empty()) {
        std::lock_guard lock(state().mutex);
        state().collectedLog += text;
    }
    return *this;
}

ReportLog& ReportLog::operator<<(const Package& package) { return write(package.toString()); }

ReportLog& ReportLog::operator<<(const boost::format& format) { return write(format.str()); }

// --- ReportError ---------------------------------------------------------------------------------

void ReportError::set_installer_info(const std::string& version, const std::string& buildStamp, int revision) {
    std::lock_guard lock(state().mutex);
    state().installerInfo =
        "Zolvane " + version + " (built on " + buildStamp + " svn rev. " + std::to_string(revision) + ")";
}

void ReportError::set_source_url(const std::string& url) {
    std::lock_guard lock(state().mutex);
    state().sourceUrl = url;
}

void ReportError::set_to_install(const std::string& toInstallText) {
    std::lock_guard lock(state().mutex);
    state().toInstallText = toInstallText;
}

void ReportError::set_packages(const std::string& packagesText) {
    std::lock_guard lock(state().mutex);
    state().packagesText = kPackagesHeading + packagesText;
}

void ReportError::set_product_version(const std::string& productId, const std::string& version) {
    LogLine(3) << "ReportError::set_product_version(" << productId << ", " << version << ")";
    if (!isReportedProduct(getFeedbackProduct(), productId)) return;
    std::lock_guard lock(state().mutex);
    state().productVersion = version;
}

std::string ReportError::command_line() {
    std::string line;
    for (const std::string& argument : maskPasswordArguments(savedCommandLine())) line += argument + " ";
    return line;
}

std::string ReportError::write_utility() {
    std::string path = joinedPath(getInstallerHomeDir(), kSenderFileName);
    std::lock_guard lock(state().senderMutex);
    if (state().senderWritten) return path;
    // Every run that installs calls here: a sender already in place is not written again.
    if (!senderInPlace(path, senderImage())) {
        fileops::create_directory(fileops::dirname(path));
        writeFileAtomically(path, senderImage(), true);
        markChecked(hostPath(path));
    }
    state().senderWritten = true;
    return path;
}

void ReportError::install_utility() {
    try {
        write_utility();
    } catch (const error& failure) {
        LogLine(2) << "Error occured while trying to install error report utility: " << failure.text();
    } catch (const vexception& failure) {
        LogLine(2) << "Error occured while trying to install error report utility: " << cstr(failure.fullText());
    } catch (const std::exception& failure) {
        LogLine(2) << "Error occured while trying to install error report utility: " << failure.what();
    } catch (...) {
        LogLine(2) << "Unknown error occured while trying to install error report utility.";
    }
}

void ReportError::send_report(const std::string& message) {
    // Whatever happens, what was collected belongs to this failure and is not sent again.
    const std::string collected = takeCollectedLog();
    if (!isFeedbackEnabled() || collected.empty()) return;
    try {
        sendCollected(message, collected);
    } catch (const error& failure) {
        LogLine(2) << "Error occured while trying to analyse error report: " << failure.text();
    } catch (const vexception& failure) {
        LogLine(2) << "Error occured while trying to analyse error report: " << cstr(failure.fullText());
    } catch (const std::exception& failure) {
        LogLine(2) << "Error occured while trying to analyse error report: " << failure.what();
    } catch (...) {
        LogLine(2) << "Unknown error occured while trying to analyse error report.";
    }
}

void ReportError::drop_report() { takeCollectedLog(); }

std::string ReportError::compose_report(const std::string& message) { return composeWith(message, collected_log()); }

std::string ReportError::collected_log() {
    std::lock_guard lock(state().mutex);
    return state().collectedLog;
}

std::string ReportError::product_version() {
    std::lock_guard lock(state().mutex);
    return state().productVersion.value_or("");
}

void ReportError::reset() {
    std::lock_guard lock(state().mutex);
    ReportState& report = state();
    report.collectedLog.clear();
    report.installerInfo.clear();
    report.sourceUrl.clear();
    report.toInstallText.clear();
    report.packagesText.clear();
    report.productVersion.reset();
    std::lock_guard senderLock(report.senderMutex);
    report.senderWritten = false;
}

namespace {
const ProcessStateReset reportReset(ResetLayer::installer, "error report", &ReportError::reset);
}
