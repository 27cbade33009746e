#include "installer/app/driver.h"

#include <gtest/gtest.h>

#include <boost/process.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "packages/pkg_manager.h"
#include "installer/app/work_modes.h"
#include "installer/error_report/error_report.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/home/installer_home.h"
#include "installer/net/downloader.h"
#include "installer/options/options.h"
#include "installer/run/progress.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/web/loop/web_ui_transport.h"
#include "messages/messages.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/registry.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/vexception.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/feedback_receiver.h"
#include "tests/support/files.h"
#include "tests/support/test_servers.h"

namespace {

namespace fs = std::filesystem;

class DriverTest : public InstallerFixture {
protected:
    // Runs the program in this process; returns its exit code and what it printed.
    int runProgram(std::vector<std::string> arguments, std::string& printed) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        testing::internal::CaptureStdout();
        int code = driver::main(static_cast<int>(argv.size()), argv.data());
        printed = testing::internal::GetCapturedStdout();
        return code;
    }
};

TEST_F(DriverTest, ChildrenOfTheProgramSeeItsVersion) {
    std::string printed;
    ASSERT_EQ(0, runProgram({"vondrelis_installer", "--version"}, printed));
    EXPECT_EQ(printed, "Quorl Installer 3.17.29 (built on Aug  4 2015 14:44:38)\n");

    std::ostringstream output;
    try {
        ASSERT_EQ(0u, runCommand("echo \"$ZOLVANE_VERSION\"", false, true, &output));
    } catch (const error& failure) {
        FAIL() << failure.text();
    }
    EXPECT_EQ(output.str(), "3.17.29\n");
}

// The program itself, run on this test's machine with `words`; returns its exit code.
int runBuiltProgram(const std::vector<std::string>& words) {
    boost::process::child child(ZOLVANE_BIN_DIR "/vondrelis_installer", boost::process::args(words),
                                boost::process::std_out > boost::process::null,
                                boost::process::std_err > boost::process::null,
                                boost::process::std_in < boost::process::null);
    child.wait();
    return child.exit_code();
}

// The shared libraries the built program loaded for `words` on this test's machine, as the
// dynamic loader reports them.
std::string librariesLoadedBy(const std::vector<std::string>& words) {
    boost::process::ipstream loaderReport;
    boost::process::environment environment = boost::this_process::environment();
    environment["LD_DEBUG"] = "files";
    boost::process::child child(ZOLVANE_BIN_DIR "/vondrelis_installer", boost::process::args(words), environment,
                                boost::process::std_out > boost::process::null,
                                boost::process::std_err > loaderReport,
                                boost::process::std_in < boost::process::null);
    std::string report((std::istreambuf_iterator<char>(loaderReport)), std::istreambuf_iterator<char>());
    child.wait();
    return report;
}

// Most runs transfer nothing: the transfer library is loaded by the first transfer, not at start.
TEST_F(DriverTest, OnlyATransferLoadsTheTransferLibrary) {
    testservers::clearProxyEnvironment();
    const fs::path sample = fs::path(ZOLVANE_BIN_DIR) / "../samples/update-source";
    EXPECT_EQ(librariesLoadedBy({"--version"}).find("libcurl"), std::string::npos);
    EXPECT_EQ(librariesLoadedBy({"--source", sample.string() + "/", "--show-releases"}).find("libcurl"),
              std::string::npos);

    testservers::HttpTestServer server(sample, host("C:\\server"));
    EXPECT_NE(librariesLoadedBy({"--source", server.url(), "--show-releases"}).find("libcurl"), std::string::npos);
}

TEST_F(DriverTest, OnlyTheWebInterfaceMakesItsCertificate) {
    // A registered browser makes the web interface the default mode, and SSL is asked for.
    fs::path browser = host("C:\\Browser\\browser.exe");
    fs::create_directories(browser.parent_path());
    testsupport::writeFile(browser, "browser");
    registry::write(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", L"", L"\"C:\\Browser\\browser.exe\" \"%1\"");
    const std::string sample = (fs::path(ZOLVANE_BIN_DIR) / "../samples/update-source").string() + "/";

    ASSERT_EQ(0, runBuiltProgram({"--source", sample, "--with-ssl", "--show-releases"}));
    const fs::path certificate = host(getInstallerHomeDir() + "\\zolvane.pem");
    EXPECT_TRUE(fs::exists(host(getInstallerHomeDir() + "\\zolvane3.log"))) << "the listing did not run";
    EXPECT_FALSE(fs::exists(certificate)) << "a listing made the web interface's certificate";

    // The web interface serves until it is stopped; one that cannot start ends at once.
    boost::process::child web(ZOLVANE_BIN_DIR "/vondrelis_installer",
                              boost::process::args({"--source", sample, "--web-interface", "--with-ssl",
                                                    "--disable-browser"}),
                              boost::process::std_out > boost::process::null,
                              boost::process::std_err > boost::process::null,
                              boost::process::std_in < boost::process::null);
    EXPECT_TRUE(testsupport::eventually([&] { return fs::exists(certificate) || !web.running(); },
                                        std::chrono::seconds(60)));
    std::error_code ignored;
    web.terminate(ignored);
    web.wait(ignored);
    EXPECT_TRUE(fs::exists(certificate)) << "the web interface started without its certificate";
}

// A server that answers half a file and then nothing ends the run after the stall time-out of
// each attempt, not never; the installer lock is free for the next run.
TEST_F(DriverTest, AStalledServerEndsTheRunWithinItsTimeOutsAndFreesTheLock) {
    const fs::path served = root_ / "served";
    testsupport::writeFile(served / "products.inf3", "<?xml version=\"1.0\"?>\n<products>" +
                                                         std::string(4096, ' ') + "</products>\n");
    testservers::clearProxyEnvironment();
    testservers::HttpTestServer http(served, root_ / "http");
    setSendFeedback(false);
    setDownloadStallTimeout(std::chrono::seconds(1));
    setDownloadRetryPause(std::chrono::milliseconds(10));

    std::string printed;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(1, runProgram({"vondrelis_installer", "--source", http.url() + "_/stalled/", "--show-releases",
                             "--download-retry-count", "1"},
                            printed));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_NE(printed.find("No data arrived for 1 seconds"), std::string::npos) << printed;
    EXPECT_EQ(2, http.requestCount("/_/stalled/products.inf3"));

    const std::string sample = (fs::path(ZOLVANE_BIN_DIR) / "../samples/update-source").string() + "/";
    EXPECT_EQ(0, runBuiltProgram({"--source", sample, "--show-releases"}));
}

// Every file of the machine with the time it was last written, but the log's.
std::map<fs::path, fs::file_time_type> machineFilesWithoutTheLog(const fs::path& root) {
    std::map<fs::path, fs::file_time_type> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file() && entry.path().filename() != "zolvane3.log")
            files[entry.path()] = entry.last_write_time();
    return files;
}

TEST_F(DriverTest, AnswersThatDoNoWorkWriteNothingButTheLog) {
    for (const char* answer : {"--version", "--help", "--show-additional-source-types"}) {
        // The first run makes the installer's home and its log, the next protects the new log.
        ASSERT_EQ(0, runBuiltProgram({answer})) << answer;
        ASSERT_EQ(0, runBuiltProgram({answer})) << answer;
        const auto before = machineFilesWithoutTheLog(root_);
        ASSERT_EQ(0, runBuiltProgram({answer})) << answer;
        EXPECT_EQ(machineFilesWithoutTheLog(root_), before) << answer << " wrote a file";
    }
}

TEST_F(DriverTest, BannerNamesTheBuildTheTimeZoneAndEveryArgumentWithPasswordsMasked) {
    std::vector<std::string> arguments = {"vondrelis_installer", "--proxy-password", "s3cret", "--version"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    std::string banner = driver::startBanner(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(
        banner.rfind(
            "\n\nQuorl Installer 3.17.29 (built on Aug  4 2015 14:44:38 svn rev. 343808) started at (timezone UTC) ",
            0),
        0u)
        << banner;
    EXPECT_NE(banner.find("\nCommand line arguments: vondrelis_installer --proxy-password * --version "),
              std::string::npos)
        << banner;
    EXPECT_EQ(banner.find("s3cret"), std::string::npos);
}

TEST_F(DriverTest, NotifyMailTellsTheOutcomeOnThisHostAndCarriesTheRunsImportantLines) {
    Options::instance().notifyEmail = "admin@example.com";
    LogLine(1) << "Installing the mail component";
    LogLine(2) << "a detail for the log file only";
    const struct {
        bool success;
        const char* subject;
    } cases[] = {{true, "The Panel was successfully updated at localhost"},
                 {false, "Failed to update the Panel at localhost"}};
    for (const auto& wanted : cases) {
        const std::optional<NotifyMail> mail = sendNotifyMail(wanted.success);
        ASSERT_TRUE(mail) << wanted.subject;
        EXPECT_EQ("admin@example.com", mail->address);
        EXPECT_EQ(wanted.subject, mail->subject);
        EXPECT_NE(std::string::npos, mail->body.find("Installing the mail component")) << mail->body;
        EXPECT_EQ(std::string::npos, mail->body.find("a detail for the log file only")) << mail->body;
        const std::string signature = "\n\n---\nQuorl Installer.";
        ASSERT_GE(mail->body.size(), signature.size());
        EXPECT_EQ(signature, mail->body.substr(mail->body.size() - signature.size()));
    }
    EXPECT_NE(std::string::npos, getNotifyBufferText().find("A message was sent to admin@example.com"));
}

TEST_F(DriverTest, NoNotifyMailWithoutAnAddress) {
    EXPECT_FALSE(sendNotifyMail(true));
    EXPECT_EQ(std::string::npos, getNotifyBufferText().find("A message was sent"));
}

// ---- The driver's handlers, met by work modes that raise ------------------------------------

// Runs the program with a work mode that does what the test says (raises, mostly), and keeps what
// the run printed and logged.
class DriverHandlerTest : public DriverTest {
protected:
    struct Run {
        int code;
        std::string printed;  // standard output
        std::string log;      // the log file of the run, debug lines included
    };

    // Runs the program with `words` in work mode `mode`, whose body is `body`, as a fresh process
    // on this test's machine, in which `prepare` runs first. The run writes a notification, whose
    // log line shows that the run ended through an exit function.
    Run runWithMode(WorkMode mode, const std::vector<std::string>& words, std::function<void()> body,
                    const std::function<void()>& prepare = {}) {
        startFreshProcess();
        if (prepare) prepare();
        replaceWorkModeForTests(mode, std::move(body));
        std::vector<std::string> arguments = {"vondrelis_installer", "--debug", "--truncate-log", "--notify-email",
                                              "admin@example.test"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        Run run;
        run.code = runProgram(arguments, run.printed);
        run.log = testsupport::readFile(host(getInstallerHomeDir() + "\\zolvane3.log"));
        return run;
    }

    static ProgressRecord progress() {
        Progress hold;
        return hold.data();
    }

    fs::path senderOnDisk() const { return host(getInstallerHomeDir() + "\\send-error-report.exe"); }
};

// What every report-and-exit case of the locked modes shows: exit code 1 through exitWithError.
void expectEndedWithError(const std::string& name, const auto& run) {
    EXPECT_EQ(run.code, 1) << name;
    EXPECT_NE(run.log.find("Exit with error"), std::string::npos) << name;
    EXPECT_NE(run.log.find("A message was sent to admin@example.test"), std::string::npos) << name;
}

TEST_F(DriverHandlerTest, EveryFailureOfALockedModeIsReportedAndEndsTheRunWithError) {
    const std::string runtimeText = std::string("Unexpected '") + typeid(std::runtime_error).name() + "' caught: odd";
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string printed;   // the whole of standard output
        std::string logged;    // a log line the handler writes; empty: none is expected
        std::string unlogged;  // a text that must not reach the log
    };
    const Case cases[] = {
        {"error", [] { throw error(kErrorUser, 1, 1, 1) << "The catalogue is gone."; },
         "\nERROR: The catalogue is gone.\n\n", "Error: The catalogue is gone.\n", ""},
        {"error not logged again",
         [] {
             error failure(kErrorUser, 1, 1, 1);
             failure.addTag(kTagNotLoggedAgain);
             throw failure << "Said before.";
         },
         "\nERROR: Said before.\n\n", "", "Error: Said before."},
        {"XML parse failure", [] { throw tinybind::err(3, "bad element"); }, "\nERROR: bad element\n",
         "An error occurred while parsing XML data: bad element\n", ""},
        {"resolver unhappy", [] { throw PkgManager::unhappy(); }, "\nERROR: Unexpected 'unhappy' exception caught\n",
         "", "unhappy"},
        {"self-upgrade needed", [] { throw SelfUpgrade::NeedSelfUpgrade(); },
         "\nERROR: Unexpected 'NeedSelfUpgrade' exception caught\n", "", "NeedSelfUpgrade"},
        {"standard exception", [] { throw std::runtime_error("odd"); }, "\nERROR: " + runtimeText + "\n",
         runtimeText + "\n", ""},
        {"Windows-layer exception",
         [] {
             throw vexception(L"Access is denied.", VExceptionFrame{L"Unable to open key", "openKey", 12});
         },
         "\nERROR: Access is denied.\n", "Access is denied.\n   at Unable to open key(openKey line 12)\n", ""},
        {"anything else", [] { throw 7; }, "\nERROR: Unexpected exception caught\n", "Unexpected exception caught\n",
         ""},
    };
    for (const Case& c : cases) {
        Run run = runWithMode(WorkMode::console, {"--console-interface"}, c.raise);
        expectEndedWithError(c.name, run);
        EXPECT_EQ(run.printed, c.printed) << c.name;
        if (!c.logged.empty()) {
            EXPECT_NE(run.log.find(c.logged), std::string::npos) << c.name << "\n" << run.log;
        }
        if (!c.unlogged.empty()) {
            EXPECT_EQ(run.log.find(c.unlogged), std::string::npos) << c.name << "\n" << run.log;
        }
    }
}

// A script acts on the class an answer names; an error raised without codes has none to name.
TEST_F(DriverHandlerTest, XmlAnswersNameTheErrorClassOnlyOfAnErrorThatHasOne) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string errorClass;  // the answer's attribute; empty: the answer has none
    };
    const Case cases[] = {
        {"user error", [] { throw error(kErrorUser, 1, 1, 1) << "Wrong."; }, "error_class=\"user\" />\n"},
        {"error without codes", [] { throw error() << "Empty prod_id in best_with"; }, ""},
        {"unknown class", [] { throw error(9, 1, 1, 1) << "Odd."; }, ""},
    };
    for (const Case& c : cases) {
        Run run = runWithMode(WorkMode::console, {"--console-interface", "--enable-xml-output"}, c.raise);
        EXPECT_EQ(run.code, 0) << c.name;
        EXPECT_NE(run.printed.find("<zolvane status=\"error\" error_message=\""), std::string::npos)
            << c.name << "\n" << run.printed;
        if (c.errorClass.empty())
            EXPECT_EQ(run.printed.find("error_class"), std::string::npos) << c.name << "\n" << run.printed;
        else
            EXPECT_NE(run.printed.find(c.errorClass), std::string::npos) << c.name << "\n" << run.printed;
    }
}

TEST_F(DriverHandlerTest, FileMissingOnTheDefaultUpdateServerNeedsSupport) {
    struct Case {
        std::string url;
        int code;
        const char* supportSentence;
    };
    const Case cases[] = {
        {std::string(kDefaultUpdateSource) + "quorl/products.inf3", 404, "error_supp_need"},
        {std::string(kDefaultUpdateSource) + "quorl/products.inf3", 500, "error_supp_maybe"},
        {"http://mirror.test/quorl/products.inf3", 404, "error_supp_maybe"},
    };
    for (const Case& c : cases) {
        Run run = runWithMode(WorkMode::console, {"--console-interface"}, [&] {
            http_error failure(c.url, c.code);
            failure << "Download failed.";
            throw failure;  // not the `error&` that << returns: the handler must see an http_error
        });
        expectEndedWithError(c.url, run);
        EXPECT_NE(run.printed.find(translate(c.supportSentence)), std::string::npos) << c.url << " " << c.code;
        EXPECT_NE(run.log.find("Error: Download failed."), std::string::npos) << c.url;
    }
}

TEST_F(DriverHandlerTest, WebInterfaceTimeoutEndsTheRunAtOnceWithSuccess) {
    Run run = runWithMode(WorkMode::web, {"--web-interface"}, [] { throw WebUiTransport::timeout(); });
    EXPECT_EQ(run.code, 0);
    // The console was silent while the web interface ran; the farewell reaches it.
    EXPECT_EQ(logThreshold(LogOutput::console), 0);
    EXPECT_EQ(run.printed, translate("webinterface_exit_by_timeout") + "\n");
    EXPECT_NE(run.log.find(translate("webinterface_exit_by_timeout")), std::string::npos);
    for (const char* notWritten : {"Exit with", "A message was sent"})
        EXPECT_EQ(run.log.find(notWritten), std::string::npos) << notWritten;
}

TEST_F(DriverHandlerTest, TheWebInterfacesCertificateIsReadyBeforeItsBodyRuns) {
    std::string certificate;
    bool ready = false;
    Run run = runWithMode(WorkMode::web, {"--web-interface", "--with-ssl"}, [&] {
        certificate = Options::instance().sslCert;
        ready = fs::exists(host(certificate));
    });
    EXPECT_EQ(run.code, 0) << run.printed;
    EXPECT_EQ(certificate, getInstallerHomeDir() + "\\zolvane.pem");
    EXPECT_TRUE(ready);
}

TEST_F(DriverHandlerTest, AWebInterfaceWhoseCertificateCannotBeMadeDoesNotStart) {
    bool started = false;
    Run run = runWithMode(
        WorkMode::web, {"--web-interface", "--with-ssl"}, [&] { started = true; },
        [this] {
            fs::create_symlink(host("C:\\Elsewhere\\planted.pem"), host(getInstallerHomeDir() + "\\zolvane.pem"));
        });
    expectEndedWithError("certificate", run);
    EXPECT_NE(run.printed.find(translate("err_ssl_strong_recomended")), std::string::npos) << run.printed;
    EXPECT_FALSE(started);
}

TEST_F(DriverHandlerTest, ExitRaisedByAModePassesEveryHandler) {
    for (WorkMode mode : {WorkMode::console, WorkMode::nonInteractive}) {
        const char* word = mode == WorkMode::console ? "--console-interface" : "--show-components";
        Run run = runWithMode(mode, {word}, [] { throw driver::SystemExit{5}; });
        EXPECT_EQ(run.code, 5) << word;
        EXPECT_EQ(run.printed, "") << word;
        EXPECT_FALSE(progress().finished) << word;
    }
}

TEST_F(DriverHandlerTest, ModeThatReturnsEndsWithTheOkReportAndAFinishedProgress) {
    for (WorkMode mode : {WorkMode::console, WorkMode::nonInteractive}) {
        const char* word = mode == WorkMode::console ? "--console-interface" : "--show-components";
        Run run = runWithMode(
            mode, {word}, [] {}, [] { Progress::fail("an earlier job"); });
        EXPECT_EQ(run.code, 0) << word;
        EXPECT_EQ(run.printed, "\n\n") << word;
        EXPECT_TRUE(progress().finished) << word;
        EXPECT_FALSE(progress().failed) << word;
    }
}

TEST_F(DriverHandlerTest, FailedNonInteractiveRunIsSentAsAnErrorReportAndFailsTheProgress) {
    fs::path work = root_ / "receiver";
    testservers::TlsFiles tls = testservers::makeCertificates(work / "tls");
    testsupport::FeedbackReceiver receiver(work, tls);
    ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback", L"true"),
              ERROR_SUCCESS);

    const error failure = error(kErrorRepository, 1, 1, 2) << "The build cannot be read.";
    Run run = runWithMode(
        WorkMode::nonInteractive, {"--show-components"},
        [&] {
            // What the mode and the loaded build do before the failure: feedback is allowed.
            setFeedbackDefaultOn();
            setFeedbackAllowed(true);
            throw failure;
        },
        [&] {
            setEnv("ZOLVANE_FEEDBACK_URL_FOR_TESTS", receiver.url());
            setEnv("ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS", tls.caCertificate.string());
        });
    expectEndedWithError("report", run);
    EXPECT_EQ(run.printed, "\nERROR: " + failure.report() + "\n");
    const ProgressRecord record = progress();
    EXPECT_TRUE(record.finished);
    EXPECT_TRUE(record.failed);
    EXPECT_EQ(record.error, failure.report());

    std::optional<std::string> body = receiver.waitForBody(1);
    ASSERT_TRUE(body) << "no report arrived";
    const std::string content = testsupport::formField(*body, "content");
    EXPECT_EQ(content.rfind(failure.text() + "\n", 0), 0u) << content;
    EXPECT_NE(content.find("\n\nERROR: \n" + failure.report() + "\n"), std::string::npos) << content;
    // The report's text is only in the report: the log has the driver's own "Error: " line.
    EXPECT_EQ(run.log.find("ERROR: \n"), std::string::npos) << run.log;
}

TEST_F(DriverHandlerTest, NonInteractiveFailuresThatAreNoFaultSendNothingButStillFailTheProgress) {
    ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback", L"true"),
              ERROR_SUCCESS);
    struct Case {
        const char* name;
        std::function<void()> raise;
        std::string progressError;
    };
    const Case cases[] = {
        {"all installed",
         [] {
             error nothingToDo(kErrorUser, 1, 1, 1);
             nothingToDo.addTag(kTagNoReport);
             throw nothingToDo << "Everything is installed.";
         },
         "Everything is installed.\n"},
        {"stopped by the user",
         [] {
             requestTermination();
             checkTermination();
         },
         translate("user_canceled") + "\n"},
        {"not an error", [] { throw std::runtime_error("odd"); }, "An unknown internal error has occurred."},
    };
    for (const Case& c : cases) {
        Run run = runWithMode(
            WorkMode::nonInteractive, {"--show-components"},
            [&] {
                setFeedbackDefaultOn();
                setFeedbackAllowed(true);
                ReportLog(1) << "collected before the failure";
                c.raise();
            },
            [] { setEnv("ZOLVANE_FEEDBACK_URL_FOR_TESTS", "https://127.0.0.1:9/"); });
        expectEndedWithError(c.name, run);
        // Sending starts by writing the sender; a report that is not sent never gets that far.
        EXPECT_FALSE(fs::exists(senderOnDisk())) << c.name;
        const ProgressRecord record = progress();
        EXPECT_TRUE(record.failed) << c.name;
        EXPECT_EQ(record.error, c.progressError) << c.name;
    }
}

}  // namespace
