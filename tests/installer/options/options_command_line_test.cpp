#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "installer/options/command_line_options.h"
#include "installer/options/option_masking.h"
#include "installer/options/options.h"
#include "installer/report/reporter.h"
#include "tests/installer/options/options_test_support.h"

namespace {

using CommandLineTest = OptionsFixture;

TEST_F(CommandLineTest, UnknownOptionFailsWithItsMessage) {
    for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
             {"--no-such-option"}, {"--show"}, {"--target"}, {"--debug=yes"}, {"-q"}}) {
        error raised = parseError(words);
        EXPECT_EQ(raised.text(), translate("err_unkn_option") + "\n") << words[0];
        EXPECT_EQ(raised.getClass(), kErrorUser);
        EXPECT_EQ(raised.getSupport(), 2);
    }
    EXPECT_EQ(translate("err_unkn_option"), "You specified an unknown option.");
}

TEST_F(CommandLineTest, StrayWordsFailAndAreListed) {
    error raised = parseError({"install", "--debug", "now"});
    EXPECT_EQ(raised.text(), translate("err_unkn_arg") + "install\nnow\n\n");
    EXPECT_EQ(raised.getClass(), 0);
    raised = parseError({"--service-mode", "update"});
    EXPECT_EQ(raised.text(), translate("err_unkn_arg") + "update\n\n");
}

TEST_F(CommandLineTest, PosixOrderLeavesLaterOptionsOverAndMasksThem) {
    setVariable("POSIXLY_CORRECT", "1");
    error raised = parseError({"stray", "--proxy-password", "s3cret"});
    EXPECT_EQ(raised.text(), translate("err_unkn_arg") + "stray\n--proxy-password\n*\n\n");
}

TEST_F(CommandLineTest, ContradictingOptionsNameBoth) {
    struct Case {
        std::vector<std::string> words;
        std::string option;
        std::string earlier;
    };
    const Case cases[] = {
        {{"--show-components", "--web-interface"}, "web-interface", "show-components"},
        {{"--web-interface", "--console-interface"}, "console-interface", "web-interface"},
        {{"--web-interface", "--web-interface"}, "web-interface", "web-interface"},
        {{"--remove-everything", "--show-components"}, "show-components", "remove-everything"},
        {{"--install-component", "a", "--install-everything"}, "install-everything", "install-component"},
        {{"--enable-feedback", "--disable-feedback"}, "disable-feedback", "enable-feedback"},
        {{"--version", "-h"}, "usage", "version"},
        {{"--help", "-v"}, "version", "help"},
        {{"--query-status", "--vers"}, "version", "query-status"},
    };
    for (const Case& c : cases) {
        error raised = parseError(c.words);
        EXPECT_EQ(raised.text(), filled("err_cmd_override", {c.option, c.earlier}) + "\n")
            << ::testing::PrintToString(c.words);
        EXPECT_EQ(raised.getClass(), kErrorUser);
    }
}

TEST_F(CommandLineTest, CombinationsThatAreAllowed) {
    struct Case {
        std::vector<std::string> words;
        WorkMode workMode;
        OptionsCommand command;
    };
    const Case cases[] = {
        {{"--web-interface", "--show-components"}, WorkMode::nonInteractive, OptionsCommand::showComponents},
        {{"--console-interface", "--console-interface"}, WorkMode::console, OptionsCommand::none},
        {{"--install-component", "a", "--show-packages"}, WorkMode::nonInteractive, OptionsCommand::showPackages},
        {{"--show-packages", "--remove-everything"}, WorkMode::nonInteractive, OptionsCommand::showPackages},
        {{"--install-component", "a", "--install-component", "b"}, WorkMode::nonInteractive, OptionsCommand::change},
        {{"--console-interface", "--set-user-interaction-mode", "webUI"}, WorkMode::web, OptionsCommand::none},
        {{"--set-user-interaction-mode=textUI"}, WorkMode::console, OptionsCommand::none},
    };
    for (const Case& c : cases) {
        Options options = parsed(c.words);
        EXPECT_EQ(options.workMode, c.workMode) << ::testing::PrintToString(c.words);
        EXPECT_EQ(options.command, c.command) << ::testing::PrintToString(c.words);
    }
}

TEST_F(CommandLineTest, WithADefaultBrowserTheWebOptionLeavesTheDefault) {
    registerDefaultBrowser();
    Options options = parsed({"--web-interface", "--console-interface"});
    EXPECT_EQ(options.workMode, WorkMode::console);
}

TEST_F(CommandLineTest, InteractionModeMarksTheChoiceAndRejectsOtherWords) {
    EXPECT_TRUE(parsed({"--set-user-interaction-mode=webUI"}).interactionModeChosen);
    error raised = parseError({"--set-user-interaction-mode", "webui"});
    EXPECT_EQ(raised.text(), "Invalid argument for option --set-user-interaction-mode=webui\n");
    EXPECT_EQ(raised.getClass(), kErrorInternal);
}

TEST_F(CommandLineTest, MirrorNeedsAReleaseFirst) {
    error raised = parseError({"--mirror-os", "win"});
    EXPECT_EQ(raised.text(), translate("err_mirror_order") + "\n");
    Options options = parsed({"--select-release-id", "R", "--mirror-os", "A", "--mirror-os", "B"});
    EXPECT_EQ(options.workMode, WorkMode::mirror);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(options.mirrorOsList, (std::list<Pair>{{"R", "A"}, {"R", "B"}}));
    EXPECT_EQ(options.selectedReleaseIds, (std::list<std::string>{"R"}));
}

TEST_F(CommandLineTest, ChangesAreKeptPerProduct) {
    Options options =
        parsed({"--select-product-id", "P", "--install-everything", "--select-product-id", "Q", "--remove-everything"});
    EXPECT_EQ(options.productSelections["P"].mode, ProductSelection::kInstallEverything);
    EXPECT_EQ(options.productSelections["Q"].mode, ProductSelection::kRemoveEverything);
    EXPECT_EQ(options.releaseSelections, (std::list<ReleaseSelection>{{"Q", ReleaseSelection::kCurrent, ""}}));
    EXPECT_TRUE(options.removeEverything);
    EXPECT_TRUE(options.isProdIDSelected("Q"));
    EXPECT_FALSE(options.isProdIDSelected("P"));
}

TEST_F(CommandLineTest, ComponentListsGoToTheCurrentProductAsItIs) {
    Options options = parsed({"--install-component", "a", "--install-component", "b", "--select-product-id", "P",
                              "--remove-component", "c"});
    EXPECT_EQ(options.productSelections[""].installComponents, (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(options.productSelections["P"].removeComponents, (std::list<std::string>{"c"}));
    EXPECT_EQ(options.productSelections["P"].mode, ProductSelection::kIndividualComponents);
    EXPECT_EQ(parsed({"--include-components-from-class", "k"}).productSelections[""].componentClasses,
              (std::list<std::string>{"k"}));
    // remove-component (mode 5) and include-components-from-class (mode 3) contradict for P.
    error raised =
        parseError({"--select-product-id", "P", "--remove-component", "c", "--include-components-from-class", "k"});
    EXPECT_EQ(raised.text(), filled("err_cmd_override", {"include-components-from-class", "remove-component"}) + "\n");
}

TEST_F(CommandLineTest, ReleaseSelectionsUseThePanelWhenNoProductIsNamed) {
    Options options = parsed({"--select-release-latest", "--select-release-id", "R1", "--check-updates",
                              "--select-product-id", "P", "--select-release-current"});
    EXPECT_EQ(options.releaseSelections, (std::list<ReleaseSelection>{
                                             {"panel", ReleaseSelection::kLatest, ""},
                                             {"", ReleaseSelection::kById, "R1"},
                                             {"panel", ReleaseSelection::kCurrent, ""},
                                             {"P", ReleaseSelection::kCurrent, ""},
                                         }));
}

TEST_F(CommandLineTest, ReleaseSelectionByIdNeedsAnId) {
    error raised = parseError({"--select-release-id="});
    EXPECT_EQ(raised.getClass(), kErrorInternal);
    EXPECT_NE(raised.text().find("options.h"), std::string::npos) << raised.text();
}

TEST_F(CommandLineTest, AdditionalSourcesAreCheckedAndReplacedByUrl) {
    Options options = parsed({"--add-source", "ftp, 10, http://a.test/", "--add-source=ftp, 20, http://b.test/",
                              "--add-source", "ftp, 30, http://a.test/"});
    ASSERT_EQ(options.additionalSources.size(), 2u);
    EXPECT_EQ(options.additionalSources.front().url, "http://a.test/");
    EXPECT_EQ(options.additionalSources.front().priority, 30);

    struct Case {
        std::string spec;
        std::string shown;  // the fifth value names a variable: shown as written
        std::string inner;
    };
    const Case cases[] = {
        {"ftp, 10, http://a.test/, login", "ftp, 10, http://a.test/, login", translate("err_bad_src_nargs")},
        {"ftp, 0, http://a.test/", "ftp, 0, http://a.test/", translate("err_src_priority")},
        {"ftp, 1000, http://a.test/", "ftp, 1000, http://a.test/", translate("err_src_priority")},
        {"ftp, 0, http://a.test/, u, VAR", "ftp, 0, http://a.test/, u, VAR", translate("err_src_priority")},
        {"ftp, 1000, http://a.test/, u, VAR", "ftp, 1000, http://a.test/, u, VAR", translate("err_src_priority")},
        {"ftp, 1, http://a.test/, u, VAR, more", "ftp, 1, http://a.test/, u, VAR, *", translate("err_bad_src_nargs")},
        {"ftp, ten, http://a.test/", "ftp, ten, http://a.test/", translate("err_non_digit")},
    };
    for (const Case& c : cases) {
        error raised = parseError({"--add-source", c.spec});
        EXPECT_EQ(raised.text(), filled("err_src_args", {c.shown}) + "\n" + c.inner + "\n") << c.spec;
        EXPECT_EQ(raised.getClass(), kErrorUser) << c.spec;
    }
}

TEST_F(CommandLineTest, AdditionalSourceErrorHidesTheUrlPassword) {
    error raised = parseError({"--add-source", "ftp, 0, ftp://joe:url-secret@a.test/"});
    EXPECT_EQ(raised.text().find("url-secret"), std::string::npos) << raised.text();
    EXPECT_NE(raised.text().find("ftp://joe:*@a.test/"), std::string::npos) << raised.text();
}

TEST_F(CommandLineTest, AdditionalSourceErrorsShowTheVariableButNoPassword) {
    const std::string variable = "ftp,0,u:url-s3cret@a.test/,joe,SOURCE_PW";
    error raised = parseError({"--add-source", variable});
    EXPECT_EQ(raised.text().find("s3cret"), std::string::npos) << raised.text();
    EXPECT_NE(raised.text().find("'ftp,0,u:*@a.test/,joe,SOURCE_PW'"), std::string::npos) << raised.text();

    // In the rc file the fifth value is the password itself.
    writeRcFile("ADDITIONAL_SOURCE = ftp, 0, http://a.test/, joe, s3cretPw\n");
    raised = errorOf([] { Options options(run({})); });
    EXPECT_EQ(raised.text().find("s3cret"), std::string::npos) << raised.text();
    EXPECT_NE(raised.text().find("'ftp, 0, http://a.test/, joe, *'"), std::string::npos) << raised.text();
}

TEST_F(CommandLineTest, AdditionalSourcePasswordComesFromTheNamedVariable) {
    error raised = parseError({"--add-source", "ftp, 10, http://a.test/, joe, ZOLVANE_TEST_SOURCE_PASSWORD"});
    EXPECT_EQ(raised.text(),
              filled("err_src_args", {"ftp, 10, http://a.test/, joe, ZOLVANE_TEST_SOURCE_PASSWORD"}) +
                  "\nCan't get password from environment variable ZOLVANE_TEST_SOURCE_PASSWORD - variable is not "
                  "defined\n");
    setVariable("ZOLVANE_TEST_SOURCE_PASSWORD", "from-env");
    Options options = parsed({"--add-source", "ftp, 10, http://a.test/, joe, ZOLVANE_TEST_SOURCE_PASSWORD"});
    EXPECT_EQ(options.additionalSources.front().login, "joe");
    EXPECT_EQ(options.additionalSources.front().password, "from-env");
    setVariable("ZOLVANE_TEST_SOURCE_PASSWORD", "");
    options = parsed({"--add-source", "ftp, 10, http://a.test/, joe, ZOLVANE_TEST_SOURCE_PASSWORD"});
    EXPECT_EQ(options.additionalSources.front().password, "");
}

TEST_F(CommandLineTest, ValueTheSystemCannotTakeFailsAsThatOptionsError) {
    error raised = parseError({"--add-source", "ftp, 10, http://a.test/, joe, PASS\xbf"});
    EXPECT_EQ(raised.text().rfind("Invalid argument for option --add-source\n", 0), 0u) << raised.text();
    EXPECT_EQ(raised.getClass(), kErrorUser);
}

TEST_F(CommandLineTest, RetryCountMustBeAPositiveInteger) {
    for (const char* value : {"0", "-1", "abc", "3x", "", "+", "99999999999"}) {
        error raised = parseError({"--download-retry-count", value});
        EXPECT_EQ(raised.text(), translate("err_retry_arg") + "\n") << value;
        EXPECT_EQ(raised.getClass(), kErrorUser);
    }
    EXPECT_EQ(parsed({"--download-retry-count", "5"}).downloadRetryCount, 5);
    EXPECT_EQ(parsed({"--download-retry-count=+2147483647"}).downloadRetryCount, 2147483647);
}

TEST_F(CommandLineTest, ValueOptionsSetTheirFields) {
    Options options = parsed({"--source",
                              "http://s.test/",
                              "--target",
                              "C:\\t",
                              "--proxy-host",
                              "p",
                              "--proxy-port",
                              "81",
                              "--proxy-user",
                              "u",
                              "--proxy-password",
                              "pw",
                              "--ext-catalog-url",
                              "http://c.test/",
                              "--ssl-cert",
                              "C:\\c.pem",
                              "--listen-address",
                              "192.0.2.7",
                              "--notify-email",
                              "n@x.test",
                              "--tier",
                              "a,b",
                              "--remove-package",
                              "pkg"});
    EXPECT_EQ(options.source.text(), "http://s.test/");
    EXPECT_EQ(options.target, "C:\\t");
    EXPECT_EQ(options.proxy, (ProxySettings{"p", 81, "u", "pw"}));
    EXPECT_EQ(options.extCatalogUrl, "http://c.test/");
    EXPECT_EQ(options.sslCert, "C:\\c.pem");
    EXPECT_EQ(options.listenAddress, "192.0.2.7");
    EXPECT_EQ(options.notifyEmail, "n@x.test");
    EXPECT_EQ(options.getReleaseTiers(), (std::list<std::string>{"a", "b"}));
    EXPECT_EQ(options.packagesToRemove, (std::list<std::string>{"pkg"}));
    EXPECT_EQ(options.command, OptionsCommand::change);
    EXPECT_TRUE(parsed({"--all-versions"}).getReleaseTiers().empty());
}

TEST_F(CommandLineTest, FlagOptionsSetTheirFields) {
    struct Case {
        const char* option;
        bool Options::*flag;
        bool value;
    };
    const Case cases[] = {
        {"--disable-quorl-sys-updates", &Options::useUpdates, false},
        {"--show-hidden-components", &Options::showHiddenComponents, true},
        {"--force-remove-packages-tree", &Options::forceRemovePackagesTree, true},
        {"--interactive-uninstall", &Options::interactiveUninstall, true},
        {"--install-system-only", &Options::installSystemOnly, true},
        {"--allow-kernel-install", &Options::allowKernelInstall, true},
        {"--disable-major-updates", &Options::disableMajorUpdates, true},
        {"--upgrade-system-packages", &Options::upgradeSystemPackages, true},
        {"--skip-components-check", &Options::skipComponentsCheck, true},
        {"--reinstall-patch", &Options::reinstallPatch, true},
        {"--skip-patch", &Options::skipPatch, true},
        {"--download-only", &Options::downloadOnly, true},
        {"--skip-cleanup", &Options::skipCleanup, true},
        {"--disable-self-upgrade", &Options::selfUpgrade, false},
        {"--without-ssl", &Options::withoutSsl, true},
        {"--disable-browser", &Options::openBrowser, false},
        {"--truncate-log", &Options::truncateLog, true},
        {"--debug", &Options::debug, true},
        {"--show-options", &Options::showOptions, true},
    };
    for (const Case& c : cases) {
        EXPECT_NE(Options().*c.flag, c.value) << c.option;
        EXPECT_EQ(parsed({c.option}).*c.flag, c.value) << c.option;
    }
}

TEST_F(CommandLineTest, ModeAndCommandOptionsSetTheirValues) {
    struct Case {
        const char* option;
        WorkMode workMode;
        OptionsCommand command;
    };
    const Case cases[] = {
        {"--query-status", WorkMode::statusQuery, OptionsCommand::none},
        {"--show-additional-source-types", WorkMode::additionalSourceTypes, OptionsCommand::none},
        {"--show-additional-sources", WorkMode::additionalSources, OptionsCommand::none},
        {"--version", WorkMode::version, OptionsCommand::none},
        {"--print-version-of-this-binary", WorkMode::bareVersion, OptionsCommand::none},
        {"--usage", WorkMode::usage, OptionsCommand::none},
        {"--service-mode", WorkMode::service, OptionsCommand::none},
        {"--check-updates", WorkMode::nonInteractive, OptionsCommand::checkUpdates},
        {"--show-all-releases", WorkMode::nonInteractive, OptionsCommand::showAllReleases},
        {"--show-os-list", WorkMode::nonInteractive, OptionsCommand::showOsList},
        {"--show-releases", WorkMode::nonInteractive, OptionsCommand::showReleases},
        {"--show-installation-types", WorkMode::nonInteractive, OptionsCommand::showInstallationTypes},
        {"--upgrade-installed-components", WorkMode::nonInteractive, OptionsCommand::change},
        {"--enable-feedback", WorkMode::nonInteractive, OptionsCommand::enableFeedback},
        {"--disable-feedback", WorkMode::nonInteractive, OptionsCommand::disableFeedback},
        {"--set-feedback-product=X", WorkMode::nonInteractive, OptionsCommand::setFeedbackProduct},
        {"--set-feedback-group-id=G", WorkMode::nonInteractive, OptionsCommand::setFeedbackGroupId},
    };
    for (const Case& c : cases) {
        Options options = parsed({c.option});
        EXPECT_EQ(options.workMode, c.workMode) << c.option;
        EXPECT_EQ(options.command, c.command) << c.option;
    }
    EXPECT_EQ(parsed({"--set-feedback-group-id=G"}).feedbackGroupId, "G");
    EXPECT_EQ(parsed({"--installation-type", "typical"}).productSelections[""].installationType, "typical");
}

TEST_F(CommandLineTest, ProcessWideValuesAreSet) {
    parsed({"--enable-xml-output", "--no-clear", "--install-everything"});
    EXPECT_TRUE(xmlOutputMode());
    EXPECT_TRUE(noClearScreen());
    EXPECT_EQ(statusPrefix(), "install_");
    parsed({"--query-status"});
    EXPECT_EQ(statusPrefix(), "query_");
    // A failing parse keeps what the options before the failure set.
    resetOutputSettings();
    parseError({"--enable-xml-output", "--remove-component", "c", "--no-such-option"});
    EXPECT_TRUE(xmlOutputMode());
    EXPECT_EQ(statusPrefix(), "install_");
}

TEST_F(CommandLineTest, ServiceModeSetsTheStartPage) {
    Options options = parsed({"--service-mode=update"});
    EXPECT_EQ(options.workMode, WorkMode::service);
    EXPECT_EQ(options.webUiDefaultPage, "update_components");
    EXPECT_EQ(getEnv("ZO_WEB_UI_DEFAULT_PAGE_OVERRIDE"), "update_components");
    EXPECT_EQ(parsed({"--service-mode=other"}).webUiDefaultPage, "");
}

TEST_F(CommandLineTest, ServiceModeInTheWebProcessKeepsTheWorkMode) {
    setVariable("WEB_SECRET", "abcdefghijklmnopqrst");
    Options options = parsed({"--web-interface", "--service-mode=components"});
    EXPECT_EQ(options.workMode, WorkMode::web);
    EXPECT_EQ(options.webUiDefaultPage, "components");
    EXPECT_NE(logText().find("DEBUG: ignore option --service-mode because environment variable WEB_SECRET "
                             "is already set."),
              std::string::npos);
}

TEST_F(CommandLineTest, DeprecatedOptionsOnlyWarn) {
    Options options = parsed({"--no-cvsup", "--supfile-or-url", "x", "--cvsup-host", "h", "--no-daemon"});
    EXPECT_EQ(options.command, OptionsCommand::none);
    EXPECT_NE(logText().find(filled("warn_deprecated_option", {"no-cvsup"})), std::string::npos);
    EXPECT_NE(logText().find(filled("warn_deprecated_option", {"supfile-or-url"})), std::string::npos);
}

TEST_F(CommandLineTest, SetOptionUsesTheRcSyntaxAndTheCurrentProduct) {
    Options options = parsed({"--set-option", "A = \"x y\" # note", "--select-product-id", "P", "--set-option=B=2"});
    EXPECT_EQ(options.componentOptions["panel"]["A"], "x y");
    EXPECT_EQ(options.componentOptions["P"]["B"], "2");
    EXPECT_EQ(parseError({"--set-option", "A"}).text(), filled("err_rc_line", {"A"}) + "\n");
    EXPECT_EQ(parseError({"--set-option", "  # nothing"}).text(), filled("err_rc_line", {"  # nothing"}) + "\n");
}

TEST_F(CommandLineTest, SetOptionErrorsNeverShowWhatFollowsASecret) {
    struct Case {
        const char* value;
        std::string text;
    };
    const Case cases[] = {
        {"PROXY-PASSWORD=s3cret", filled("err_rc_eqsign", {"PROXY-PASSWORD=*"})},
        {"proxy password=s3cret", filled("err_rc_eqsign", {"proxy password=*"})},
        {"admin_pwd s3cret", filled("err_rc_eqsign", {"admin_pwd *"})},
        {"api_token # s3cret", filled("err_rc_line", {"api_token *"})},
        {"db_pass=\"s3cret", translate("err_noquote_closed")},
    };
    for (const Case& c : cases) {
        error raised = parseError({"--set-option", c.value});
        EXPECT_EQ(raised.text(), c.text + "\n") << c.value;
    }
}

}  // namespace
