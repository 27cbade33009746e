// The console wizard as an administrator meets it: the installer program on a pseudo-terminal
// (80x24) of a fresh machine with the sample update source, each page read up to a deadline and
// answered; what the run left read from the machine with `zolvane-machine`, the log, and the
// installer's home.
#pragma once

#include <gtest/gtest.h>

#include <boost/process.hpp>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "system/registry.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/pty_session.h"
#include "tests/support/sample_source.h"

namespace consolewizard {

namespace fs = std::filesystem;
namespace bp = boost::process;

using testsupport::PtySession;
using testsupport::readFile;

inline const std::string kWelcomePrompt = "Select an action [N]: ";
inline const std::string kSourcePrompt = "Select an action and press ENTER [N]: ";
inline const std::string kReleasesTitle = "Select a Product Version";
inline const std::string kActionPrompt = "Select an action [N]: ";
inline const std::string kPressEnter = "Press ENTER to continue...";
inline const std::string kListedOnly = "Please choose one of the listed options.";
inline const std::string kTypesTitle = "Select the installation type for Quorl";
inline const std::string kComponentsPrompt = "Type a number or a character of desired action [N]: ";
inline const std::string kGroupPrompt = "Type a number or a character of desired action [L]: ";
inline const std::string kSettingsTitle = "Component Settings";
inline const std::string kPackagesTitle = "Packages to Install";
inline const std::string kApplied = "The changes were applied successfully.";
inline const std::string kPanel = "{5A1E0C2D-7B1F-4C43-9E61-17050000C0DE}";
inline const std::string kWeb = "{5A1E0C2D-7B1F-4C43-9E61-17050000BEB0}";

// One exchange: wait for the screen to show `shown`, then type `typed`.
struct Exchange {
    std::string shown;
    std::string typed;
};

class ConsoleWizardFixture : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        work_ = root_.string() + "-work";
        fs::create_directories(work_);
        sample_ = kSampleSource.string() + "/";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
        MachineRootFixture::TearDown();
    }

    static std::string program() { return ZOLVANE_BIN_DIR "/vondrelis_installer"; }

    std::unique_ptr<PtySession> start(const std::vector<std::string>& words,
                                      const PtySession::Variables& variables = {}) {
        PtySession::Variables all = {{"ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR}};
        all.insert(all.end(), variables.begin(), variables.end());
        return std::make_unique<PtySession>(program(), words, all);
    }

    // Answers each exchange in order; false as soon as one is not shown.
    static bool drive(PtySession& session, const std::vector<Exchange>& exchanges) {
        for (const Exchange& exchange : exchanges)
            if (!session.answer(exchange.shown, exchange.typed)) return false;
        return true;
    }

    // The administrator's answer on error reports, given before the run.
    void decideFeedback() {
        ASSERT_EQ(registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"SendFeedback", L"false"),
                  ERROR_SUCCESS);
    }

    std::string logText() const { return homeFile("zolvane3.log"); }
    // A file of the installer's home directory; empty when there is none.
    std::string homeFile(const std::string& name) const {
        return readFile(host("C:\\VondrelisInstaller\\" + name));
    }

    // What `zolvane-machine` prints for `words` on this machine.
    std::string machineTool(const std::vector<std::string>& words) {
        const fs::path out = work_ / "tool";
        fs::remove(out);
        bp::child child(ZOLVANE_BIN_DIR "/zolvane-machine", bp::args(words), bp::std_out > out.string(),
                        bp::std_err > bp::null, bp::std_in < bp::null);
        child.wait();
        return readFile(out);
    }

    // The installer run without a terminal, its exit code.
    int runQuietly(const std::vector<std::string>& words) {
        bp::child child(program(), bp::args(words), bp::std_out > bp::null, bp::std_err > bp::null,
                        bp::std_in < bp::null, bp::env["ZOLVANE_BIN_DIR"] = ZOLVANE_BIN_DIR);
        child.wait();
        return child.exit_code();
    }

    // Quorl `release` installed whole by the non-interactive mode from `source`.
    void installEverything(const std::string& source, const std::string& release) {
        ASSERT_EQ(0, runQuietly({"--source", source, "--select-product-id", "panel", "--select-release-id", release,
                                 "--install-everything", "--set-option", "admin_password=demo-Pa55word"}));
    }

    // The welcome and source pages passed, `release` chosen on the release page (the product's
    // line opened first unless it is installed) and confirmed.
    std::vector<Exchange> toRelease(int releaseLine, bool productOpen = false) const {
        std::vector<Exchange> steps = {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}};
        if (!productOpen) steps.push_back({kActionPrompt, "1\r"});
        steps.push_back({kActionPrompt, std::to_string(releaseLine) + "\r"});
        steps.push_back({kActionPrompt, "N\r"});
        return steps;
    }

    // From the start to the installation-type page of 17.5 on a fresh machine, past its caution.
    std::vector<Exchange> toInstallationTypes() const {
        std::vector<Exchange> steps = {{kWelcomePrompt, "N\r"},
                                       {kSourcePrompt, "N\r"},
                                       {kActionPrompt, "1\r"},
                                       {"(*) Quorl 17.5", ""},
                                       {kActionPrompt, "N\r"},
                                       {"restarts the web server during installation.\n" + kPressEnter, "\r"}};
        return steps;
    }

    // The settings of the control panel answered as they are asked: the login kept, the password
    // typed twice, port 8881, the rest kept or given; then on.
    static std::vector<Exchange> panelSettings(const std::string& password = "demo-Pa55word") {
        return {{"Administrator login [admin]: ", "\r"},
                {"Administrator password: ", password + "\r"},
                {"Retype the password: ", password + "\r"},
                {"Port of the panel [8880]: ", "8881\r"},
                {"Serve the panel over HTTPS [yes]: ", "\r"},
                {"Directory for hosted sites: ", "C:\\Sites\r"},
                {"Enter a number to select an item [1]: ", "\r"},
                {"all required parameters were defined.", ""},
                {kActionPrompt, "N\r"}};
    }

    // From the installation-type page of a fresh machine, the typical type with its settings, up
    // to the packages page.
    static std::vector<Exchange> typicalToPackages() {
        std::vector<Exchange> steps = {{kTypesTitle, ""}, {kActionPrompt, "N\r"}, {kSettingsTitle, ""},
                                       {kActionPrompt, "N\r"}};
        for (const Exchange& step : panelSettings()) steps.push_back(step);
        steps.push_back({"Packages to install: ", ""});
        return steps;
    }

    // The variables that run the program in `language`, its locale compiled into the work
    // directory; fails the test when it cannot be compiled.
    PtySession::Variables languageVariables(const std::string& language) {
        const fs::path locales = work_ / "locales";
        fs::create_directories(locales);
        bp::child define("/usr/bin/localedef",
                         bp::args({"-c", "-i", language, "-f", "UTF-8", (locales / (language + ".UTF-8")).string()}),
                         bp::std_out > bp::null, bp::std_err > bp::null);
        define.wait();
        EXPECT_TRUE(fs::exists(locales / (language + ".UTF-8"))) << language;
        const fs::path lsan = work_ / "lsan.supp";
        // glibc keeps the locale path list it builds from LOCPATH for the whole process.
        testsupport::writeFile(lsan, "leak:__argz_add_sep\n");
        return {{"LC_ALL", language + ".UTF-8"},
                {"LOCPATH", locales.string()},
                {"LSAN_OPTIONS", "suppressions=" + lsan.string()}};
    }

    // The console text `key` of `language` as its text file has it.
    static std::string consoleText(const std::string& language, const std::string& key) {
        bp::ipstream out;
        bp::child read("/usr/bin/python3",
                       bp::args({"-c",
                                 "import sys; sys.path.insert(0, sys.argv[1]);"
                                 "from generate_texts import read_message_file;"
                                 "t = {k: v for k, v, _ in read_message_file(sys.argv[2])};"
                                 "sys.stdout.buffer.write(t[sys.argv[3]].encode())",
                                 ZOLVANE_SOURCE_DIR "/messages",
                                 ZOLVANE_SOURCE_DIR "/messages/texts/" + language + "/console.txt", key}),
                       bp::std_out > out);
        const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        read.wait();
        return text;
    }

    // A copy of the sample in the work directory with `edits` made to its descriptions.
    std::string sampleWith(const std::string& name, const std::vector<testsupport::TextEdit>& edits) {
        const fs::path directory = work_ / name;
        testsupport::copySampleWithEdits(kSampleSource, directory, edits);
        return directory.string() + "/";
    }

    fs::path work_;
    std::string sample_;
};

}  // namespace consolewizard
