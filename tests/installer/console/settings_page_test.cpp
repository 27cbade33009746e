// The settings page of the console wizard, driven in the whole program on a terminal.
#include "installer/console/settings_page.h"

#include "tests/installer/console/console_wizard_fixture.h"

namespace {

using namespace consolewizard;

// Drives the whole program to its settings page and checks what it asks, refuses, keeps and hides.
// Both the sample source, changed by replacing pieces of its text, and the options on the command
// line decide which settings are still open when the page appears. The tests reach the page
// through one shared helper and go on with exchanges, each a text to wait for and the keys to type
// once it is there, so the order of a list is the order the pages must follow.
class WizardSettingsPageTest : public ConsoleWizardFixture {
protected:
    // The program from the start to the settings page after the typical type, with `words`.
    std::unique_ptr<PtySession> toSettings(const std::string& source, const std::vector<std::string>& words = {}) {
        // The caller's words follow the fixed options, so setting values given there belong to the
        // same run that the wizard then shows.
        std::vector<std::string> all = {"--console-interface", "--source", source};
        all.insert(all.end(), words.begin(), words.end());
        auto session = start(all);
        // EXPECT is used because ASSERT returns without a value, which a function returning a
        // session cannot do. After a failure here the session is still handed back, and the
        // caller's own exchanges fail in turn.
        EXPECT_TRUE(drive(*session, toInstallationTypes()));
        EXPECT_TRUE(drive(*session, {{kTypesTitle, ""}, {kActionPrompt, "N\r"}, {kSettingsTitle, ""}}));
        return session;
    }
};

// Values refused by their settings are asked again with the setting's own error text; R at the end
// of the component asks it again from its first setting; the values survive going back.
TEST_F(WizardSettingsPageTest, SettingsAreAskedUntilTheyAreValidAndKept) {
    decideFeedback();
    // The port gets an error text of its own, so the refusal of 70000 below can be recognised by
    // that exact sentence.
    const std::string source = sampleWith(
        "port-error", {{"<name>Port of the panel</name>",
                        "<name>Port of the panel</name><error-message>The port is a number from 1 to 65535.</error-message>"}});
    auto session = toSettings(source);
    // R and U are refused while nothing has been entered; N starts the questions. "short" has 5
    // characters where 8 are needed, and its refusal comes after the retyped entry, followed by
    // the password question again and not the login. 70000 is above 65535, so the port alone is
    // repeated, still offering 8880. The 2 at the end picks another choice than the offered 1,
    // which lets the second pass tell a kept value from a default.
    ASSERT_TRUE(drive(*session, {{"No settings have been specified yet.", ""},
                                 {kActionPrompt, "R\r"},
                                 {kListedOnly + "\n" + kPressEnter, "\r"},
                                 {kActionPrompt, "U\r"},
                                 {kListedOnly + "\n" + kPressEnter, "\r"},
                                 {kActionPrompt, "N\r"},
                                 {"1) Component: Quorl control panel", ""},
                                 {"Administrator login [admin]: ", "\r"},
                                 {"Administrator password: ", "short\r"},
                                 {"Retype the password: ", "short\r"},
                                 {"\n - The specified password is too short. The password should be at least 8 characters "
                                  "long.\nAdministrator password: ",
                                  "demo-Pa55word\r"},
                                 {"Retype the password: ", "demo-Pa55word\r"},
                                 {"Port of the panel [8880]: ", "70000\r"},
                                 {"\nThe port is a number from 1 to 65535.\nPort of the panel [8880]: ", "8881\r"},
                                 {"Serve the panel over HTTPS [yes]: ", "\r"},
                                 {"Directory for hosted sites: ", "C:\\Sites\r"},
                                 {"Enter a number to select an item [1]: ", "2\r"},
                                 {"all required parameters were defined.", ""}}));
    // The accepted password has been typed twice by now, so an echo of either entry would be found
    // here.
    const std::string firstPass = session->screen();
    EXPECT_EQ(firstPass.find("demo-Pa55word"), std::string::npos);
    // Enter at each question keeps the first pass's values: 8881, C:\Sites and 2 are now the ones
    // offered. The 13 stars match the 13 characters of demo-Pa55word, and keeping it asks for no
    // retyping, as the port comes next. L leads to the types from the packages page and from the
    // settings page alike, and N from there finds nothing left to ask.
    ASSERT_TRUE(drive(*session, {{kActionPrompt, "R\r"},
                                 {"1) Component: Quorl control panel", ""},
                                 {"Administrator login [admin]: ", "\r"},
                                 // The password entered is offered, as stars.
                                 {"Administrator password [*************]: ", "\r"},
                                 {"Port of the panel [8881]: ", "\r"},
                                 {"[yes]: ", "\r"},
                                 {"Directory for hosted sites [C:\\Sites]: ", "\r"},
                                 {"Enter a number to select an item [2]: ", "\r"},
                                 {"all required parameters were defined.", ""},
                                 {kActionPrompt, "N\r"},
                                 {kPackagesTitle, ""},
                                 // Back to the types, on again: the settings are all there.
                                 {kActionPrompt, "L\r"},
                                 {kTypesTitle, ""},
                                 {kActionPrompt, "N\r"},
                                 {"All settings have been specified.", ""},
                                 {kActionPrompt, "L\r"},
                                 {kTypesTitle, ""},
                                 {kActionPrompt, "N\r"},
                                 {"All settings have been specified.", ""},
                                 {kActionPrompt, "N\r"},
                                 {kPackagesTitle, ""},
                                 {kActionPrompt, "Q\r"}}));
    EXPECT_EQ(0, session->exitCode());
    EXPECT_EQ(session->screen().find("demo-Pa55word"), std::string::npos);
}

// One run has every setting given by option and passes the page without a question; the other adds
// a setting that the options leave open.
TEST_F(WizardSettingsPageTest, SettingsGivenByOptionsAreNotAskedAgain) {
    decideFeedback();
    // These are all six settings the panel asks for in the wizard. An option takes the choice's
    // id, normal, where the page takes its number, and true where the page offers yes.
    const std::vector<std::string> coreValues = {
        "--set-option", "admin_login=admin",   "--set-option", "admin_password=demo-Pa55word",
        "--set-option", "http_port=8881",      "--set-option", "use_ssl=true",
        "--set-option", "data_dir=C:\\Sites", "--set-option", "log_level=normal"};
    {
        // The block ends the first session before the second one starts and leaves its name free
        // for reuse.
        auto session = toSettings(sample_, coreValues);
        ASSERT_TRUE(drive(*session, {{"All settings have been specified.", ""}, {kActionPrompt, "N\r"}}));
        ASSERT_TRUE(session->waitFor(kPackagesTitle));
        // The questions of a component begin with a "Component: " heading, so its absence shows
        // that N went straight to the packages.
        EXPECT_EQ(session->shown().find("Component: "), std::string::npos) << session->shown();
        session->type("Q\r");
        EXPECT_EQ(0, session->exitCode());
    }
    // A second component with a setting of its own, which no option gives: U asks it alone.
    const std::string source =
        sampleWith("web-setting", {{"<requires>quorl-core</requires>\n      <actions sequence=\"install\">",
                                    "<requires>quorl-core</requires>\n      <settings>\n"
                                    "        <setting id=\"web_root\" type=\"string\" min-length=\"1\">"
                                    "<name>Root of the sites</name></setting>\n      </settings>\n"
                                    "      <actions sequence=\"install\">"}});
    auto session = toSettings(source, coreValues);
    // Only the web component is counted, since the options fill the panel's settings. Its new
    // setting has no default, so the prompt shows no brackets, and its heading is numbered 1
    // because the numbering covers just the components asked.
    ASSERT_TRUE(drive(*session, {{"Parameters for 1 components require specification.", ""},
                                 {kActionPrompt, "U\r"},
                                 {"1) Component: Web hosting", ""},
                                 {"Root of the sites: ", "C:\\Sites\r"},
                                 {"all required parameters were defined.", ""},
                                 {kActionPrompt, "N\r"},
                                 {kPackagesTitle, ""}}));
    EXPECT_EQ(session->screen().find("Component: Quorl control panel"), std::string::npos) << session->screen();
    session->type("Q\r");
    EXPECT_EQ(0, session->exitCode());
}

// A build whose enumeration offers no choice cannot be answered: the run ends naming the setting,
// with nothing installed.
TEST_F(WizardSettingsPageTest, AnEnumerationWithoutChoicesEndsTheRun) {
    decideFeedback();
    // Both choices are replaced by nothing, which leaves the log_level setting in place with an
    // empty list.
    const std::string source = sampleWith("no-choices", {{"<choice id=\"normal\"><name>Normal</name></choice>", ""},
                                                         {"<choice id=\"verbose\"><name>Verbose</name></choice>", ""}});
    auto session = toSettings(source);
    ASSERT_TRUE(drive(*session, {{kActionPrompt, "N\r"}}));
    // Just the first six of the panel's exchanges are driven. The error must come next, in place
    // of the question for a number.
    ASSERT_TRUE(drive(*session, {panelSettings()[0], panelSettings()[1], panelSettings()[2], panelSettings()[3],
                                 panelSettings()[4], panelSettings()[5]}));
    ASSERT_TRUE(
        session->waitFor("ERROR: The setting log_level of the component Quorl control panel offers no choice to select."));
    EXPECT_EQ(1, session->exitCode());
    // The run has to fail before it prints a prompt that no number could satisfy.
    EXPECT_EQ(session->screen().find("Enter a number to select an item"), std::string::npos);
    EXPECT_EQ("", machineTool({"msi", "list"}));
}

}  // namespace
