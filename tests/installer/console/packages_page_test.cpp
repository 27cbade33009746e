// The packages page of the console wizard, driven in the whole program on a terminal.
#include "installer/console/packages_page.h"

#include "tests/installer/console/console_wizard_fixture.h"

namespace {

using namespace consolewizard;

class PackagesPageTest : public ConsoleWizardFixture {};

TEST_F(PackagesPageTest, EachAnswerLeadsWhereItSays) {
    decideFeedback();
    // Reached with the typical type (no components page) or with a custom one.
    const struct {
        const char* name;
        std::string typeKeys;  // at the installation-type page, before N
        std::vector<Exchange> onPage;  // the first typed at once
        std::string next;      // empty: the run ends
    } cases[] = {
        {"L after Typical", "", {{"", "L\r"}}, kTypesTitle},
        {"L after Custom", "4\r", {{"", "L\r"}}, "Components of Quorl"},
        {"P", "", {{"", "P\r"}, {kListedOnly + "\n" + kPressEnter, "\r"}}, kPackagesTitle},
        {"S", "", {{"", "S\r"}, {". [I] quorl-core", ""}, {kPressEnter, "\r"}}, kPackagesTitle},
        {"Q", "", {{"", "Q\r"}}, ""},
    };
    for (const auto& c : cases) {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, toInstallationTypes())) << c.name;
        ASSERT_TRUE(drive(*session, {{kTypesTitle, ""}, {kActionPrompt, c.typeKeys + "N\r"}})) << c.name;
        if (!c.typeKeys.empty()) {
            ASSERT_TRUE(session->answer(kComponentsPrompt, "N\r")) << c.name;
        }
        ASSERT_TRUE(drive(*session, {{kSettingsTitle, ""}, {kActionPrompt, "N\r"}})) << c.name;
        ASSERT_TRUE(drive(*session, panelSettings())) << c.name;
        ASSERT_TRUE(session->waitFor(kPackagesTitle)) << c.name;
        ASSERT_TRUE(session->waitFor("Q) Cancel installing; \n")) << c.name;
        EXPECT_NE(session->shown().find("Packages to upgrade: 0 package(s) to be upgraded\n"), std::string::npos)
            << c.name << session->shown();
        EXPECT_EQ(session->shown().find("Packages to remove: "), std::string::npos) << c.name;
        session->mark();
        ASSERT_TRUE(drive(*session, c.onPage)) << c.name;
        if (!c.next.empty()) {
            ASSERT_TRUE(session->waitFor(c.next)) << c.name;
            // Going back never shows the settings.
            EXPECT_EQ(session->shown().find(kSettingsTitle), std::string::npos) << c.name << session->shown();
            session->type("Q\r");
        }
        EXPECT_EQ(0, session->exitCode()) << c.name;
        EXPECT_EQ("", machineTool({"msi", "list"})) << c.name;
    }
}

}  // namespace
