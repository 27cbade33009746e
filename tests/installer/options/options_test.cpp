#include "installer/options/options.h"

#include <gtest/gtest.h>

#include "tests/installer/options/options_test_support.h"

namespace {

using OptionsTest = OptionsFixture;

TEST_F(OptionsTest, DefaultsOfARunWithoutAnySource) {
    Options options(run({}));
    EXPECT_EQ(options.workMode, WorkMode::console);
    EXPECT_EQ(options.command, OptionsCommand::none);
    EXPECT_EQ(options.getReleaseTiers(), (std::list<std::string>{"stable", "release", "current"}));
    EXPECT_TRUE(options.releaseTiersAreDefault);
    EXPECT_EQ(options.downloadRetryCount, 3);
    EXPECT_EQ(options.target, getInstallerHomeDir() + "/vondrelis");
    EXPECT_EQ(options.source.text(), kDefaultUpdateSource);
    EXPECT_EQ(options.proxy, (ProxySettings{"", 3128, "", ""}));
    EXPECT_TRUE(boost::logic::indeterminate(options.useYum));
    EXPECT_FALSE(options.withoutSsl) << "the web interface serves HTTPS unless told otherwise";
    EXPECT_EQ(options.listenAddress, "");
    EXPECT_TRUE(options.openBrowser);
    EXPECT_TRUE(options.selfUpgrade);
    EXPECT_TRUE(options.useUpdates);
    EXPECT_FALSE(options.debug);
    EXPECT_TRUE(options.componentOptions.empty());
}

TEST_F(OptionsTest, EveryWayOfNamingTheSourceNormalisesItAndLogsBothForms) {
    struct Case {
        const char* way;
        std::string rcFile;
        std::vector<std::string> words;
        std::string given;
        std::string fixed;
    };
    const Case cases[] = {
        {"default", "", {}, kDefaultUpdateSource, kDefaultUpdateSource},
        {"--source", "", {"--source", "updates.test/quorl"}, "updates.test/quorl", "http://updates.test/quorl/"},
        {"SOURCE", "SOURCE = ftp://mirror.test/dist\n", {}, "ftp://mirror.test/dist", "ftp://mirror.test/dist/"},
    };
    for (const Case& c : cases) {
        resetLogState();  // this case's lines alone
        setLogThreshold(LogOutput::console, -1);
        writeRcFile(c.rcFile);
        Options options(run(c.words));
        EXPECT_EQ(options.source.text(), c.fixed) << c.way;
        EXPECT_NE(logText().find("SourceUrl: original source url is " + c.given + "\n"), std::string::npos)
            << c.way << "\n"
            << logText();
        EXPECT_NE(logText().find("SourceUrl: fixed url is " + c.fixed + "\n"), std::string::npos) << c.way;
    }
}

TEST_F(OptionsTest, RegisteredBrowserMakesTheWebInterfaceTheDefault) {
    registerDefaultBrowser();
    EXPECT_EQ(defaultWorkMode(), WorkMode::web);
    EXPECT_EQ(Options(run({})).workMode, WorkMode::web);
}

TEST_F(OptionsTest, BrowserWhoseProgramIsGoneLeavesTheConsole) {
    registerDefaultBrowser();
    std::filesystem::remove(host("C:\\Program Files\\Browser\\browser.exe"));
    EXPECT_EQ(defaultWorkMode(), WorkMode::console);
}

// The default mode asks the system for its browser: a run given a command never needs it.
TEST_F(OptionsTest, ARunGivenACommandDoesNotLookForTheBrowser) {
    registerDefaultBrowser();
    EXPECT_EQ(Options(run({"--show-releases"})).workMode, WorkMode::nonInteractive);
    std::filesystem::remove(host("C:\\Program Files\\Browser\\browser.exe"));
    EXPECT_EQ(defaultWorkMode(), WorkMode::console) << "looked up before the browser's program went";
}

TEST_F(OptionsTest, DefaultWorkModeIsKeptOnceComputed) {
    EXPECT_EQ(defaultWorkMode(), WorkMode::console);
    registerDefaultBrowser();
    EXPECT_EQ(defaultWorkMode(), WorkMode::console);
}

TEST_F(OptionsTest, TierFilterSplitsAtEveryComma) {
    struct Case {
        const char* text;
        std::list<std::string> tiers;
    };
    const Case cases[] = {
        {"", {}},
        {"stable", {"stable"}},
        {"a,b", {"a", "b"}},
        {",a,,", {"", "a", "", ""}},
    };
    for (const Case& c : cases) {
        Options options;
        options.setReleaseTiers(c.text);
        EXPECT_EQ(options.getReleaseTiers(), c.tiers) << c.text;
        EXPECT_FALSE(options.releaseTiersAreDefault);
    }
}

// Release tags are filtered by tier only where a tier filter is set, and never while every
// release is listed.
TEST_F(OptionsTest, TierFilteringNeedsATierAndAnotherCommandThanTheListOfAllReleases) {
    struct Case {
        const char* tiers;
        OptionsCommand command;
        bool filters;
    };
    const Case cases[] = {
        {"stable", OptionsCommand::showReleases, true},
        {"stable", OptionsCommand::showAllReleases, false},
        {"", OptionsCommand::showReleases, false},
    };
    for (const Case& c : cases) {
        Options options;
        options.setReleaseTiers(c.tiers);
        options.command = c.command;
        EXPECT_EQ(options.filtersByTier(), c.filters) << c.tiers << " " << static_cast<int>(c.command);
    }
}

TEST_F(OptionsTest, WebProcessOfTheServiceModeDropsTheCurrentTier) {
    setVariable("WEB_SECRET", "abcdefghijklmnopqrst");
    EXPECT_EQ(Options(run({})).getReleaseTiers(), (std::list<std::string>{"stable", "release"}));
    EXPECT_EQ(Options(run({"--tier", "current"})).getReleaseTiers(), (std::list<std::string>{"current"}));
}

TEST_F(OptionsTest, ConsistencyChecksRejectOptionsWithoutTheirPartner) {
    struct Case {
        std::vector<std::string> words;
        std::string text;
    };
    const Case cases[] = {
        {{"--show-options"}, "Option --show-options have effect only with --show-components\n"},
        {{"--show-options", "--show-packages"}, "Option --show-options have effect only with --show-components\n"},
        {{"--reinstall-patch", "--skip-patch"}, "Options --reinstall-patch and --skip-patch are mutually exclusive\n"},
        {{"--interactive-uninstall"}, "Option --interactive-uninstall has effect only with --remove-everything\n"},
    };
    for (const Case& c : cases) {
        error raised = errorOf([&] { Options options(run(c.words)); });
        EXPECT_EQ(raised.text(), c.text + "\n") << c.words[0];
        EXPECT_EQ(raised.getClass(), kErrorInternal);
    }
    EXPECT_TRUE(Options(run({"--show-options", "--show-components"})).showOptions);
    EXPECT_TRUE(Options(run({"--interactive-uninstall", "--remove-everything"})).interactiveUninstall);
}

TEST_F(OptionsTest, WebInterfaceNeedsAnExistingCertificateFile) {
    for (const char* path : {"C:\\missing.pem", "http://host/cert.pem", "C:\\bad\xff.pem"}) {
        error raised = errorOf([&] { Options options(run({"--web-interface", "--ssl-cert", path})); });
        EXPECT_EQ(raised.text(), filled("err_misfile", {path}) + "\n") << path;
        EXPECT_EQ(raised.getAgain(), 2);
    }
    std::ofstream(host("C:\\cert.pem")) << "certificate";
    EXPECT_EQ(Options(run({"--web-interface", "--ssl-cert", "C:\\cert.pem"})).sslCert, "C:\\cert.pem");
}

TEST_F(OptionsTest, ChoosingTheWebInterfaceWithSslMakesNoCertificate) {
    EXPECT_EQ(Options(run({"--web-interface", "--with-ssl"})).sslCert, "");
    EXPECT_FALSE(std::filesystem::exists(host(getInstallerHomeDir() + "\\zolvane.pem")))
        << "the web mode makes it when it starts";
}

TEST_F(OptionsTest, InstanceIsBuiltOnceFromTheSavedArguments) {
    saveCommandLine(run({"--debug"}));
    Options& first = Options::instance();
    EXPECT_TRUE(first.debug);
    saveCommandLine(run({}));
    EXPECT_EQ(&Options::instance(), &first);
}

TEST_F(OptionsTest, FailedBuildLeavesDefaultsAndKeepsProcessWideValues) {
    saveCommandLine(run({"--enable-xml-output", "--debug", "--no-such-option"}));
    error raised = errorOf([] { Options::instance(); });
    EXPECT_EQ(raised.text(), translate("err_unkn_option") + "\n");
    EXPECT_FALSE(Options::instance().debug);
    EXPECT_TRUE(xmlOutputMode());
}

TEST_F(OptionsTest, SourcesApplyInOrderRcEnvironmentRegistryCommandLine) {
    writeRcFile("TARGET = C:\\from-rc\nNOTIFY_EMAIL = rc@x.test\nDEBUG = no\n");
    setVariable("QUORL_INSTALLER_DEBUG", "1");
    Options options(run({"--target", "C:\\from-cli"}));
    EXPECT_EQ(options.target, "C:\\from-cli");
    EXPECT_EQ(options.notifyEmail, "rc@x.test");
    EXPECT_TRUE(options.debug);
}

TEST_F(OptionsTest, ProxyPortIsANumberFromOneTo65535FromEitherSource) {
    struct Way {
        const char* setting;
        std::function<Options(const std::string& port)> build;
    };
    const Way ways[] = {
        {"--proxy-port",
         [](const std::string& port) {
             return Options(run({"--proxy-port", port}));
         }},
        {"PROXY_PORT",
         [this](const std::string& port) {
             writeRcFile("PROXY_PORT = \"" + port + "\"\n");
             return Options(run({}));
         }},
    };
    for (const Way& way : ways) {
        for (const char* port : {"1", "3128", "65535", "+8080"})
            EXPECT_EQ(way.build(port).proxy.port, std::stoi(port)) << way.setting << " " << port;
        for (const char* port : {"-1", "0", "65536", "99999999999999999999", "abc", "none", "8080x", " 80", ""}) {
            error raised = errorOf([&] { way.build(port); });
            EXPECT_NE(raised.text().find(std::string("Incorrect value '") + port + "' for " + way.setting +
                                         ": a proxy port is a number from 1 to 65535."),
                      std::string::npos)
                << raised.text();
            EXPECT_EQ(raised.getClass(), kErrorUser) << way.setting << " " << port;
        }
    }
}

TEST_F(OptionsTest, ProxySettingsCompareEveryField) {
    ProxySettings base{"h", 1, "u", "p"};
    EXPECT_EQ(base, (ProxySettings{"h", 1, "u", "p"}));
    for (const ProxySettings& other : {ProxySettings{"x", 1, "u", "p"}, ProxySettings{"h", 2, "u", "p"},
                                       ProxySettings{"h", 1, "x", "p"}, ProxySettings{"h", 1, "u", "x"}})
        EXPECT_NE(base, other);
}

TEST_F(OptionsTest, IsProdIDSelectedLogsItsAnswer) {
    setLogThreshold(LogOutput::file, 3);
    Options options = parsed({"--select-product-id", "P", "--select-release-latest"});
    EXPECT_TRUE(options.isProdIDSelected("P"));
    EXPECT_FALSE(options.isProdIDSelected("panel"));
    EXPECT_NE(logText().find("Options::isProdIDSelected: P true"), std::string::npos);
    EXPECT_NE(logText().find("Options::isProdIDSelected: panel false"), std::string::npos);
}

TEST(OptionsCodes, WorkModesAndCommandsKeepTheirNumbers) {
    const std::pair<WorkMode, int> modes[] = {
        {WorkMode::console, 0},
        {WorkMode::nonInteractive, 1},
        {WorkMode::web, 2},
        {WorkMode::mirror, 3},
        {WorkMode::service, 4},
        {WorkMode::version, 5},
        {WorkMode::bareVersion, 6},
        {WorkMode::usage, 7},
        {WorkMode::additionalSourceTypes, 8},
        {WorkMode::additionalSources, 9},
        {WorkMode::statusQuery, 10},
    };
    for (const auto& [mode, number] : modes) EXPECT_EQ(static_cast<int>(mode), number);
    const std::pair<OptionsCommand, int> commands[] = {
        {OptionsCommand::none, 0},
        {OptionsCommand::checkUpdates, 1},
        {OptionsCommand::showAllReleases, 2},
        {OptionsCommand::showOsList, 3},
        {OptionsCommand::showReleases, 4},
        {OptionsCommand::showInstallationTypes, 5},
        {OptionsCommand::showComponents, 6},
        {OptionsCommand::showPackages, 7},
        {OptionsCommand::change, 8},
        {OptionsCommand::enableFeedback, 9},
        {OptionsCommand::disableFeedback, 10},
        {OptionsCommand::setFeedbackProduct, 11},
        {OptionsCommand::setFeedbackGroupId, 12},
    };
    for (const auto& [command, number] : commands) EXPECT_EQ(static_cast<int>(command), number);
}

}  // namespace
