// The installation-type page of the console wizard, driven in the whole program on a terminal.
#include "installer/console/installation_types_page.h"

#include "tests/installer/console/console_wizard_fixture.h"

namespace {

using namespace consolewizard;

class InstallationTypesPageTest : public ConsoleWizardFixture {};

// Each answer on the page, and the page it leads to: the components only for a custom type or L.
TEST_F(InstallationTypesPageTest, EachAnswerLeadsWhereItSays) {
    decideFeedback();
    const struct {
        const char* name;
        std::vector<std::string> typed;  // each at the page's prompt
        std::string next;
    } cases[] = {
        {"Typical", {"N"}, kSettingsTitle},
        {"Full", {"3", "N"}, kSettingsTitle},
        {"a number past the types changes nothing", {"5", "N"}, kSettingsTitle},
        {"Custom", {"4", "N"}, "Components of Quorl"},
        {"L with Typical", {"L"}, "Components of Quorl"},
        {"L with Minimal", {"2", "L"}, "Components of Quorl"},
        {"P", {"P"}, kReleasesTitle},
    };
    for (const auto& c : cases) {
        auto session = start({"--console-interface", "--source", sample_});
        ASSERT_TRUE(drive(*session, toInstallationTypes())) << c.name;
        ASSERT_TRUE(session->waitFor(kTypesTitle)) << c.name;
        for (const std::string& typed : c.typed) {
            ASSERT_TRUE(session->answer(kActionPrompt, typed + "\r")) << c.name;
            if (typed == "5") {
                // Drawn again as it was, without a word.
                ASSERT_TRUE(session->waitFor(" 1. (*) Typical\n")) << c.name;
                EXPECT_EQ(session->shown().find(kPressEnter), std::string::npos) << c.name << session->shown();
            }
        }
        ASSERT_TRUE(session->waitFor(c.next)) << c.name;
        if (c.next != "Components of Quorl") {
            EXPECT_EQ(session->shown().find("Components of Quorl"), std::string::npos) << c.name << session->shown();
        }
        session->type("Q\r");
        EXPECT_EQ(0, session->exitCode()) << c.name;
    }
    // Q leaves the machine as it was.
    auto session = start({"--console-interface", "--source", sample_});
    ASSERT_TRUE(drive(*session, toInstallationTypes()));
    ASSERT_TRUE(drive(*session, {{kTypesTitle, ""}, {kActionPrompt, "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ("", machineTool({"msi", "list"}));
    EXPECT_EQ("", machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages"}));
}

}  // namespace
