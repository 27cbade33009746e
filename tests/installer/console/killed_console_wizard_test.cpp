// The console wizard killed inside its packages' sequences, as a power cut or kill -9 stops it: the
// wizard driven on its terminal under strace, killed at a few moments of an installation, an
// upgrade and a removal found in the list of packages under way; after each the next removal
// leaves nothing of Quorl, and afterwards Quorl installs again.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/installer/console/console_wizard_fixture.h"
#include "tests/support/kill_points.h"
#include "tests/support/killed_sequences.h"

namespace consolewizard {
namespace {

// The moments of each run killed: each face's campaign stays a handful of runs.
constexpr std::size_t kMomentsPerRun = 4;

class KilledConsoleWizardTest : public ConsoleWizardFixture {
protected:
    void SetUp() override {
        ConsoleWizardFixture::SetUp();
        if (!killpoints::available(work_ / "strace")) GTEST_SKIP() << "strace cannot trace a child here";
        decideFeedback();
    }

    // The wizard as killpoints runs it: on a terminal of its own, answered exchange by exchange
    // until it ends, whenever that is.
    killpoints::Run wizard(std::vector<Exchange> exchanges) {
        return killpoints::Run{
            program(),
            {"--console-interface", "--source", sample_},
            {},
            work_ / "killed",
            {},
            [exchanges](const std::vector<std::string>& commandLine) {
                const std::vector<std::string> arguments(commandLine.begin() + 1, commandLine.end());
                PtySession session(commandLine.front(), arguments, {{"ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR}});
                for (const Exchange& exchange : exchanges)
                    if (!session.answerIfShown(exchange.shown, exchange.typed)) break;
                return session.endStatus(std::chrono::seconds(120));
            }};
    }

    void installPanelAndWebHosting() {
        ASSERT_EQ(0,
                  runQuietly({"--source", sample_, "--select-release-id", "quorl-17.5", "--install-component", "core",
                              "--install-component", "web", "--set-option", "admin_password=demo-Pa55word"}));
    }

    std::string leftOfQuorl() {
        return testsupport::leftOfQuorl([&](const std::vector<std::string>& words) { return machineTool(words); },
                                        host("C:\\Program Files\\Quorl"));
    }

    // Kills `killed` at a few moments inside its packages' sequences, each from the machine as it
    // is now; after each, the next removal leaves nothing of Quorl. Then Quorl installs again.
    void killAtSequenceMoments(const killpoints::Run& killed) {
        const testsupport::KeptMachine base(root_, work_ / "base");
        const std::vector<std::string> calls = killpoints::momentsOf(killed);
        const std::vector<std::size_t> moments = testsupport::sampledSequenceMoments(calls, kMomentsPerRun);
        ASSERT_FALSE(moments.empty()) << "the run recorded no package under way";
        for (const std::size_t moment : moments) {
            SCOPED_TRACE("killed at " + calls[moment - 1]);
            ASSERT_TRUE(killpoints::runKilledAt(killed, calls, moment, [&] { base.restore(); }));
            const int removed = runQuietly({"--source", sample_, "--remove-everything"});
            EXPECT_EQ("", leftOfQuorl()) << "removal ended with " << removed << "\n" << logText();
        }
        installEverything(sample_, "quorl-17.5");
        EXPECT_NE(std::string::npos, machineTool({"msi", "list"}).find(kWeb));
        EXPECT_EQ("17.5-1\n",
                  machineTool({"reg", "get", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages", "quorl-web"}));
    }
};

TEST_F(KilledConsoleWizardTest, AnInstallationKilledInsideItsPackagesIsTakenAwayByTheNextRemoval) {
    std::vector<Exchange> exchanges = toInstallationTypes();
    for (const Exchange& exchange : typicalToPackages()) exchanges.push_back(exchange);
    exchanges.push_back({kActionPrompt, "N\r"});
    killAtSequenceMoments(wizard(exchanges));
}

// From the panel and web hosting of 17.5, which 17.6 has too (a component that 17.6 lacks stays
// behind its removal, killed or not).
TEST_F(KilledConsoleWizardTest, AnUpgradeKilledInsideItsPackagesIsTakenAwayByTheNextRemoval) {
    ASSERT_NO_FATAL_FAILURE(installPanelAndWebHosting());
    killAtSequenceMoments(wizard({{kWelcomePrompt, "N\r"},
                                  {kSourcePrompt, "N\r"},
                                  {kActionPrompt, "3\r"},
                                  {"(*) Quorl 17.6", ""},
                                  {kActionPrompt, "N\r"},
                                  {"Type Y for yes, or N for No: ", "Y\r"},
                                  {"Packages to upgrade: ", ""},
                                  {kActionPrompt, "N\r"}}));
}

// The panel and what needs it, on 17.6 (17.5's panel cannot be removed).
TEST_F(KilledConsoleWizardTest, ARemovalKilledInsideItsPackagesIsFinishedByTheNextOne) {
    ASSERT_NO_FATAL_FAILURE(installPanelAndWebHosting());
    ASSERT_EQ(0,
              runQuietly({"--source", sample_, "--select-release-id", "quorl-17.6", "--upgrade-installed-components"}));
    killAtSequenceMoments(wizard({{kWelcomePrompt, "N\r"},
                                  {kSourcePrompt, "N\r"},
                                  {kActionPrompt, "N\r"},
                                  {kComponentsPrompt, "1\r"},
                                  {"Type Y for yes, or N for No: ", "Y\r"},
                                  {kComponentsPrompt, "N\r"},
                                  {"Packages to remove: ", ""},
                                  {kActionPrompt, "N\r"}}));
}

}  // namespace
}  // namespace consolewizard
