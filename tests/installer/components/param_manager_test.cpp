/*
 * Builds ParamManager objects from small XML settings sections and from the sample build, then
 * checks what they hold: the settings in order, the walk over them, the expansion of bracketed
 * references, the errors and the count of configured components. Tests with their own XML go
 * through load(), which parses the text, hands over the engine and reads the settings for one
 * component; find() and walk() then look at the result. Walks are written down as strings and
 * compared whole, so a changed order or a lost leave call fails a test. The catalogue locale is
 * shared state, set by a static call, so the fixture puts it to en_US before and after each of its
 * tests.
 */
#include "installer/components/param_manager.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "messages/messages.h"
#include "tests/installer/components/components_test_support.h"

namespace {

// Writes down every call of a settings walk.
class RecordingVisitor : public ParamManager::Visitor {
public:
    // Marks keep the kinds of call apart: a bare id is a visit, braces go around the nested
    // settings of one parent, square brackets around one branch. A boolean with an answer of
    // "true" gives use_ssl, {use_ssl, [true, the nested ids, true], use_ssl}. The branch of a
    // group has an empty id and so appears as a lone "[" and "]".
    void begin() override { calls.push_back("begin"); }
    void visit(const ParamPtr& param) override { calls.push_back(param->getId()); }
    void enterSubParams(const ParamPtr& param) override { calls.push_back("{" + param->getId()); }
    void enterBranch(const ParamPtr& /*param*/, const std::string& id) override { calls.push_back("[" + id); }
    void leaveBranch(const ParamPtr& /*param*/, const std::string& id) override { calls.push_back(id + "]"); }
    void leaveSubParams(const ParamPtr& param) override { calls.push_back(param->getId() + "}"); }
    void end() override { calls.push_back("end"); }

    // Grows in call order and is not cleared by begin(), so each walk needs a visitor of its own.
    std::vector<std::string> calls;
};

// Holds each kind of nesting once: settings directly under a boolean, settings under one choice of
// an enum, a group inside a branch and a group at the top level. The choice "normal" has no nested
// settings on purpose, so that answering it leaves nothing to walk into.
const std::string kNested =
    "<settings>"
    "<setting id=\"login\" type=\"string\" default-value=\"admin\"/>"
    "<setting id=\"use_ssl\" type=\"boolean\">"
    "  <setting id=\"certificate\" type=\"string\"/>"
    "  <group><description>Key</description><setting id=\"key\" type=\"string\"/></group>"
    "</setting>"
    "<setting id=\"level\" type=\"enum\">"
    "  <choice id=\"verbose\"><name>Verbose</name><setting id=\"trace_dir\" type=\"path\" exists=\"false\"/></choice>"
    "  <choice id=\"normal\"><name>Normal</name></choice>"
    "</setting>"
    "<group><description>Ports</description><setting id=\"port\" type=\"integer\"/></group>"
    "</settings>";

// Gives each test a build and one component, fresh_, that is about to be installed. The engine and
// the configuration used by the tests are inherited from ComponentsFixture.
class ParamManagerTest : public ComponentsFixture {
protected:
    void SetUp() override {
        // GoogleTest calls only the most derived SetUp(), so the base has to be called by hand,
        // and before the build and the component are made.
        ComponentsFixture::SetUp();
        Messages::setLocale("en_US");  // the language the texts below are written for
        build_ = makeBuild(makeRelease("quorl"), catalog_xml::buildDescription());
        fresh_ = componentInMode(build_, "fresh", kComponentModeInstall);
        // Install mode alone does not make the settings editable: the component "left" in the
        // skipping test has the mode without this mark, and its setting is passed over.
        fresh_->markForInstall();
    }

    void TearDown() override {
        // Some tests switch to German, French, Japanese or Chinese; without this the language
        // would carry over into whichever test runs next.
        Messages::setLocale("en_US");
        ComponentsFixture::TearDown();
    }

    // Loads the settings section `xml` for `component` (fresh_ by default).
    void load(ParamManager& manager, const std::string& xml, ZoComponent* component = nullptr) {
        // The fixture owns the documents until the test object goes, since the element handed to
        // the manager points into one. They sit behind unique_ptr so that a second load, which may
        // make the vector grow, does not move a document that is already in use.
        documents_.push_back(std::make_unique<TiXmlDocument>());
        tinybind::parseText(*documents_.back(), xml);
        // A failed assertion returns from load() only; the calling test goes on with whatever the
        // manager then holds.
        ASSERT_FALSE(documents_.back()->Error()) << xml;
        // The engine comes before the settings, so that a detectable setting has something to ask
        // when its section is read.
        manager.setEngine(engine_);
        // A null component stands for fresh_. Loading again into the same manager adds to the
        // settings already there, which is how tests give one manager the settings of several
        // components.
        manager.loadSettings(component ? component : fresh_.get(), tinybind::Element(documents_.back()->RootElement()));
    }

    // A null start walks from the beginning. With skip set, settings that cannot be edited are
    // left out together with what is nested in them.
    static std::vector<std::string> walk(ParamManager& manager, const ParamPtr& start = nullptr, bool skip = false) {
        RecordingVisitor visitor;
        manager.accept(visitor, start, skip);
        return visitor.calls;
    }

    // Looks through the top level only, because getParams() lists a parent or a group as one
    // entry. A nested setting such as "certificate" has to be fetched through getBranch() of its
    // parent.
    static ParamPtr find(ParamManager& manager, const std::string& id) {
        for (const ParamPtr& param : manager.getParams())
            if (param->getId() == id) return param;
        // An unknown id gives null, and the tests that use the result directly rely on the id
        // being in their XML.
        return nullptr;
    }

    BuildPtr build_;
    ZoComponentPtr fresh_;
    std::vector<std::unique_ptr<TiXmlDocument>> documents_;
};

TEST_F(ParamManagerTest, TheSampleBuildsSettingsAreReadInOrder) {
    ComponentManager components;
    ParamManager manager;
    // This test does not use load(), so the engine has to be set here; the loader is given the
    // manager's address and puts the settings it reads into it.
    manager.setEngine(engine_);
    TreeLoader loader(components, &manager, *config_);
    loader.load(sampleBuild(makeRelease("panel")));
    std::vector<std::string> lines;
    // hasDefault() is asked first because getDefault() raises an error for a setting without a
    // default.
    for (const ParamPtr& param : manager.getParams())
        lines.push_back(param->getId() + ":" + param->getType() + ":" + param->getName() + ":" +
                        (param->hasDefault() ? param->getDefault() : "-"));
    // Each line is id, type, name and default. A dash means there is no default, while nothing
    // after the last colon means a default that is the empty string: data_dir ends in "-",
    // upload_token in ":". The hidden settings have no name, hence their two colons in a row.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "admin_login:string:Administrator login:admin",
                         "admin_password:password:Administrator password:-",
                         "http_port:integer:Port of the panel:8880",
                         "use_ssl:boolean:Serve the panel over HTTPS:true",
                         "data_dir:path:Directory for hosted sites:-",
                         "log_level:enum:Logging:normal",
                         "stats_note:static-text:The statistics are computed every night from the web server's logs.:-",
                         "stats_key:__type_hidden__tei9Rae9__::sample-statistics-key",
                         "retention_days:integer:Days the statistics are kept:30",
                         "panel_version:__type_hidden__tei9Rae9__::",
                         "web_server:__type_hidden__tei9Rae9__::",
                         "web_version:__type_hidden__tei9Rae9__::",
                         "panel_program_version:__type_hidden__tei9Rae9__::",
                         "web_program:__type_hidden__tei9Rae9__::",
                         "web_program_version:__type_hidden__tei9Rae9__::",
                         "web_product:__type_hidden__tei9Rae9__::",
                         "access_log:__type_hidden__tei9Rae9__::",
                         "log_format:__type_hidden__tei9Rae9__::",
                         "archive_dir:path:Directory of the statistics archive:C:\\QuorlStatistics",
                         "stats_address:local-ip:Address of the statistics pages:all",
                         "enable_https:boolean:Serve the statistics over HTTPS:false",
                         "report_format:enum:Format of the reports:html",
                         "stats_account:string:Account of the statistics service:quorlstats",
                         "stats_password:password:Password of the statistics service's account:-",
                         "panel_port:integer:Port of the panel the statistics link to:8880",
                         "upload_token:string:Token for uploading the reports:",
                         "__SUBGROUP:__group_no_type__doh1Oolo__:__group_cant_have_name__:-"}));
    // The detectable settings (the directory, the retention, the nine facts noted for the
    // statistics, the port and the account's password) asked the detection, which found nothing:
    // the port's default is the panel's port setting, expanded.
    EXPECT_EQ(engine_.calls, 13);
    // The last entry is the top-level group. Its members are not in the list above and are reached
    // through the branch with the empty id; a group within the group shows up there as one more
    // entry.
    const auto* group = dynamic_cast<const SubParams*>(manager.getParams().back().get());
    ASSERT_NE(group, nullptr);
    std::vector<std::string> grouped;
    for (const ParamPtr& param : group->getBranch("")) grouped.push_back(param->getId() + ":" + param->getType());
    EXPECT_EQ(grouped, (std::vector<std::string>{"report_url:url", "report_email:email", "report_domain:domain-name",
                                                 "mail_relay:host-name", "sampled_share:float",
                                                 "publish_reports:boolean", "__SUBGROUP:__group_no_type__doh1Oolo__"}));
    // Index 4 is data_dir in the list above, so a setting added before it in the sample build
    // shifts this check.
    EXPECT_EQ(manager.getParams()[4]->getBehaviour(), Param::kDetectable);
    EXPECT_EQ(manager.getParams().front()->getComponents().front(), loader.component("core").get());
}

TEST_F(ParamManagerTest, NestedSettingsGoIntoTheBranchesOfTheirParents) {
    ParamManager manager;
    load(manager, kNested);
    // Nobody has answered anything yet, so each branch that holds settings is walked. Settings
    // directly under the boolean land in its branch "true", those under a choice in the branch
    // named after the choice. "normal" has no nested settings and therefore gets no brackets.
    EXPECT_EQ(walk(manager),
              (std::vector<std::string>{
                  "begin",       "login",  "use_ssl",  "{use_ssl",  "[true",       "certificate", "__SUBGROUP",
                  "{__SUBGROUP", "[",      "key",      "]",         "__SUBGROUP}", "true]",       "use_ssl}",
                  "level",       "{level", "[verbose", "trace_dir", "verbose]",    "level}",      "__SUBGROUP",
                  "{__SUBGROUP", "[",      "port",     "]",         "__SUBGROUP}", "end"}));
    auto ports = std::dynamic_pointer_cast<ParamGroup>(manager.getParams().back());
    ASSERT_TRUE(ports);
    EXPECT_EQ(ports->getDescription(), "Ports");
    // Of a group's texts only the description comes from the XML; name and error message are fixed
    // marker words, which also appear in place of a real name when settings are listed.
    EXPECT_EQ(ports->getName(), "__group_cant_have_name__");
    EXPECT_EQ(ports->getErrorMessage(), "__group_cant_have_errmsg__");
}

TEST_F(ParamManagerTest, AnsweredChoicesHideTheBranchesTheyDidNotChoose) {
    ParamManager manager;
    load(manager, kNested);
    // "false" and "normal" have no branch, so between {use_ssl and use_ssl} nothing is left, yet
    // the pair of calls itself still comes. The answer to "login" changes nothing in the walk, as
    // it has no nested settings.
    find(manager, "use_ssl")->setValue("false");
    find(manager, "level")->setValue("normal");
    find(manager, "login")->setValue("root");
    EXPECT_EQ(walk(manager), (std::vector<std::string>{"begin", "login", "use_ssl", "{use_ssl", "use_ssl}", "level",
                                                       "{level", "level}", "__SUBGROUP", "{__SUBGROUP", "[", "port",
                                                       "]", "__SUBGROUP}", "end"}));
    // The branches are picked anew in each walk, so changing an answer brings hidden settings back
    // without loading again.
    find(manager, "level")->setValue("verbose");
    std::vector<std::string> calls = walk(manager);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "trace_dir"), calls.end());
}

TEST_F(ParamManagerTest, AWalkFromANestedSettingReportsItAndWhatFollows) {
    ParamManager manager;
    load(manager, kNested);
    auto ssl = std::dynamic_pointer_cast<SubParams>(find(manager, "use_ssl"));
    // The branch "true" holds the certificate first and the group with "key" second.
    ParamPtr certificate = ssl->getBranch("true").front();
    // The walk starts inside a branch it never entered: {use_ssl and [true are missing, but true]
    // and use_ssl} are still reported on the way out. A visitor that keeps a stack must therefore
    // cope with leave calls that have no matching enter.
    EXPECT_EQ(
        walk(manager, certificate),
        (std::vector<std::string>{"begin",    "certificate", "__SUBGROUP", "{__SUBGROUP", "[",          "key",
                                  "]",        "__SUBGROUP}", "true]",      "use_ssl}",    "level",      "{level",
                                  "[verbose", "trace_dir",   "verbose]",   "level}",      "__SUBGROUP", "{__SUBGROUP",
                                  "[",        "port",        "]",          "__SUBGROUP}", "end"}));
}

TEST_F(ParamManagerTest, UneditableSettingsArePassedOverWithTheirNestedOnes) {
    ParamManager manager;
    ZoComponentPtr installed = componentInMode(build_, "installed", kComponentModeUp2date);
    // In install mode but not marked for installation, unlike fresh_.
    ZoComponentPtr left = componentInMode(build_, "left", kComponentModeInstall);
    load(manager, kNested, installed.get());
    load(manager, "<settings><setting id=\"other\" type=\"string\"/></settings>", left.get());
    load(manager, "<settings><setting id=\"mine\" type=\"string\"/></settings>");
    // The settings of "installed" vanish with their nested ones and without brackets, and "other"
    // vanishes as well, so only the setting of the marked component remains.
    EXPECT_EQ(walk(manager, nullptr, true), (std::vector<std::string>{"begin", "mine", "end"}));
}

TEST_F(ParamManagerTest, SettingsSectionErrors) {
    struct Case {
        std::string xml;
        std::string text;
    };
    // A missing id is reported just like an empty one. An id may hold neither a dot nor a line
    // break, and the words for type and behaviour are matched exactly: "Secure" is refused
    // although "secure" is a known behaviour.
    const std::vector<Case> cases = {
        {"<option id=\"a\"/>", "Unsupported tag <option> in config.\n"},
        {"<setting id=\"a.b\" type=\"string\"/>", "ERROR: invalid '<setting id=' in config: 'a.b'\n"},
        {"<setting type=\"string\"/>", "ERROR: invalid '<setting id=' in config: ''\n"},
        {"<setting id=\"a&#10;b\" type=\"string\"/>", "ERROR: invalid '<setting id=' in config: 'a\nb'\n"},
        {"<setting id=\"a\" type=\"color\"/>", "Unsupported 'setting type' in config: color\n"},
        {"<setting id=\"a\" type=\"string\" behaviour=\"Secure\"/>",
         "Unsupported attribute 'behaviour' value Secure\n"},
    };
    for (const Case& c : cases) {
        ParamManager manager;
        try {
            // The sound setting "before" comes ahead of the faulty element, so that the count
            // after the failure tells whether earlier settings survive; a count of 1 also shows
            // that nothing was added for the faulty one.
            load(manager, "<settings><setting id=\"before\" type=\"string\"/>" + c.xml + "</settings>");
            ADD_FAILURE() << c.xml;
        } catch (const error& failure) {
            EXPECT_EQ(failure.text(), c.text);
            // Mistakes in the settings section count as faults of the repository that need
            // support, not as internal errors.
            EXPECT_EQ(failure.getClass(), kErrorRepository);
            EXPECT_EQ(failure.getSupport(), kSupportNeeded);
        }
        EXPECT_EQ(manager.getParams().size(), 1u);  // what was made before stays
    }
}

TEST_F(ParamManagerTest, BindingErrorsPassThrough) {
    struct Case {
        std::string xml;
        std::string message;
    };
    // These faults are found by the XML binding and come out as tinybind::err, not as the error
    // type of the test before. The column is that of the faulty element: <settings> takes ten
    // characters, so <setting> starts at 11.
    const std::vector<Case> cases = {
        {"<settings><setting id=\"ip\" type=\"local-ip\"/></settings>",
         "There is no attribute 'all-allowed' in element setting (row:1 col:11)"},
        {"<settings><setting id=\"d\" type=\"path\" exists=\"True\"/></settings>",
         "There is incorrect boolean attribute 'exists' in element setting (row:1 col:11). Must be 'true' or 'false'."},
        {"<settings><setting id=\"d\" type=\"string\" behaviour=\"detectable\"/></settings>",
         "There is no child element 'read-setting-value' in tag 'setting'"},
        {"<settings><setting id=\"d\" type=\"string\"><name></name></setting></settings>",
         "Text node not found in element 'name'"},
    };
    for (const Case& c : cases) {
        ParamManager manager;
        try {
            load(manager, c.xml);
            ADD_FAILURE() << c.xml;
        } catch (const tinybind::err& failure) {
            // Position 0 means that the message starts with the expected text; whatever follows it
            // is left open and printed if the check fails.
            EXPECT_EQ(failure.message.find(c.message), 0u) << failure.message;
        }
    }
}

// A name without a lang attribute is the fallback: ja_JP has no name of its own here and gets
// "Login". The description exists only in that form and is the same for all four locales.
TEST_F(ParamManagerTest, DisplayTextsFollowTheCatalogueLanguage) {
    const std::string xml =
        "<settings><setting id=\"a\" type=\"string\"><name>Login</name><name lang=\"de_DE\">Anmeldung</name>"
        "<name lang=\"fr_FR\">Identifiant</name><description>Text</description></setting></settings>";
    for (const auto& [locale, name] : std::vector<std::pair<std::string, std::string>>{
             {"en_US", "Login"}, {"de_DE", "Anmeldung"}, {"fr_FR", "Identifiant"}, {"ja_JP", "Login"}}) {
        // The locale is switched before loading, and each locale has a new manager, so no text
        // read for one language can show up under the next.
        Messages::setLocale(locale);
        ParamManager manager;
        load(manager, xml);
        EXPECT_EQ(manager.getParams().front()->getName(), name) << locale;
        EXPECT_EQ(manager.getParams().front()->getDescription(), "Text");
    }
}

TEST_F(ParamManagerTest, TheSampleBuildsGermanTextsAreReadInGerman) {
    // Set before the load, replacing the en_US of SetUp(), so that the sample build is read with
    // German as the current language.
    Messages::setLocale("de_DE");
    ComponentManager components;
    ParamManager manager;
    manager.setEngine(engine_);
    TreeLoader loader(components, &manager, *config_);
    loader.load(sampleBuild(makeRelease("panel")));
    const ParamPtr account = find(manager, "stats_account");
    // Stops the test here if the sample build no longer has the setting; the lines below would
    // otherwise follow a null pointer.
    ASSERT_TRUE(account);
    EXPECT_EQ(account->getName(), "Konto des Statistikdienstes");
    EXPECT_EQ(account->getDescription(), "Das Windows-Konto, unter dem der Statistikdienst l\u00e4uft.");
    EXPECT_EQ(account->getErrorMessage(), "3 bis 16 Kleinbuchstaben und Ziffern, am Anfang ein Buchstabe.");
    // The pointer find() returns is a temporary, but the manager keeps its own share of the
    // setting, so the plain pointer stays good while the manager lives.
    const auto* format = dynamic_cast<const ParamEnum*>(find(manager, "report_format").get());
    ASSERT_TRUE(format);
    // Only the labels are translated. The ids "html" and "csv" are what an answer is compared with
    // and stay the same in each language.
    EXPECT_EQ(format->getChoices(), (ParamEnum::Choices{{"html", "Webseiten"}, {"csv", "CSV-Dateien"}}));
    // What has no German text keeps the one written first.
    EXPECT_EQ(find(manager, "retention_days")->getName(), "Days the statistics are kept");
}

TEST_F(ParamManagerTest, ADetectedDefaultWinsOverTheFixedOne) {
    ParamManager manager;
    load(manager,
         "<settings>"
         "<setting id=\"found\" type=\"string\" behaviour=\"detectable\" default-value=\"fixed\" lock=\"true\">"
         "<read-setting-value><value text=\"C:\\Sites\"/></read-setting-value></setting>"
         "<setting id=\"missed\" type=\"string\" behaviour=\"detectable\" default-value=\"fixed [LOCALE]\">"
         "<read-setting-value><none/></read-setting-value></setting>"
         "<setting id=\"empty\" type=\"string\" default-value=\"\"/>"
         "<setting id=\"secret\" type=\"string\" behaviour=\"secure\"/>"
         "</settings>");
    // Detection finds C:\Sites, which replaces "fixed", and because of lock="true" the found value
    // can no longer be changed.
    ParamPtr found = find(manager, "found");
    EXPECT_EQ(found->getDefault(), "C:\\Sites");
    EXPECT_TRUE(found->isDetected());
    EXPECT_TRUE(found->is_readonly());
    // Here detection comes back empty, so the fixed default is used, and it is expanded: with the
    // locale en_US, [LOCALE] becomes en-US.
    EXPECT_EQ(find(manager, "missed")->getDefault(), "fixed en-US");
    EXPECT_FALSE(find(manager, "missed")->is_readonly());
    // An empty default-value attribute still counts as a default; only leaving the attribute out
    // means there is none.
    EXPECT_TRUE(find(manager, "empty")->hasDefault());
    EXPECT_EQ(find(manager, "secret")->getBehaviour(), Param::kSecure);
}

TEST_F(ParamManagerTest, MacrosExpandGlobalNamesThenTopLevelSettings) {
    ParamManager manager;
    // The defaults build on each other: logs refers to root, which refers to a global name. "none"
    // has neither value nor default, and the two booleans have nested settings that nobody
    // answers.
    load(manager,
         "<settings>"
         "<setting id=\"root\" type=\"string\" default-value=\"[GLOBAL.Path.SystemDrive]\\Sites\"/>"
         "<setting id=\"logs\" type=\"string\" default-value=\"[root]\\logs\"/>"
         "<setting id=\"none\" type=\"string\"/>"
         "<setting id=\"use_ssl\" type=\"boolean\" default-value=\"no\"><setting id=\"cert\" type=\"string\"/>"
         "</setting>"
         "<setting id=\"stats\" type=\"boolean\" default-value=\"false\"><group><description>Port</description>"
         "<setting id=\"stats_port\" type=\"integer\" default-value=\"8443\"/></group></setting>"
         "</settings>");
    struct Case {
        std::string text;
        std::string expanded;
    };
    // [logs] goes through two defaults: [root]\logs, then [GLOBAL.Path.SystemDrive]\Sites, which
    // ends as C:\Sites\logs. Names are case sensitive, and what is unknown or unclosed stays as
    // written, whereas a known setting without a value becomes an empty text. A default is
    // inserted in its own wording, so [use_ssl] gives "no", not "false".
    const std::vector<Case> cases = {
        {"[GLOBAL.Path.Windows]\\Temp", "C:\\Windows\\Temp"},
        {"[global.path.windows]\\Temp", "[global.path.windows]\\Temp"},
        {"[GLOBAL.Path.System]", "C:\\Windows\\System32"},
        {"[GLOBAL.Path.ProgramFiles]|[GLOBAL.Path.ProgramFilesNative]", "C:\\Program Files|C:\\Program Files"},
        {"[LOCALE]", "en-US"},
        {"[logs]", "C:\\Sites\\logs"},
        {"<[none]>", "<>"},
        {"[[r]", "[[r]"},
        {"[unknown] [root", "[unknown] [root"},
        {"[use_ssl]", "no"},
    };
    for (const Case& c : cases) EXPECT_EQ(manager.expand(c.text), c.expanded) << c.text;

    // An answer goes before the default, also when it is reached through the default of another
    // setting.
    find(manager, "root")->setValue("D:\\Web");
    EXPECT_EQ(manager.expand("[logs]"), "D:\\Web\\logs");
    // Answered "yes" while its branch is unanswered: the answer is what the product gets.
    find(manager, "use_ssl")->setValue("yes");
    // "yes" has been stored as "true". The setting does not count as set while "cert" is empty,
    // yet the default "no" must not come back in its place.
    EXPECT_EQ(manager.expand("[use_ssl]"), "true");
    // A group under the box is answered by its settings alone, never as a whole.
    find(manager, "stats")->setValue("true");
    EXPECT_EQ(manager.expand("[stats]"), "true");
    // In "[none]]" the last bracket is plain text; together with the inserted "[root" it only
    // looks like a reference to root.
    find(manager, "none")->setValue("[root");
    EXPECT_EQ(manager.expand("[none]]"), "[root]");  // an inserted "[" is not read again
}

TEST_F(ParamManagerTest, ADefaultExpandsThroughTheSettingsItBelongsTo) {
    // Two runs of one process, each with its own settings: neither reads the other's values.
    ParamManager first;
    ParamManager second;
    // Both managers get the very same text for "logs", so a difference between the results can
    // only come from the "root" each one holds.
    const char* const logs = "<setting id=\"logs\" type=\"string\" default-value=\"[root]\\logs\"/>";
    load(first, std::string("<settings><setting id=\"root\" type=\"string\" default-value=\"C:\\One\"/>") + logs +
                    "<setting id=\"key\" type=\"password\"/></settings>");
    load(second, std::string("<settings><setting id=\"root\" type=\"string\" default-value=\"D:\\Two\"/>") + logs +
                     "<setting id=\"key\" type=\"string\"/></settings>");
    // getDefault() of a single setting expands as well, and it does so through the manager that
    // loaded the setting.
    EXPECT_EQ(find(first, "logs")->getDefault(), "C:\\One\\logs");
    EXPECT_EQ(find(second, "logs")->getDefault(), "D:\\Two\\logs");
    EXPECT_EQ(first.expand("[logs]"), "C:\\One\\logs");
    EXPECT_EQ(second.expand("[logs]"), "D:\\Two\\logs");
    // "key" is a password in the first manager and a plain string in the second, so the same
    // reference is secret in one and not in the other.
    EXPECT_TRUE(first.isSecretReference("[key]"));
    EXPECT_FALSE(second.isSecretReference("[key]")) << "a setting of that id is secret only where it is";
    EXPECT_FALSE(first.isSecretReference("key")) << "only a reference in brackets names a setting";

    // A setting made outside any settings expands nothing but keeps its default as written.
    ParamString alone(nullptr, "alone", "", "", "");
    // With no manager behind it there is nothing to look names up in, so even a global name such
    // as [GLOBAL.Path.Windows] stays unexpanded.
    alone.setDefault("[GLOBAL.Path.Windows]\\[root]");
    EXPECT_EQ(alone.getDefault(), "[GLOBAL.Path.Windows]\\[root]");
}

TEST_F(ParamManagerTest, LocaleFollowsTheLanguage) {
    std::string text = "[LOCALE]";
    expandGlobalMacros(text);
    EXPECT_EQ(text, "en-US");
    Messages::setLocale("zh_TW");
    // The function works on the string in place; after the first call it reads en-US and holds no
    // macro, so it has to be filled again.
    text = "[LOCALE]";
    expandGlobalMacros(text);
    EXPECT_EQ(text, "zh-TW");
}

// No language chosen: the catalogue is built from the environment, which the tests set to "C".
using GlobalMacrosTest = ComponentsFixture;

TEST_F(GlobalMacrosTest, LocaleOfAnEnvironmentWithoutALanguageIsEnglish) {
    // The empty name makes std::locale read the environment. With another language set there, the
    // result below would depend on the machine, so the test stops instead.
    ASSERT_EQ(std::locale("").name(), "C") << "the tests run with LC_ALL=C";
    std::string text = "[LOCALE]";
    expandGlobalMacros(text);
    EXPECT_EQ(text, "en-US");
}

TEST_F(ParamManagerTest, DefaultsThatReferToEachOtherAreACycleNamedInTheError) {
    ParamManager manager;
    // Loading such defaults works; the cycle only comes to light when one of them is expanded.
    load(manager,
         "<settings>"
         "<setting id=\"a\" type=\"string\" default-value=\"x[b]\"/>"
         "<setting id=\"b\" type=\"string\" default-value=\"[c]\"/>"
         "<setting id=\"c\" type=\"string\" default-value=\"[a]y\"/>"
         "<setting id=\"self\" type=\"string\" default-value=\"[self]\"/>"
         "</settings>");
    // Expansion follows a, b and c and arrives at a again. The error names the whole path,
    // starting and ending with the setting that was met twice.
    EXPECT_EQ(errorText([&] { manager.expand("[a]"); }),
              "The default values of the settings refer to each other in a cycle: [a] -> [b] -> [c] -> [a]\n");
    EXPECT_EQ(errorText([&] { manager.expand("[self]"); }),
              "The default values of the settings refer to each other in a cycle: [self] -> [self]\n");
    // The failed expansions leave nothing behind.
    find(manager, "c")->setValue("z");
    // The value "z" keeps c's default out of play: a is x[b], b is [c], c is z, which makes xz. If
    // the failed runs had left "a" noted as being expanded, this would again be taken for a cycle.
    EXPECT_EQ(manager.expand("[a]"), "xz");
}

TEST_F(ParamManagerTest, ComponentsCountAsConfiguredWhenTheirSetSettingsOutweighTheUnsetOnes) {
    ParamManager manager;
    ZoComponentPtr other = componentInMode(build_, "other", kComponentModeInstall);
    other->markForInstall();
    ZoComponentPtr installed = componentInMode(build_, "installed", kComponentModeUp2date);
    load(manager, "<settings><setting id=\"a\" type=\"string\"/><setting id=\"b\" type=\"string\"/></settings>");
    std::string many = "<settings>";
    // Makes s0 to s101, of which the loop further down answers s0 to s100, leaving s101 unset.
    for (int i = 0; i < 102; ++i) many += "<setting id=\"s" + std::to_string(i) + "\" type=\"string\"/>";
    load(manager, many + "</settings>", other.get());
    load(manager, "<settings><setting id=\"old\" type=\"string\"/></settings>", installed.get());
    // Three components have settings, but the one that is already installed is not counted.
    EXPECT_EQ(manager.countComponentsWithParams(), 2);
    EXPECT_EQ(manager.countConfiguredComponents(), 0);
    // Leaves fresh_ with one set and one unset setting, a tie that does not make it configured;
    // the one counted at the end is "other".
    find(manager, "a")->setValue("1");
    for (int i = 0; i < 101; ++i) find(manager, "s" + std::to_string(i))->setValue("v");
    EXPECT_EQ(manager.countConfiguredComponents(), 1);  // 101 set against one unset
}

}  // namespace
