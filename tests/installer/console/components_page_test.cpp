// The components page of the console wizard, driven in the whole program on a terminal.
#include "installer/console/components_page.h"

#include "tests/installer/console/console_wizard_fixture.h"

namespace {

using namespace consolewizard;

class WizardComponentsPageTest : public ConsoleWizardFixture {
protected:
    // The components page of 17.5 reached with the custom type on a fresh machine, or, with
    // 17.5 installed, the page of the installed release.
    std::unique_ptr<PtySession> toComponents(bool installed, const PtySession::Variables& variables = {}) {
        auto session = start({"--console-interface", "--source", sample_}, variables);
        if (installed) {
            EXPECT_TRUE(drive(*session, {{kWelcomePrompt, "N\r"}, {kSourcePrompt, "N\r"}, {kActionPrompt, "N\r"}}));
        } else {
            EXPECT_TRUE(drive(*session, toInstallationTypes()));
            EXPECT_TRUE(drive(*session, {{kTypesTitle, ""}, {kActionPrompt, "4\r"}, {kActionPrompt, "N\r"}}));
        }
        EXPECT_TRUE(session->waitFor(kComponentsPrompt));
        return session;
    }
};

// Each answer on the page and what it shows next. The custom type starts from the typical
// components: the panel (required), web hosting, mail and BIND.
TEST_F(WizardComponentsPageTest, EachAnswerDoesWhatItSays) {
    const struct {
        const char* name;
        bool installed;  // 17.5 installed before
        std::vector<Exchange> exchanges;
    } cases[] = {
        {"a free component toggles without a question",
         false,
         {{"", "2\r"},
          {" 2. [*] Nightly backup of hosted sites\n", ""},
          {kComponentsPrompt, "2\r"},
          {" 2. [ ] Nightly backup of hosted sites\n", ""}}},
        {"the other name server takes the group's place without a question",
         false,
         {{"", "4\r"},
          {" 3. ( ) BIND name server\n 4. (*) Windows DNS server\n", ""},
          {kComponentsPrompt, "3\r"},
          {" 3. (*) BIND name server\n 4. ( ) Windows DNS server\n", ""}}},
        // What needs the panel goes with it: asked first, and No changes nothing.
        {"deselecting the panel",
         false,
         {{"", "1\r"},
          {"Your choice also changes the selection of other components:\n"
           "The following components will be removed as well: mail, web\n",
           ""},
          {"Type Y for yes, or N for No: ", "N\r"},
          {" 1. [*] Quorl control panel\n", ""},
          {" 5. [.] <+> Hosting services // 2 of 3 components selected\n", ""}}},
        {"the installed panel cannot be removed",
         true,
         {{"", "1\r"}, {"The component Quorl control panel cannot be removed.\n\n" + kPressEnter, "\r"}}},
        {"a group is opened by number and left",
         false,
         {{"", "5\r"},
          {"Select Components / services\n", ""},
          {" 1. [*] Web hosting\n 2. [*] Mail server\n", ""},
          {kGroupPrompt, "P\r"},
          {kListedOnly + "\n" + kPressEnter, "\r"},
          {kGroupPrompt, "L\r"},
          {kComponentsPrompt, "5\r"},
          {kGroupPrompt, "N\r"},
          {"Please select the components of Quorl", ""}}},
        {"nothing selected cannot go on",
         true,
         {{"", "D\r"}, {kComponentsPrompt, "N\r"}, {"Please select at least one component.\n" + kPressEnter, "\r"}}},
        {"a number past the end names nothing",
         false,
         {{"", "99\r"}, {"There is no item with this number.\n" + kPressEnter, "\r"}}},
    };
    for (const auto& c : cases) {
        // Each on a fresh machine.
        MachineRootFixture::TearDown();
        MachineRootFixture::SetUp();
        decideFeedback();
        if (c.installed) installEverything(sample_, "quorl-17.5");
        auto session = toComponents(c.installed);
        EXPECT_TRUE(drive(*session, c.exchanges)) << c.name << session->screen();
        ASSERT_TRUE(session->answer(kComponentsPrompt, "Q\r")) << c.name;
        EXPECT_EQ(0, session->exitCode()) << c.name;
    }
}

TEST_F(WizardComponentsPageTest, TheListShowsMarksAndCounts) {
    decideFeedback();
    auto session = toComponents(false);
    const std::string page = session->screen();
    EXPECT_NE(page.find("Components of Quorl\n"), std::string::npos) << page;
    EXPECT_NE(page.find(" 4 of 6 components selected\n"), std::string::npos) << page;
    EXPECT_NE(page.find(" 1. [*] Quorl control panel\n 2. [ ] Nightly backup of hosted sites\n\n"
                        "  Name server\n 3. (*) BIND name server\n 4. ( ) Windows DNS server\n\n"
                        " 5. [.] <+> Hosting services // 2 of 3 components selected\n"),
              std::string::npos)
        << page;
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
}

// One case per language: each compiles its locale and starts the program, seconds apiece.
class ComponentsPageLanguageTest : public WizardComponentsPageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ComponentsPageLanguageTest, TheCountSpeaksTheLanguage) {
    decideFeedback();
    installEverything(sample_, "quorl-17.5");
    const std::string language = GetParam();
    std::string count = consoleText(language, "components_page_num_selected");
    // The installed release kept whole: of its six entries none is requested, but the statistics
    // group counts its installed member as chosen.
    const std::size_t first = count.find("%s");
    ASSERT_NE(first, std::string::npos) << count;
    count.replace(first, 2, "1");
    const std::size_t second = count.find("%s");
    ASSERT_NE(second, std::string::npos) << count;
    count.replace(second, 2, "6");
    // Only the language decides: the pages before are passed by their default letters.
    auto session = start({"--console-interface", "--source", sample_}, languageVariables(language));
    for (int page = 0; page < 3; ++page) ASSERT_TRUE(session->answer("[N]", "\r")) << page;
    EXPECT_TRUE(session->waitFor(" " + count + "\n")) << count;
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
}

INSTANTIATE_TEST_SUITE_P(Languages, ComponentsPageLanguageTest,
                         ::testing::Values("en_US", "de_DE", "es_ES", "fr_FR", "it_IT", "ja_JP", "nl_NL", "ru_RU",
                                           "zh_CN", "zh_TW", "pl_PL", "pt_BR", "ko_KR"));

}  // namespace
