// The error report: what a run collects for it (the report-only log and the texts the work modes
// hand over), and how it is sent after a failure: the sender program carried inside this
// executable is written to the installer home directory and started with the report on its
// standard input. Whether it may be sent is decided by the feedback settings.
#pragma once

#include <boost/format/format_fwd.hpp>

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

class Package;

// Writes pieces of text to the collected log of the error report and, for a level of 0 or more,
// to the log at that level (without ending the log line). A negative level: report only.
class ReportLog {
public:
    explicit ReportLog(int level) : level_(level) {}

    // Logs `text` (level >= 0) as one piece of a line left open, then appends it to the
    // collected log when it is not empty. Returns this ReportLog so that writes chain.
    ReportLog& write(const std::string& text);

    ReportLog& operator<<(const std::string& text) { return write(text); }
    ReportLog& operator<<(const char* text) { return write(text ? text : ""); }
    // The package's printed form (name, version, architecture).
    ReportLog& operator<<(const Package& package);
    ReportLog& operator<<(const boost::format& format);
    // std::endl and the other stream manipulators, applied as a text stream applies them.
    ReportLog& operator<<(std::ostream& (*manipulator)(std::ostream&)) { return formatted(manipulator); }
    template <typename T>
    requires std::is_integral_v<T> ReportLog& operator<<(T number) { return formatted(number); }

private:
    template <typename T>
    ReportLog& formatted(const T& value) {
        std::ostringstream text;
        text << value;
        return write(text.str());
    }

    int level_;
};

// The process-wide report state and the sending of the report. Safe to use from the main thread
// and the background job at once.
class ReportError {
public:
    // Stores "Zolvane " + version + " (built on " + buildStamp + " svn rev. " + revision + ")".
    static void set_installer_info(const std::string& version, const std::string& buildStamp, int revision);
    // Stores the update-source location of the run (its URL password is masked in the report).
    static void set_source_url(const std::string& url);
    // Stores the printed summary of what the change installs (a ToInstallReporter's text).
    static void set_to_install(const std::string& toInstallText);
    // Stores "==== Packages ======================", a line break and a PackagesReporter's text.
    static void set_packages(const std::string& packagesText);
    // Stores `version` for the sender's " --version" only when `productId` is the product the
    // feedback settings name: ("panel", "panel"), ("hyk-sn", "hyk") or ("hyk-mn", "hykmn").
    static void set_product_version(const std::string& productId, const std::string& version);

    // Every saved program argument, the program path first, each followed by one blank, with
    // password values masked.
    static std::string command_line();

    // The path of "send-error-report.exe" in the installer home directory, written there (with
    // its directories) the first time in this process unless the file there is already the built
    // program as written (same bytes, rwxr-xr-x, no link, changeable by Administrators and
    // LocalSystem alone, not taken over from another account); later calls write nothing. Raises the
    // installer home directory's exceptions and `error` (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
    // when it cannot be written.
    static std::string write_utility();
    // write_utility() with every failure logged at level 2 and swallowed.
    static void install_utility();

    // When feedback is enabled and the collected log is not empty: composes the report
    // (`message`, the installer identification, the command line, the source URL, the
    // to-install and packages texts, the collected log) and starts the sender with it on its
    // standard input, without waiting. Always empties the collected log. Never raises: failures
    // are logged at level 2.
    static void send_report(const std::string& message);

    // Empties the collected log without sending it: the failures of a stopped run are the stop's.
    static void drop_report();

    // The report text send_report would hand over now for `message` (the collected log kept).
    static std::string compose_report(const std::string& message);
    // The collected log so far.
    static std::string collected_log();
    // The product version the sender will be given; empty when none is stored.
    static std::string product_version();
    // The state of a fresh process (nothing collected, no texts, sender not written). Part of
    // resetProcessState (system/process_state.h); a test calls it alone between its cases.
    static void reset();
};
