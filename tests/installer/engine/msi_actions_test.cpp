// The Windows Installer package actions on the emulated machine's Installer with real packages:
// their log lines, masking, result codes and the message handler.
#include "installer/engine/msi_actions.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "installer/error_report/error_report.h"
#include "installer/options/options.h"
#include "platform/machine/machine.h"
#include "system/log.h"
#include "system/msi_installer.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/sample_msi_packages.h"
#include "tests/support/test_macros.h"

namespace {

namespace fs = std::filesystem;

// Runs the actions against real packages built into `packages_`. A test builds a package, loads an
// action from XML, performs it and then compares the result code, the registration of the product,
// the captured log and the text collected for the user.
class MsiActionsTest : public InstallerFixture {
protected:
    // The base must come first because it supplies `root_`. The two properties are what the macros
    // [PACKAGES] and [SECRET] expand to; the second exists to show that its value stays out of the
    // logged command lines.
    void SetUp() override {
        InstallerFixture::SetUp();
        captureEveryLevel();
        packages_ = root_ / "packages";
        package_.setProperty("PACKAGES", packages_.string());
        package_.setProperty("SECRET", "s3cret");
    }

    fs::path build(const std::string& name, const wix::PackageSource& source) {
        return wix::build(packages_, name, source);
    }

    // An action read from its element for the test's package.
    template <class ActionType>
    std::unique_ptr<ActionType> action(const std::string& xml) {
        // The document ends with this method while Perform runs later, so load has to take what it
        // needs out of the element.
        TiXmlDocument document;
        document.Parse(xml.c_str());
        auto made = std::make_unique<ActionType>();
        // The action keeps using `macros_` after loading: an answer set between load and Perform
        // still takes effect, which the test of the throwing actions depends on.
        made->load(tinybind::Element(document.RootElement()), package_, macros_);
        return made;
    }

    // The command line goes into a single-quoted attribute so that it can hold double quotes, as
    // in GREETING="[WHO] world". An apostrophe in it would end the attribute early.
    std::unique_ptr<Action_InstallMsiFile> installFile(const std::string& file, const std::string& commandLine) {
        return action<Action_InstallMsiFile>("<install-msi-file msi-path=\"" + file + "\" command-line='" +
                                             commandLine + "'/>");
    }

    // Removal goes by product code, not by file, and the code is fixed to that of version 1, so
    // this fits tests that installed v1.
    std::unique_ptr<Action_RemoveMsi> removal(const std::string& commandLine) {
        return action<Action_RemoveMsi>(std::string("<remove-msi-package product-code=\"") + samples::kV1Code +
                                        "\" command-line='" + commandLine + "'/>");
    }

    // Asks the Installer itself and not the action, so a result of 0 without a real installation
    // would be noticed. A state other than 3, also for an unknown product, counts as not
    // registered.
    bool registered(const char* code) { return vmsi::QueryFeatureState(wstr(code), L"Main") == 3; }

    WinPackage package_{"sample", "1.0"};
    // The run's macros of the test's actions: none until a test answers them.
    TestMacros macros_;
    fs::path packages_;
};

TEST_F(MsiActionsTest, InstallMsiFileInstallsAndLogsExpandedTexts) {
    build("v1", samples::version1());
    package_.setProperty("WHO", "quorl");
    auto install = installFile("[PACKAGES]/v1.msi", "GREETING=\"[WHO] world\"");
    ASSERT_EQ(install->Perform(), 0);
    EXPECT_TRUE(registered(samples::kV1Code));
    const std::string file = packages_.string() + "/v1.msi";
    // Before Perform the path still reads "[PACKAGES]/v1.msi"; afterwards the getter gives the
    // expanded one, which is also what the log shows.
    EXPECT_EQ(install->getMsiPath(), file) << "the expanded texts replace the stored ones";
    EXPECT_EQ(install->getCommandLine(), "GREETING=\"quorl world\"");
    // Reading the log empties it, so a test with several checks on the same run keeps the text in
    // a variable.
    const std::string log = logged();
    EXPECT_NE(log.find("Launch installation '" + file + "' with command-line 'GREETING=\"quorl world\"'"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Package action: InstallMsiFile, package: sample, exec time: "), std::string::npos) << log;
    EXPECT_NE(log.find(" sec. desc: msi-path='" + file + "', command-line='GREETING=\"quorl world\"'"),
              std::string::npos);
    EXPECT_NE(log.find("MSI (08): Action "), std::string::npos) << "action starts reach the log at level 2";
}

TEST_F(MsiActionsTest, SecretNamedReferencesAreLoggedAsAStar) {
    build("v1", samples::version1());
    auto install = installFile("[PACKAGES]/v1.msi", "GREETING=\"[SECRET] world\"");
    ASSERT_EQ(install->Perform(), 0);
    // The expanded command line holds the real value, as the Installer needs it; the star exists
    // only in the logged form, so the two are built separately.
    EXPECT_EQ(install->getCommandLine(), "GREETING=\"s3cret world\"") << "the Installer gets the value";
    const std::string log = logged();
    EXPECT_NE(log.find("with command-line 'GREETING=\"* world\"'"), std::string::npos) << log;
    EXPECT_NE(log.find("command-line='GREETING=\"* world\"'"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret world'"), std::string::npos) << "no command line shows the value\n" << log;
}

TEST_F(MsiActionsTest, InstallMsiPackageInstallsThePackagesOwnFile) {
    // This element has no msi-path: the file comes from the package, so its file name must be set
    // before Perform.
    package_.setFileName(build("v1", samples::version1()).string());
    auto install = action<Action_InstallMsiPackage>("<install-msi-package command-line=\"GREETING=x\"/>");
    ASSERT_EQ(install->Perform(), 0);
    EXPECT_TRUE(registered(samples::kV1Code));
    EXPECT_NE(logged().find("Package action: InstallMsiPackage, package: sample"), std::string::npos);
}

TEST_F(MsiActionsTest, RemoveMsiRemovesTheProduct) {
    build("v1", samples::version1());
    // The product has to be installed first, as the second removal below shows by failing.
    ASSERT_EQ(installFile("[PACKAGES]/v1.msi", "")->Perform(), 0);
    ASSERT_EQ(removal("")->Perform(), 0);
    EXPECT_FALSE(registered(samples::kV1Code));
    const std::string log = logged();
    EXPECT_NE(log.find(std::string("Launch removing installation '") + samples::kV1Code + "' with command-line ''"),
              std::string::npos);
    EXPECT_NE(log.find("Package action: RemoveMsi, package: sample"), std::string::npos);

    // The product is gone by now, so the same action fails with 1605. The code is returned as it
    // is, and the log names both the package and the product code.
    EXPECT_EQ(removal("")->Perform(), 1605);
    EXPECT_NE(logged().find(std::string("Unable to remove product 'sample' (code '") + samples::kV1Code +
                            "') with error 1605"),
              std::string::npos);
}

TEST_F(MsiActionsTest, PasswordsAreMaskedInEveryCommandLineTheyLog) {
    build("v1", samples::version1());
    const struct {
        std::string commandLine;
        std::string logged;
    } cases[] = {
        {"QUORL_PASSWORD=\"[SECRET]\" GREETING=hi", "QUORL_PASSWORD=*\" GREETING=hi"},
        {"GREETING=hi QUORL_PASSWORD=[SECRET] BLOCKME=", "GREETING=hi QUORL_PASSWORD=*"},
        {"DB_PASSWORD=\"[SECRET] x\" GREETING=hi", "DB_PASSWORD=* GREETING=hi"},
        {"AdminPassword=[SECRET]", "AdminPassword=*"},
    };
    // Each round installs and then removes the product, so the next one starts from a machine
    // without it.
    for (const auto& c : cases) {
        ASSERT_EQ(installFile("[PACKAGES]/v1.msi", c.commandLine)->Perform(), 0) << c.commandLine;
        std::string log = logged();
        EXPECT_NE(log.find("with command-line '" + c.logged + "'"), std::string::npos) << c.commandLine << "\n" << log;
        EXPECT_NE(log.find("command-line='" + c.logged + "'"), std::string::npos) << c.commandLine;
        ASSERT_EQ(removal(c.commandLine)->Perform(), 0) << c.commandLine;
        // The log was emptied by the first read, so the text of the removal is added to that of
        // the installation, and the last check of the round covers both.
        log += logged();
        EXPECT_NE(log.find("Launch removing installation '" + std::string(samples::kV1Code) + "' with command-line '" +
                           c.logged + "'"),
                  std::string::npos)
            << c.commandLine << "\n"
            << log;
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << c.commandLine << "\n" << log;
    }
    // The text collected for the user is separate from the captured log, so it gets its own check.
    EXPECT_EQ(ReportError::collected_log().find("s3cret"), std::string::npos);
}

TEST_F(MsiActionsTest, APropertyValueCannotAddAProperty) {
    build("v1", samples::version1());
    package_.setProperty("INJECT", "hi BLOCKME=1");  // BLOCKME set fails the launch condition
    // The reference stands without quotes. Pasted in plainly, it would give GREETING=hi and a
    // second property BLOCKME=1, and the launch condition would fail with 1603.
    auto install = installFile("[PACKAGES]/v1.msi", "GREETING=[INJECT]");
    EXPECT_EQ(install->Perform(), 0);
    // The whole value is put in quotes on expansion, so the space no longer ends it, and the
    // result 0 confirms that BLOCKME stayed unset.
    EXPECT_EQ(install->getCommandLine(), "GREETING=\"hi BLOCKME=1\"");
    EXPECT_TRUE(registered(samples::kV1Code));
}

TEST_F(MsiActionsTest, FailuresGiveTheInstallerCodeAndTheSystemText) {
    build("v1", samples::version1());
    build("v2", samples::version2());
    // The file exists but isn't an Installer database, which gives 1620, whereas a path without a
    // file gives 1619. The system texts differ only after their first sentence, so the expected
    // texts reach into the second.
    std::ofstream(packages_ / "text.msi") << "not a package";
    const struct {
        const char* name;
        std::string file;
        std::string commandLine;
        int code;
        const char* text;
    } cases[] = {
        {"missing", "[PACKAGES]/missing.msi", "", 1619, "This installation package could not be opened.  Verify"},
        {"no package", "[PACKAGES]/text.msi", "", 1620, "This installation package could not be opened.  Contact"},
        {"launch condition", "[PACKAGES]/v1.msi", "BLOCKME=1", 1603, "Fatal error during installation."},
    };
    for (const auto& c : cases) {
        // The action is kept in a variable because the log line holds the expanded path, which
        // getMsiPath gives only after Perform.
        auto install = installFile(c.file, c.commandLine);
        EXPECT_EQ(install->Perform(), c.code) << c.name;
        const std::string log = logged();
        EXPECT_NE(log.find("Failed to install '" + install->getMsiPath() + "': " + c.text), std::string::npos)
            << c.name << "\n"
            << log;
        EXPECT_NE(log.find("(Error code " + std::to_string(c.code) + ")"), std::string::npos) << c.name;
    }
    EXPECT_NE(ReportError::collected_log().find("MSI: Error! Needs the switch."), std::string::npos)
        << "the launch condition's message reaches the user's output";

    // None of the cases above left the product installed, so version 2 goes onto an empty machine.
    // Version 1 is then refused by the package itself, with the general code 1603 and its own
    // message in the log.
    ASSERT_EQ(installFile("[PACKAGES]/v2.msi", "")->Perform(), 0);
    EXPECT_EQ(installFile("[PACKAGES]/v1.msi", "")->Perform(), 1603) << "a downgrade";
    EXPECT_NE(logged().find("MSI: Error! A newer version of Sample Tool is already installed."), std::string::npos);
}

TEST_F(MsiActionsTest, SameProductOfAnotherPackageGivesOtherVersionCode) {
    build("v1", samples::version1());
    wix::PackageSource rebuilt = samples::version1();
    // Changes the version in the source text while the product code stays the same. 15 is the
    // length of Version="1.0.0" including both quotes. If the text weren't found, replace would
    // throw for the position npos, so the test can't go on with an unchanged package.
    rebuilt.wxs.replace(rebuilt.wxs.find("Version=\"1.0.0\""), 15, "Version=\"1.0.1\"");
    build("v1-rebuilt", rebuilt);
    ASSERT_EQ(installFile("[PACKAGES]/v1.msi", "")->Perform(), 0);
    // The same product code in a different package isn't treated as an update: the Installer
    // refuses it with 1638.
    EXPECT_EQ(installFile("[PACKAGES]/v1-rebuilt.msi", "")->Perform(), 1638);
    EXPECT_NE(logged().find("': Another version of this product is already installed."), std::string::npos);
}

TEST_F(MsiActionsTest, RebootResultsAreSuccessWithTheirLines) {
    build("v1", samples::version1());
    // Lowers the capture to level 1, so the reboot lines must be written at that level or below to
    // be found, and not just among the details.
    setLogThreshold(LogOutput::capture, 1);
    // The request for a reboot shows up in the log only: the caller gets 0 and goes on as after a
    // plain success.
    ASSERT_EQ(installFile("[PACKAGES]/v1.msi", "REBOOT=Force")->Perform(), 0);
    EXPECT_NE(logged().find("Installation of package sample requests a reboot."), std::string::npos);
    ASSERT_EQ(removal("REBOOT=Force")->Perform(), 0);
    EXPECT_NE(logged().find("Uninstallation of package sample requests a reboot."), std::string::npos);
}

TEST_F(MsiActionsTest, HandlerLogsEachTypeAtItsLevel) {
    MsiAction_EventHandler handler;
    const struct {
        std::uint32_t type;
        const wchar_t* message;
        const char* shown;   // at level 1 or lower, "" when none
        const char* detail;  // at level 2
    } cases[] = {
        {0x02000000, L"disk\r\nnearly full", "MSI: Warning! disk\nnearly full", "MSI (02): disk\nnearly full"},
        {0x04000000, L"just info", "", "MSI (04): just info"},
        {0x01000000, L"broken", "MSI: Error! broken", "MSI (01): broken"},
        {0x00000000, L"fatal", "MSI: FatalError! fatal", "MSI (00): fatal"},
        {0x07000000, L"", "MSI: FatalError! ", "MSI (07): "},
    };
    for (const auto& c : cases) {
        setLogThreshold(LogOutput::capture, 1);
        // The top byte carries the message type; the added 0x30 fills lower bits that must not
        // matter. So 0x02000030 is still shown as a warning, and its detail line reads "MSI (02)".
        EXPECT_EQ(msiExternalUiCallback(&handler, c.type | 0x30, c.message), 0);
        const std::string shown = logged();
        // An empty expectation means that nothing at all is logged at this level, which is
        // stricter than not finding a text.
        if (*c.shown)
            EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        else
            EXPECT_EQ(shown, "");
        EXPECT_EQ(shown.find("MSI ("), std::string::npos) << "the detail line stays at level 2";
        setLogThreshold(LogOutput::capture, 2);
        msiExternalUiCallback(&handler, c.type, c.message);
        EXPECT_NE(logged().find(c.detail), std::string::npos) << c.detail;
    }
    // Without a handler object the callback must not touch the pointer; it answers 1, where a
    // handled message gives 0.
    EXPECT_EQ(msiExternalUiCallback(nullptr, 0x02000000, L"nobody listens"), 1);
    // Both pairs are replaced, also when they are adjacent, while a carriage return without a line
    // feed is kept.
    EXPECT_EQ(replaceSubstrings(L"a\r\n\r\nb\r", L"\r\n", L"\n"), L"a\n\nb\r");
    // The replacement contains the text searched for. Three letters become six because the search
    // goes on behind the inserted text; searching it again would never end.
    EXPECT_EQ(replaceSubstrings(L"aaa", L"a", L"aa"), L"aaaaaa");
}

TEST_F(MsiActionsTest, VerboseMessagesOnlyWithDebugLoggingAndNeverForRemoval) {
    build("v1", samples::version1());
    ASSERT_EQ(installFile("[PACKAGES]/v1.msi", "")->Perform(), 0);
    // The capture takes every level here, so the missing lines show that the messages weren't
    // asked for, not that they were filtered out.
    EXPECT_EQ(logged().find("MSI (04): Action start"), std::string::npos);
    // The threshold of the log file is what switches the verbose messages on; that of the capture
    // has no influence.
    setLogThreshold(LogOutput::file, 3);  // "--debug"
    ASSERT_EQ(removal("")->Perform(), 0);
    EXPECT_EQ(logged().find("MSI (04): Action start"), std::string::npos) << "the removal never asks for them";
    // Installs again after the removal with the threshold unchanged, so the difference between the
    // two results comes from the kind of action.
    ASSERT_EQ(installFile("[PACKAGES]/v1.msi", "")->Perform(), 0);
    EXPECT_NE(logged().find("MSI (04): Action start"), std::string::npos);
}

// Needs no behaviour: the test only compares its address to see which handler is set.
int sentinelHandler(void*, unsigned int, const wchar_t*) { return 0; }

// Fails for any text, so an action breaks off by an exception in the middle of Perform, where a
// handler left in place would do harm.
std::string failingExpansion(const std::string&) { throw std::runtime_error("macro table broken"); }

TEST_F(MsiActionsTest, PreviousHandlerIsPutBackAlsoWhenTheActionThrows) {
    build("v1", samples::version1());
    vmsi::SetExternalUi(sentinelHandler, 0x1, nullptr);
    ASSERT_EQ(installFile("[PACKAGES]/v1.msi", "")->Perform(), 0);
    // Setting a handler returns the one before it, so this call checks what the action left behind
    // and at the same time puts the sentinel in place for the next check.
    EXPECT_EQ(vmsi::SetExternalUi(sentinelHandler, 0x1, nullptr), sentinelHandler);

    // Both actions are loaded while the macros still work, so the exception comes out of Perform
    // and not out of loading.
    auto install = installFile("[PACKAGES]/v1.msi", "");
    auto remove = removal("");
    macros_.answer(failingExpansion);
    EXPECT_THROW(install->Perform(), std::runtime_error);
    EXPECT_EQ(vmsi::SetExternalUi(sentinelHandler, 0x1, nullptr), sentinelHandler) << "after a failing install";
    EXPECT_THROW(remove->Perform(), std::runtime_error);
    EXPECT_EQ(vmsi::SetExternalUi(sentinelHandler, 0x1, nullptr), sentinelHandler) << "after a failing removal";
}

TEST_F(MsiActionsTest, OutOfDiskMessagesReachTheHandler) {
    build("v1", samples::version1());
    // Appends to the machine's configuration, leaving its other settings alone. With 5 bytes free
    // on drive C, no package fits.
    std::ofstream(root_ / "machine.conf", std::ios::app) << "drive_c_free_bytes = 5\n";
    // The configuration has to be read again before the installation, or the new value wouldn't
    // count for the running machine.
    machine::reloadConfig();
    EXPECT_EQ(installFile("[PACKAGES]/v1.msi", "")->Perform(), 1603);
    const std::string log = logged();
    // 07 is the top byte of the type 0x07000000 from the handler test, here sent by a real
    // installation. The user's text shows it as a fatal error, and the log also has the
    // Installer's own error line naming the volume.
    EXPECT_NE(log.find("MSI (07): "), std::string::npos) << log;
    EXPECT_NE(ReportError::collected_log().find("MSI: FatalError! "), std::string::npos);
    EXPECT_NE(log.find("MSI: Error! Out of disk space -- Volume: 'C:'"), std::string::npos);
}

}  // namespace
