#include "installer/options/options_rc_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "installer/options/options.h"
#include "installer/options/output_mode.h"
#include "installer/options/rc_file.h"
#include "system/registry.h"
#include "system/string_functions.h"
#include "tests/installer/options/options_test_support.h"

namespace {

using RcFileTest = OptionsFixture;

TEST_F(RcFileTest, TableHoldsTheFortyFiveKeys) { EXPECT_EQ(rcKeyNames().size(), 45u); }

TEST_F(RcFileTest, NoFileLeavesTheDefaultsAndSaysSo) {
    Options options(run({}));
    EXPECT_EQ(getRcFilePath(), "");
    EXPECT_NE(logText().find("Zolvane rcfile not found."), std::string::npos);
    EXPECT_EQ(options.getReleaseTiers(), (std::list<std::string>{"stable", "release", "current"}));
}

TEST_F(RcFileTest, FileBesideTheWindowsDirectorySetsTheOptions) {
    writeRcFile(
        "# the installer's settings\n"
        "TARGET = C:\\Mirror   # where the files go\n"
        "PROXY_HOST = proxy.local\n"
        "PROXY_PORT = 8080\n"
        "PROXY_USER = bob\n"
        "DEBUG = yes\n"
        "USE_YUM = no\n"
        "CLEAR_SCREEN = no\n"
        "DOWNLOAD_RETRY_COUNT = 7\n"
        "RELEASE_TIERS_FILTER = stable,,beta\n"
        "HOLD_PACKAGES = a, b\n"
        "HOLD_PACKAGES = a, b\n"
        "NOTIFY_EMAIL = admin@example.test\n"
        "SOURCE_TYPE = anything\n"
        "DO_CVSUP = whatever\n");
    Options options(run({}));
    EXPECT_EQ(toLower(getRcFilePath()), "c:\\.zolvanerc");
    EXPECT_EQ(options.target, "C:\\Mirror");
    EXPECT_EQ(options.proxy.host, "proxy.local");
    EXPECT_EQ(options.proxy.port, 8080);
    EXPECT_EQ(options.proxy.user, "bob");
    EXPECT_TRUE(options.debug);
    EXPECT_TRUE(options.useYum == false);
    EXPECT_TRUE(noClearScreen());
    EXPECT_EQ(options.downloadRetryCount, 7);
    EXPECT_EQ(options.getReleaseTiers(), (std::list<std::string>{"stable", "", "beta"}));
    EXPECT_EQ(options.holdPackages, (std::list<std::string>{"a", "b", "a", "b"}));
    EXPECT_EQ(options.notifyEmail, "admin@example.test");
    EXPECT_NE(logText().find("Option from rc file:: 'TARGET' = 'C:\\Mirror'"), std::string::npos);
    EXPECT_NE(logText().find(filled("warn_deprecated_option", {"DO_CVSUP"})), std::string::npos);
}

TEST_F(RcFileTest, TierSwitchesRemoveTheFilterOnlyOnYes) {
    struct Case {
        const char* line;
        std::list<std::string> tiers;
    };
    const Case cases[] = {
        {"SHOW_ALL_RELEASES = no", {"stable", "release", "current"}},
        {"SHOW_ALL_RELEASES = yes", {}},
        {"SHOW_ALL_VERSIONS = yes", {}},
        {"DISABLE_RELEASE_TIERS_FILTER = YES", {}},
    };
    for (const Case& c : cases) {
        Options options;
        std::istringstream text(c.line);
        options.applyRcSettings(text);
        EXPECT_EQ(options.getReleaseTiers(), c.tiers) << c.line;
    }
}

TEST_F(RcFileTest, YesNoKeysSetTheirFlags) {
    struct Case {
        const char* key;
        bool Options::*flag;
        bool valueForYes;
    };
    const Case cases[] = {
        {"USE_QUORL_UPDATES", &Options::useUpdates, true},
        {"ALLOW_KERNEL_INSTALL", &Options::allowKernelInstall, true},
        {"UPGRADE_SYSTEM_PACKAGES", &Options::upgradeSystemPackages, true},
        {"REMOVE_PACKAGES_TREE", &Options::forceRemovePackagesTree, true},
        {"SKIP_EXAMINE", &Options::skipComponentsCheck, true},
        {"TRUNCATE_LOG", &Options::truncateLog, true},
        {"DEBUG", &Options::debug, true},
        {"SHOW_HIDDEN_COMPONENTS", &Options::showHiddenComponents, true},
    };
    for (const Case& c : cases) {
        for (bool yes : {true, false}) {
            Options options;
            std::istringstream text(std::string(c.key) + " = " + (yes ? "yes" : "no"));
            options.applyRcSettings(text);
            EXPECT_EQ(options.*c.flag, yes == c.valueForYes) << c.key << " " << yes;
        }
    }
}

TEST_F(RcFileTest, BadYesNoValueStopsTheBuildWithSyntaxHeading) {
    writeRcFile("TARGET = C:\\x\nDEBUG = Yes\n");
    error raised = errorOf([&] { Options options(run({})); });
    EXPECT_EQ(raised.text(), translate("err_rc_syntax") + "\n" + filled("err_bool_val", {"Yes", "DEBUG"}) + "\n");
    EXPECT_EQ(raised.getClass(), kErrorUser);
}

TEST_F(RcFileTest, EverySyntaxErrorCarriesTheSyntaxHeading) {
    for (const char* line : {"TARGET", "TARGET x", "TARGET =", "9 = x", "TARGET = \"x"}) {
        writeRcFile(std::string("DEBUG = yes\n") + line + "\n");
        error raised = errorOf([&] { Options options(run({})); });
        EXPECT_EQ(raised.text().rfind(translate("err_rc_syntax") + "\n", 0), 0u) << line;
        // A quote error has no codes of its own: the heading gives them.
        EXPECT_EQ(raised.getClass(), kErrorUser) << line;
    }
}

TEST_F(RcFileTest, RcFileThatIsNoBoundedRegularFileIsRefusedAtOnceByName) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "It is not a regular file."},
        {"link to /dev/zero", [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "It is not a regular file."},
        {"directory", [](const auto& path) { std::filesystem::create_directory(path); },
         "It is a directory, not a file."},
        {"file over 1 MiB",
         [](const auto& path) { std::ofstream(path) << "TARGET = " << std::string(1024 * 1024, 'x') << "\n"; },
         "It is larger than 1 MiB."},
        {"line over 64 KiB",
         [](const auto& path) { std::ofstream(path) << "DEBUG = yes\nTARGET = " << std::string(70000, 'x') << "\n"; },
         "Line 2 is longer than 64 KiB."},
    };
    const std::filesystem::path path = host("C:\\.zolvanerc");
    for (const Case& c : cases) {
        std::filesystem::remove_all(path);
        c.make(path);
        const auto start = std::chrono::steady_clock::now();
        error raised = errorOf([&] { Options options(run({})); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
        EXPECT_NE(raised.text().find(filled("err_rcfile_open", {getRcFilePath()}) + "\n" + c.reason + "\n"),
                  std::string::npos)
            << c.what << ": " << raised.text();
    }
    std::filesystem::remove_all(path);
}

TEST_F(RcFileTest, UnknownKeyOnlyWarnsAndReadingGoesOn) {
    writeRcFile("NO_SUCH_KEY = 1\nTARGET = C:\\after\n");
    Options options(run({}));
    EXPECT_EQ(options.target, "C:\\after");
    EXPECT_NE(logText().find(translate("err_rc_param") + "'NO_SUCH_KEY' = '1'"), std::string::npos);
}

// The warning goes where the log's console goes: with the results on standard output, or beside
// the status document on standard error, as "--enable-xml-output" says however late it comes,
// also when a later option fails.
TEST_F(RcFileTest, UnknownKeyWarningLeavesStandardOutputOnlyForTheXmlDocument) {
    struct Case {
        std::vector<std::string> words;
        bool onStandardError;
    };
    const Case cases[] = {
        {{}, false},
        {{"--version"}, false},
        {{"--version", "--enable-xml-output"}, true},
        {{"--enable-xml-output", "--no-such-option"}, true},
    };
    writeRcFile("NO_SUCH_KEY = 1\n");
    const std::string warning = translate("err_rc_param") + "'NO_SUCH_KEY' = '1'\n";
    for (const Case& c : cases) {
        resetOutputSettings();
        setLogConsole(LogConsole::standardOutput);
        setLogThreshold(LogOutput::console, 0);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            Options options(run(c.words));
        } catch (const error&) {
            // The failing option's error is not what this case is about.
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.onStandardError ? err : out, warning) << c.words.size();
        EXPECT_EQ(c.onStandardError ? out : err, "") << c.words.size();
    }
}

TEST_F(RcFileTest, KeysAreCaseSensitive) {
    Options options;
    std::istringstream text("target = C:\\lower\n");
    options.applyRcSettings(text);
    EXPECT_NE(options.target, "C:\\lower");
}

TEST_F(RcFileTest, AdditionalSourceTakesTheFifthValueAsPasswordAndReplacesByUrl) {
    Options options;
    std::istringstream text(
        "ADDITIONAL_SOURCE = ftp, 10, http://mirror.test/a/, user, first\n"
        "ADDITIONAL_SOURCE = \"ftp, 20, http://mirror.test/a/, user, \\\"pass word\\\"\"\n"
        "ADDITIONAL_SOURCE = ftp, 30, http://other.test/\n");
    options.applyRcSettings(text);
    ASSERT_EQ(options.additionalSources.size(), 2u);
    EXPECT_EQ(options.additionalSources.front().priority, 20);
    EXPECT_EQ(options.additionalSources.front().password, "pass word");
    EXPECT_EQ(options.additionalSources.back().url, "http://other.test/");
}

TEST_F(RcFileTest, PasswordsStayOutOfTheLog) {
    writeRcFile(
        "PROXY_PASSWORD = pr0xy-secret\n"
        "ADDITIONAL_SOURCE = ftp, 10, ftp://joe:url-secret@mirror.test/, joe, src-secret\n"
        "SOURCE = http://ann:source-secret@updates.test/\n"
        "Db_PassWord = unknown-secret\n");
    Options options(run({}));
    EXPECT_EQ(options.proxy.password, "pr0xy-secret");
    EXPECT_EQ(options.additionalSources.front().password, "src-secret");
    EXPECT_EQ(options.source.text(), "http://ann:source-secret@updates.test/");
    std::string log = logText();
    for (const char* secret : {"pr0xy-secret", "url-secret", "src-secret", "source-secret", "unknown-secret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
    EXPECT_NE(log.find("'PROXY_PASSWORD' = '*'"), std::string::npos) << log;
    EXPECT_NE(log.find("http://ann:*@updates.test/"), std::string::npos) << log;
}

TEST_F(RcFileTest, UnknownKeyThatNamesASecretWarnsWithoutItsValue) {
    for (const char* key : {"PROXY_PASSWD", "PROXY_PASS", "admin_pwd", "API_TOKEN", "ClientSecret"}) {
        resetLogState();
        setLogThreshold(LogOutput::console, -1);
        writeRcFile(std::string(key) + " = s3cret-value\n");
        Options options(run({}));
        const std::string log = logText();
        EXPECT_EQ(log.find("s3cret-value"), std::string::npos) << key << ":\n" << log;
        EXPECT_NE(log.find(translate("err_rc_param") + "'" + key + "' = '*'"), std::string::npos) << log;
    }
}

TEST_F(RcFileTest, LocationWithoutASchemeStaysOutOfTheLogWithoutItsPassword) {
    writeRcFile("SOURCE = ann:source-s3cret@updates.test/\n");
    Options options(run({}));
    EXPECT_EQ(options.source.text(), "http://ann:source-s3cret@updates.test/");
    const std::string log = logText();
    EXPECT_EQ(log.find("source-s3cret"), std::string::npos) << log;
    EXPECT_NE(log.find("'SOURCE' = 'ann:*@updates.test/'"), std::string::npos) << log;
}

TEST_F(RcFileTest, BadAdditionalSourceErrorDoesNotShowThePassword) {
    writeRcFile("ADDITIONAL_SOURCE = ftp, 0, http://m.test/, joe, src-secret\n");
    error raised = errorOf([&] { Options options(run({})); });
    EXPECT_NE(raised.text().find(translate("err_src_priority")), std::string::npos);
    EXPECT_EQ(raised.text().find("src-secret"), std::string::npos) << raised.text();
}

TEST_F(RcFileTest, BadAdditionalSourceErrorQuotesTheValueAsWritten) {
    writeRcFile("ADDITIONAL_SOURCE = directory,5,/srv/updates,u\n");
    error raised = errorOf([&] { Options options(run({})); });
    EXPECT_NE(raised.text().find(filled("err_src_args", {"directory,5,/srv/updates,u"})), std::string::npos)
        << raised.text();
}

TEST_F(RcFileTest, HoldPackagesSplitErrorGetsItsContext) {
    Options options;
    std::istringstream text("HOLD_PACKAGES = a b\n");
    error raised = errorOf([&] { options.applyRcSettings(text); });
    EXPECT_EQ(raised.text(), translate("err_holdpkgs_list") + "\n" + translate("err_csv_no_quote") + "\n");
    EXPECT_EQ(raised.getClass(), kErrorUser);
}

TEST_F(RcFileTest, RetryCountKeyUsesThePositiveIntegerParser) {
    Options options;
    std::istringstream text("DOWNLOAD_RETRY_COUNT = 0\n");
    error raised = errorOf([&] { options.applyRcSettings(text); });
    EXPECT_EQ(raised.text(), translate("err_retry_arg") + "\n");
}

TEST_F(RcFileTest, EnvironmentTurnsDebugOnAndSetsTheStartPage) {
    setVariable("QUORL_INSTALLER_DEBUG", "0");
    setVariable("ZO_WEB_UI_DEFAULT_PAGE_OVERRIDE", "components");
    Options options(run({}));
    EXPECT_TRUE(options.debug);
    EXPECT_EQ(options.webUiDefaultPage, "components");
}

TEST_F(RcFileTest, DebugVariableSetToTheEmptyTextTurnsDebugOn) {
    setVariable("QUORL_INSTALLER_DEBUG", "");
    Options options(run({}));
    EXPECT_TRUE(options.debug);
}

TEST_F(RcFileTest, ComponentOptionsComeFromTheRegistryAndSetOptionWins) {
    std::wstring key = std::wstring(kComponentOptionsKey) + L"\\panel";
    registry::write(HKEY_LOCAL_MACHINE, key, L"ADMIN_EMAIL", L"reg@example.test");
    registry::write(HKEY_LOCAL_MACHINE, key, L"LANGUAGE", L"de");
    registry::write(HKEY_LOCAL_MACHINE, std::wstring(kComponentOptionsKey) + L"\\other", L"X", L"1");
    Options options(run({"--set-option", "ADMIN_EMAIL = cli@example.test"}));
    EXPECT_EQ(options.componentOptions["panel"]["ADMIN_EMAIL"], "cli@example.test");
    EXPECT_EQ(options.componentOptions["panel"]["LANGUAGE"], "de");
    EXPECT_EQ(options.componentOptions["other"]["X"], "1");
}

TEST_F(RcFileTest, AbsentRegistryKeyIsCreatedAndGivesNothing) {
    Options options(run({}));
    EXPECT_TRUE(options.componentOptions.empty());
    registry created(HKEY_LOCAL_MACHINE, kComponentOptionsKey, KEY_READ, true);
    EXPECT_NE(created.handle(), nullptr);
}

TEST_F(RcFileTest, NonStringRegistryValueFailsAsUnreadableComponentOptions) {
    registry key(HKEY_LOCAL_MACHINE, std::wstring(kComponentOptionsKey) + L"\\panel", KEY_ALL_ACCESS, false);
    key.set(L"COUNT", DWORD{3});
    key.close();
    error raised = errorOf([&] { Options options(run({})); });
    EXPECT_NE(raised.text().find("Unable to read component options"), std::string::npos) << raised.text();
    EXPECT_NE(raised.text().find("Options::loadComponentOptions"), std::string::npos);
    EXPECT_EQ(raised.getClass(), 0);
}

}  // namespace
