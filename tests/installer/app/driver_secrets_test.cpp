// The installer program as administrators and scripts run it, with a password planted in every
// place that takes one (options, the rc file, the settings of a product): the password shows
// nowhere, neither on the screen, in the XML status document, in any file of the machine (the
// log, the registry, the Windows Installer's records), in the error report, nor on the command
// line of the second process the service mode starts.
#include <gtest/gtest.h>

#include <boost/process.hpp>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installer/app/driver.h"
#include "installer/error_report/error_report.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/registry.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/feedback_receiver.h"
#include "tests/support/files.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_servers.h"

namespace fs = std::filesystem;
namespace bp = boost::process;

namespace {

using testsupport::eventually;
using testsupport::readFile;


// The values planted in the control panel's settings.
const char* const kPlainSettingSecret = "Db1Leak";        // of "db_pwd", a plain setting
const char* const kPasswordSettingSecret = "Ad1Leak-pw";  // of "admin_password", a password setting

// The sample with one more setting of the control panel's core: "db_pwd", a plain string whose id
// alone says that it holds a secret, handed to the panel's package as a property the way its
// password is.
fs::path panelWithPlainSecretSetting(const fs::path& directory) {
    return testsupport::copySampleWithEdits(
        kSampleSource, directory,
        {{"<setting id=\"http_port\"",
          "<setting id=\"db_pwd\" type=\"string\"><name>Database password</name></setting>"
          "<setting id=\"http_port\""},
         {"QUORL_ADMIN=[admin_login]", "QUORL_ADMIN=[admin_login] DB_PWD=[db_pwd]"}});
}

// The words of a debug run on the panel from `source` with both settings planted, then `words`.
std::vector<std::string> withPlantedSettings(const std::string& source, const std::vector<std::string>& words) {
    std::vector<std::string> all = {"--debug",
                                    "--source",
                                    source,
                                    "--set-option",
                                    std::string("db_pwd=") + kPlainSettingSecret,
                                    "--set-option",
                                    std::string("admin_password=") + kPasswordSettingSecret};
    all.insert(all.end(), words.begin(), words.end());
    return all;
}

// Fails for each planted value `text` holds, showing `where` and the text around it.
void expectNoPlantedSetting(const std::string& where, const std::string& text) {
    for (const std::string planted : {kPlainSettingSecret, kPasswordSettingSecret}) {
        const std::size_t at = text.find(planted);
        EXPECT_EQ(at, std::string::npos) << planted << " in " << where << ":\n"
                                         << text.substr(at < 300 ? 0 : at - 300, 600);
    }
}

// One way of planting a password: the words after the program and the rc file's text. `marker`
// is in every piece of the password that a separator could cut off.
struct Planting {
    const char* way;
    std::vector<std::string> words;
    std::string rcFile;  // none when empty
    std::string marker;
};

// The processes started with `tag` in their environment whose command line holds `word` (a
// process may have ended while it was looked at).
std::vector<pid_t> taggedProcesses(const std::string& tag, const std::string& word = "") {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environment = readFile(entry.path() / "environ");
        const std::string commandLine = readFile(entry.path() / "cmdline");
        if (environment.find("ZOLVANE_TEST_TAG=" + tag + '\0') != std::string::npos &&
            commandLine.find(word + '\0') != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Waits until the processes started with `tag` (the service mode's second ones) have ended;
// ends those still there after a minute.
void waitForTaggedProcesses(const std::string& tag) {
    // A web interface the service mode started serves until it is stopped.
    for (pid_t web : taggedProcesses(tag, "--web-interface")) ::kill(web, SIGKILL);
    if (eventually([&] { return taggedProcesses(tag).empty(); }, std::chrono::minutes(1))) return;
    for (pid_t left : taggedProcesses(tag)) ::kill(left, SIGKILL);
}

// The processes `parent` has started that are still running (of any of its threads).
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", ignored)) {
        std::istringstream list(readFile(task.path() / "children"));
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

struct ProgramRun {
    int code = -1;
    std::string output;  // standard output and standard error
};

class DriverSecretsTest : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        work_ = root_.string() + "-work";
        fs::create_directories(work_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
        InstallerFixture::TearDown();
    }

    fs::path rcFile() const { return host("C:\\.zolvanerc"); }

    void writeRcFile(const std::string& text) {
        std::error_code ignored;
        fs::remove(rcFile(), ignored);
        if (!text.empty()) std::ofstream(rcFile()) << text;
    }

    // Starts the program, its standard output going to `output` and its standard error beside it
    // (two files: two writers of one file would overwrite each other's text).
    static bp::child start(const std::vector<std::string>& words, const fs::path& output, const std::string& tag) {
        return bp::child(ZOLVANE_BIN_DIR "/vondrelis_installer", bp::args(words), bp::std_out > output.string(),
                         bp::std_err > output.string() + ".err", bp::std_in < bp::null,
                         bp::env["ZOLVANE_TEST_TAG"] = tag);
    }

    // What a program started with `output` printed: its standard output, then its standard error.
    static std::string printed(const fs::path& output) { return readFile(output) + readFile(output.string() + ".err"); }

    ProgramRun run(const std::vector<std::string>& words) {
        const fs::path output = work_ / "output";
        // The child writes over what an earlier run left without truncating it.
        fs::remove(output);
        fs::remove(output.string() + ".err");
        bp::child child = start(words, output, work_.string());
        child.wait();
        waitForTaggedProcesses(work_.string());  // what they write belongs to the run
        return ProgramRun{child.exit_code(), printed(output)};
    }

    // Every place the run may have left the password: each file of the machine, by name, but the
    // rc file the administrator wrote it into.
    std::vector<std::pair<std::string, std::string>> machineFiles() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (entry.is_regular_file() && entry.path() != rcFile())
                files.emplace_back(entry.path().string(), readFile(entry.path()));
        return files;
    }

    // The error report this run would send: its own failure, command line and source.
    static std::string errorReportOf(const std::vector<std::string>& arguments) {
        startFreshProcess();
        saveCommandLine(arguments);
        std::string message = "(no failure)";
        std::string source;
        for (std::size_t i = 1; i + 1 < arguments.size(); ++i)
            if (arguments[i] == "--source") source = arguments[i + 1];
        try {
            source = Options(arguments).source.text();
        } catch (const error& failure) {
            message = failure.report();
        }
        ReportError::set_source_url(source);
        return ReportError::compose_report(message);
    }

    // Runs the program as the planting says, with and without the XML status document, and
    // looks for the marker everywhere the run shows or keeps text.
    void expectHiddenEverywhere(const Planting& planting) {
        writeRcFile(planting.rcFile);
        std::vector<std::string> xmlWords = planting.words;
        xmlWords.insert(xmlWords.begin(), "--enable-xml-output");  // before a "--" that ends the options
        for (const auto& words : {planting.words, xmlWords}) {
            const ProgramRun result = run(words);
            EXPECT_EQ(result.output.find(planting.marker), std::string::npos) << planting.way << ", printed:\n"
                                                                              << result.output;
        }
        for (const auto& [name, text] : machineFiles())
            EXPECT_EQ(text.find(planting.marker), std::string::npos) << planting.way << ", in " << name;
        std::vector<std::string> arguments = planting.words;
        arguments.insert(arguments.begin(), "vondrelis_installer.exe");
        const std::string report = errorReportOf(arguments);
        EXPECT_EQ(report.find(planting.marker), std::string::npos) << planting.way << ", error report:\n" << report;
        writeRcFile("");
    }

    fs::path work_;
};

TEST_F(DriverSecretsTest, LocationPasswordsShowNowhereWithOrWithoutAScheme) {
    const Planting plantings[] = {
        {"no scheme", {"--source", "u:Lk1Leak@127.0.0.1/", "--show-additional-sources"}, "", "Lk1Leak"},
        {"http:/ form",
         {"--add-source", "repomd,1,http:/u:Lk2Leak@127.0.0.1/", "--show-additional-sources"},
         "",
         "Lk2Leak"},
        {"// form in the rc file",
         {"--show-additional-sources"},
         "ADDITIONAL_SOURCE = repomd,1,//u:Lk3Leak@127.0.0.1/\n",
         "Lk3Leak"},
        {"http:\\\\ form in the rc file", {"--version"}, "SOURCE = http:\\\\u:Lk4Leak@127.0.0.1\\\n", "Lk4Leak"},
        {"separators in the password",
         {"--source", "http://u:Lk5Leak/Lk5Leak?Lk5Leak#Lk5Leak@127.0.0.1/", "--version"},
         "",
         "Lk5Leak"},
        {"file:// location", {"--source", "file://u:Lk6Leak@127.0.0.1/share", "--version"}, "", "Lk6Leak"},
    };
    for (const Planting& planting : plantings) expectHiddenEverywhere(planting);
}

TEST_F(DriverSecretsTest, SettingPasswordsShowNowhereWhateverTheirNameOrLine) {
    const Planting plantings[] = {
        {"rc key without \"password\"", {"--version"}, "PROXY_PASSWD = St1Leak\nPROXY_PASS = St1Leak\n", "St1Leak"},
        {"rc line cut at a '-'", {"--version"}, "PROXY-PASSWORD=St2Leak\n", "St2Leak"},
        {"rc line cut at a blank", {"--version"}, "proxy password=St3Leak\n", "St3Leak"},
        {"--set-option cut at a '-'", {"--set-option", "PROXY-PASSWORD=St4Leak", "--version"}, "", "St4Leak"},
        {"--set-option cut at a blank", {"--set-option", "proxy password=St5Leak", "--version"}, "", "St5Leak"},
        {"--set-option pwd, pass, passwd",
         {"--set-option", "admin_pwd=St6Leak", "--set-option", "db_pass=St6Leak", "--set-option",
          "admin_passwd=St6Leak", "--version"},
         "",
         "St6Leak"},
        {"password as the fifth value in the rc file",
         {"--show-additional-sources"},
         "ADDITIONAL_SOURCE = repomd,1,http://127.0.0.1/,joe,St7Leak\nADDITIONAL_SOURCE = repomd,0,h,joe,St7Leak\n",
         "St7Leak"},
    };
    for (const Planting& planting : plantings) expectHiddenEverywhere(planting);
}

TEST_F(DriverSecretsTest, PasswordPushedOutOfItsOptionShowsNowhere) {
    const Planting plantings[] = {
        {"password option twice", {"--proxy-password", "--proxy-password", "Ps1Leak"}, "", "Ps1Leak"},
        {"after an option that takes a value", {"--source", "--proxy-password", "Ps2Leak"}, "", "Ps2Leak"},
        {"after the end of the options", {"--", "--proxy-password", "Ps3Leak"}, "", "Ps3Leak"},
    };
    for (const Planting& planting : plantings) expectHiddenEverywhere(planting);
}

TEST_F(DriverSecretsTest, ServiceModePasswordIsNotOnTheSecondProcesssCommandLine) {
    // A local source: the web interface the service mode starts reads its catalogue at once.
    const Planting planting{
        "--service-mode", {"--service-mode", "--source", "C:\\no-source\\", "--proxy-password", "Sv1Leak"}, "", "Sv1Leak"};
    const std::string tag = work_.string() + "/service";
    // Whatever fails below, no process of this test stays behind.
    struct EndTagged {
        std::string tag;
        ~EndTagged() {
            for (pid_t left : taggedProcesses(tag)) ::kill(left, SIGKILL);
        }
    } endTagged{tag};
    bp::child first = start(planting.words, work_ / "service-output", tag);
    // The second process lives for a tenth of a second or more; it is caught as a child of the
    // first and stopped while its command line is read.
    std::string commandLine;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (commandLine.empty() && first.running() && std::chrono::steady_clock::now() < deadline) {
        for (pid_t child : childrenOf(first.id())) {
            ::kill(child, SIGSTOP);
            const std::string line = readFile("/proc/" + std::to_string(child) + "/cmdline");
            ::kill(child, SIGCONT);
            // Until its exec a new child still shows the first process's command line.
            if (line.find(std::string("--web-interface") + '\0') != std::string::npos) commandLine = line;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(commandLine.empty()) << "the second process was not seen";
    EXPECT_NE(commandLine.find("--proxy-password"), std::string::npos) << "the option is still given";
    EXPECT_EQ(commandLine.find(planting.marker), std::string::npos) << commandLine;
    first.wait();
    EXPECT_EQ(first.exit_code(), 0) << printed(work_ / "service-output");
    EXPECT_EQ(printed(work_ / "service-output").find(planting.marker), std::string::npos);
    waitForTaggedProcesses(tag);
    expectHiddenEverywhere(planting);
}

// A plain setting whose id is a secret name, given on the command line, is as secret as a password
// setting: through a listing of the settings, an installation in text and a removal and an
// installation in XML, neither value shows anywhere. The settings export file that the panel's
// scripts read holds them during a run only.
TEST_F(DriverSecretsTest, APlainSettingWithASecretNameShowsItsValueNowhere) {
    const std::string source = panelWithPlainSecretSetting(work_ / "panel").string() + "/";
    ASSERT_EQ(0, run({"--disable-feedback"}).code);  // no failure here may start the sender
    struct Step {
        const char* name;
        std::vector<std::string> words;
        const char* printed;  // a text the step prints
    };
    const Step steps[] = {
        {"settings listing",
         {"--select-release-id", "quorl-17.5", "--show-components", "--show-options"},
         "    Option: db_pwd - \n      Current: *******\n"},
        {"installation", {"--select-release-id", "quorl-17.5", "--install-component", "core"}, "successfully"},
        {"removal in XML", {"--remove-everything", "--enable-xml-output"}, "status=\"ok\""},
        {"installation in XML",
         {"--select-release-id", "quorl-17.5", "--install-component", "core", "--enable-xml-output"},
         "install_ok"},
    };
    for (const Step& step : steps) {
        std::vector<std::string> words = withPlantedSettings(source, step.words);
        const ProgramRun result = run(words);
        EXPECT_EQ(0, result.code) << step.name << "\n" << result.output;
        EXPECT_NE(result.output.find(step.printed), std::string::npos) << step.name << "\n" << result.output;
        expectNoPlantedSetting(std::string(step.name) + ", printed", result.output);
        words.insert(words.begin(), "vondrelis_installer.exe");
        expectNoPlantedSetting(std::string(step.name) + ", error report", errorReportOf(words));
    }
    // The value went where the build sends it, masked in the log.
    const std::string log = readFile(host("C:\\VondrelisInstaller\\zolvane3.log"));
    EXPECT_NE(log.find("set component from option: [panel][db_pwd]=*\n"), std::string::npos);
    EXPECT_NE(log.find("command-line='QUORL_ADMIN=admin DB_PWD=* QUORL_PASSWORD=*'"), std::string::npos);
    EXPECT_FALSE(fs::exists(host("C:\\VondrelisInstaller\\quorl-settings.txt")));
    for (const auto& [name, text] : machineFiles()) expectNoPlantedSetting(name, text);
}

// A run that fails (the web hosting package refuses to install) sends its error report; neither
// the report nor anything else the run shows or leaves holds the planted values.
TEST_F(DriverSecretsTest, AFailedRunReportsWithoutThePlantedSettings) {
    const std::string source = panelWithPlainSecretSetting(work_ / "panel").string() + "/";
    const testservers::TlsFiles tls = testservers::makeCertificates(work_ / "tls");
    testsupport::FeedbackReceiver receiver(work_ / "receiver", tls);
    ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback", L"true"),
              ERROR_SUCCESS);
    setEnv("ZOLVANE_FEEDBACK_URL_FOR_TESTS", receiver.url());
    setEnv("ZOLVANE_FEEDBACK_CA_FILE_FOR_TESTS", tls.caCertificate.string());
    fs::create_directories(host("C:\\VondrelisInstaller"));
    testsupport::writeFile(host("C:\\VondrelisInstaller\\fail-web"), "");

    // In this process, whose installer carries the sender that reports to a loopback service.
    std::vector<std::string> arguments = withPlantedSettings(
        source, {"--select-release-id", "quorl-17.5", "--install-component", "core", "--install-component", "web"});
    arguments.insert(arguments.begin(), "vondrelis_installer.exe");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = driver::main(static_cast<int>(argv.size()), argv.data());
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(1, code) << printed;
    expectNoPlantedSetting("printed", printed);

    // Two reports go out, the failed package's and then the run's, each sent by a program of its
    // own: they may arrive in either order.
    std::string contents;
    for (int number : {1, 2}) {
        const std::optional<std::string> body = receiver.waitForBody(number);
        ASSERT_TRUE(body) << "report " << number << " did not arrive\n" << printed;
        const std::string content = testsupport::formField(*body, "content");
        expectNoPlantedSetting("an error report", content);
        expectNoPlantedSetting("an error report as sent", *body);
        contents += content;
    }
    EXPECT_NE(contents.find("fail-web"), std::string::npos) << contents;
    for (const auto& [name, text] : machineFiles()) expectNoPlantedSetting(name, text);
}

}  // namespace
