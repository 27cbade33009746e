// The process-wide values of the installer and of the layers beneath it that the system library's
// own test does not reach: each is back to a fresh process's after resetProcessState.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "packages/provider_choice.h"
#include "installer/error_report/error_report.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/home/installer_home.h"
#include "installer/home/installer_lock.h"
#include "installer/net/download_proxy.h"
#include "installer/net/downloader.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/options/output_mode.h"
#include "installer/run/progress.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "installer/updates/mu_installed_db.h"
#include "messages/messages.h"
#include "system/process_state.h"
#include "system/registry.h"
#include "system/tinybind.h"
#include "tests/installer/installer_fixture.h"

namespace {

struct ValueCase {
    const char* name;
    std::function<void()> change;
    std::function<bool()> isFresh;
};

using ProcessStateTest = InstallerFixture;

TEST_F(ProcessStateTest, EveryValueOfTheProgramIsFreshAfterTheReset) {
    const ValueCase cases[] = {
        {"options instance", [] { Options::instance().downloadRetryCount = 99; },
         [] { return Options::instance().downloadRetryCount != 99; }},
        {"default work mode",
         [this] {
             defaultWorkMode();
             std::filesystem::path browser = host("C:\\Browser\\browser.exe");
             std::filesystem::create_directories(browser.parent_path());
             std::ofstream(browser) << "browser";
             registry::write(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", L"",
                             L"\"C:\\Browser\\browser.exe\" \"%1\"");
         },
         [] { return defaultWorkMode() == WorkMode::web; }},
        {"installer locks", [] { Lock::getLock(kRunLock); }, [] { return Lock::openMutexCount() == 0; }},
        {"installer home directory",
         [] {
             getInstallerHomeDir();
             registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Installer", L"HOMEDIR", L"C:\\Elsewhere");
         },
         [] { return getInstallerHomeDir() == "C:\\Elsewhere"; }},
        {"output settings",
         [] {
             setXmlOutputMode(true);
             setStatusPrefix("query_");
             setNoClearScreen(true);
         },
         [] { return !xmlOutputMode() && statusPrefix().empty() && !noClearScreen(); }},
        {"saved command line",
         [] {
             saveCommandLine({"vondrelis_installer.exe", "--debug"});
         },
         [] { return savedCommandLine().empty(); }},
        {"option parser diagnostics", [] { setOptionParserDiagnostics(nullptr); },
         [] { return optionParserDiagnostics() == &std::cerr; }},
        {"feedback switches",
         [] {
             setFeedbackAllowed(true);
             setFeedbackDefaultOn();  // "SendFeedback" is undecided on a fresh machine
         },
         [] { return !isFeedbackEnabled(); }},
        {"error report", [] { ReportLog(2).write("collected"); }, [] { return ReportError::collected_log().empty(); }},
        {"download settings",
         [] {
             setDownloadRetryPause(std::chrono::milliseconds(1));
             setDownloadRetryCount(9);
             setDownloadCaFile("C:\\ca.pem");
         },
         [] {
             return downloadRetryPause() == std::chrono::seconds(15) && downloadRetryCount() == 3 &&
                    downloadCaFile().empty();
         }},
        {"download proxy",
         [] {
             applyProxyOptions({"proxy.local", 3128, "admin", "pw"});
         },
         [] { return currentDownloadProxy() == ProxySettings{}; }},
        {"progress record", [] { Progress::stage(1, 4); }, [] { return Progress().data().stage == 0; }},
        {"stop state",
         [] {
             requestTermination();
             try {
                 checkTermination();
             } catch (const error&) {
                 // the run is stopped now
             }
         },
         [] { return !isTerminated(); }},
        {"preferred package names", [] { preferredPackageNames().insert("alpha"); },
         [] { return preferredPackageNames().empty(); }},
        {"installed patches database", [] { MUInstalledDB::instance().addProduct("panel", "12.0"); },
         [] {
             const MUInstalledDB& database = MUInstalledDB::instance();
             return database.find("panel", "12.0") == database.products().end();
         }},
        {"required installer",
         [] {
             TiXmlDocument document;
             tinybind::parseText(document, "<required_zolvane version=\"99.0\"/>");
             SelfUpgrade::recordRequirement(tinybind::Element(document.RootElement()));
         },
         [] { return SelfUpgrade::requiredInstaller().version.empty(); }},
        {"message catalogue", [] { Messages::setLocale("de_DE"); },
         [] { return Messages::getLocale() != "de_DE.UTF-8"; }},
    };
    for (const ValueCase& c : cases) {
        c.change();
        EXPECT_FALSE(c.isFresh()) << c.name << ": the change did not take";
        resetProcessState();
        EXPECT_TRUE(c.isFresh()) << c.name << " survived the reset";
        setLogThreshold(LogOutput::console, -1);
    }
}

}  // namespace
