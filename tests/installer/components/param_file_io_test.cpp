/*
 * Follows the answers to a product's settings through ParamManager: taken from options, checked
 * against the rules of their settings, written to an export file and masked in the log. A test
 * loads settings XML for a component, gives values through options or setValue, and then inspects
 * the params, the error text, the log or the file. The fixture shares one build with a parameters
 * file and one component marked for install. Exported files last only as long as their manager, so
 * their content has to be read while it is still in scope.
 */
#include "installer/components/param_file_io.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "platform/api/windows.h"
#include "system/registry.h"
#include "tests/installer/components/components_test_support.h"

namespace {

// A distinctive text given as the answer to secret settings. Searching the whole log for it shows
// whether masking failed anywhere, not just on the expected lines.
const std::string kPlanted = "Pl4nted-S3cret";

// Three settings are secret for different reasons: admin_password by type, db_password_again by id
// and api_key by behaviour. The limits of 99 and 2 make the 14 characters of kPlanted fail for the
// last two, while the minimum of 8 lets it pass for admin_password. The cert setting sits in the
// "true" branch of use_ssl.
const std::string kSettings =
    "<settings>"
    "<setting id=\"admin_login\" type=\"string\" min-length=\"3\"><error-message>Bad login</error-message></setting>"
    "<setting id=\"admin_password\" type=\"password\" min-length=\"8\"><error-message>Bad password</error-message>"
    "</setting>"
    "<setting id=\"db_password_again\" type=\"string\" min-length=\"99\"><error-message>Bad repeat</error-message>"
    "</setting>"
    "<setting id=\"api_key\" type=\"string\" behaviour=\"secure\" max-length=\"2\"><error-message>Bad "
    "key</error-message>"
    "</setting>"
    "<setting id=\"http_port\" type=\"integer\"><error-message>Bad port</error-message></setting>"
    "<setting id=\"banner\" type=\"static-text\"/>"
    "<setting id=\"use_ssl\" type=\"boolean\"><setting id=\"cert\" type=\"string\"/></setting>"
    "</settings>";

class ParamFileTest : public ComponentsFixture {
protected:
    void SetUp() override {
        ComponentsFixture::SetUp();
        // Several tests search the captured log for DEBUG lines, so the threshold is set before
        // they run.
        setLogThreshold(LogOutput::console, -1);
        quorl_ = makeBuild(makeRelease("quorl"), catalog_xml::buildDescription(), "quorl/build.inf3");
        quorl_->setParametersFile("C:\\VondrelisInstaller\\quorl-settings.txt");
        core_ = componentInMode(quorl_, "core", kComponentModeInstall);
        // Being in install mode is not enough for export: the settings of a component that was
        // never marked are left out of the file.
        core_->markForInstall();
        std::filesystem::create_directories(host("C:\\VondrelisInstaller"));
    }

    // A TinyXML element belongs to its document and dies with it. The documents are therefore kept
    // in the fixture, which outlives the managers declared in a test body, instead of being local
    // to this call.
    void load(ParamManager& manager, const std::string& xml, ZoComponent* component) {
        documents_.push_back(std::make_unique<TiXmlDocument>());
        tinybind::parseText(*documents_.back(), xml);
        manager.loadSettings(component, tinybind::Element(documents_.back()->RootElement()));
    }

    // Returns the first param with this id among those getParams lists, or null if there is none.
    // Callers use the result directly, so the id must have been loaded before. The cert setting
    // inside use_ssl is reached through getBranch instead.
    static ParamPtr find(ParamManager& manager, const std::string& id) {
        for (const ParamPtr& param : manager.getParams())
            if (param->getId() == id) return param;
        return nullptr;
    }

    // Runs `zolvane-machine` with `arguments`; its standard output.
    static std::string machineTool(const std::string& arguments) {
        std::string output;
        // The command goes through a shell, so a Windows path in the arguments needs single quotes
        // to keep its backslashes. The error stream is merged in, which puts the tool's own
        // messages into the text a failed assertion prints. If the pipe can't be opened, the
        // result is empty.
        FILE* pipe = popen((std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine " + arguments + " 2>&1").c_str(), "r");
        char buffer[512];
        while (pipe && fgets(buffer, sizeof buffer, pipe)) output += buffer;
        if (pipe) pclose(pipe);
        return output;
    }

    // Every text the run showed: the whole log.
    std::string wholeLog() { return capture_->readFromStart(); }

    BuildPtr quorl_;
    ZoComponentPtr core_;
    // Held by pointer so that a document keeps its address when the vector grows.
    std::vector<std::unique_ptr<TiXmlDocument>> documents_;
};

TEST_F(ParamFileTest, OptionsFromTheCommandLineAndTheRegistryAnswerTheSettings) {
    // Only the registry answers http_port, which shows that its values are used at all, while
    // admin_login is answered by both sources to show which one wins. Both sources are filled
    // before rebuildOptions, whose result the test then reads.
    registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Zolvane\\Packages\\Options\\quorl", L"http_port",
                    L"9000");
    registry::write(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Zolvane\\Packages\\Options\\quorl", L"admin_login",
                    L"fromregistry");
    // The spaces around the equals sign in "admin_login = root" are not part of the stored name or
    // value. The cert and banner options are given so that the test can see them have no effect.
    saveCommandLine({"vondrelis_installer.exe", "--select-product-id", "quorl", "--set-option", "admin_login = root",
                     "--set-option", "admin_password=" + kPlanted, "--set-option", "use_ssl=no", "--set-option",
                     "cert=ignored", "--set-option", "banner=changed"});
    rebuildOptions();
    ParamManager manager;
    load(manager, kSettings, core_.get());

    manager.loadFromOptions(Options::instance().componentOptions);

    EXPECT_EQ(find(manager, "admin_login")->getValue(), "root");  // the command line comes last
    EXPECT_EQ(find(manager, "admin_password")->getValue(), kPlanted);
    EXPECT_EQ(find(manager, "http_port")->getValue(), "9000");
    // A boolean is stored in one spelling, so the answer "no" reads back as "false".
    EXPECT_EQ(find(manager, "use_ssl")->getValue(), "false");
    EXPECT_TRUE(find(manager, "banner")->isUnset());
    // The branch of "true" is not walked once "no" is answered: its option is not looked at.
    auto ssl = std::dynamic_pointer_cast<SubParams>(find(manager, "use_ssl"));
    EXPECT_TRUE(ssl->getBranch("true").front()->isUnset());
    const std::string log = wholeLog();
    EXPECT_NE(log.find("DEBUG: ParamLoader: set component from option: [quorl][admin_login]=root\n"),
              std::string::npos);
    EXPECT_NE(log.find("DEBUG: ParamLoader: set component from option: [quorl][admin_password]=*\n"),
              std::string::npos);
    EXPECT_EQ(log.find(kPlanted), std::string::npos) << log;
}

TEST_F(ParamFileTest, RefusedOptionsAreListedAllWithSecretsMasked) {
    // Each value breaks its own setting's rule: "x" has 1 character where 3 are needed, "short"
    // has 5 of 8, kPlanted has 14 where 99 are needed or 2 allowed, and the port is not a number.
    OptionValues values = {{"quorl",
                            {{"admin_login", "x"},
                             {"admin_password", "short"},
                             {"db_password_again", kPlanted},
                             {"api_key", kPlanted},
                             {"http_port", "80\"; del"}}}};
    ParamManager manager;
    load(manager, kSettings, core_.get());
    // The loader is run directly because it collects the problems as text. Going through
    // loadFromOptions would raise them as an error instead.
    ParamManager::ParamLoader loader(values);
    manager.accept(loader);
    // The length advice is added for the password type alone: db_password_again is too short as
    // well, but as a plain string it gives just its own message. The values of ordinary settings
    // are quoted as entered, even with odd characters.
    EXPECT_EQ(loader.getProblems(),
              "Unable to apply the setting 'admin_login' because of incorrect value ('x') : Bad login\n"
              "Unable to apply the setting 'admin_password' because of incorrect value ('*') : Bad password - The "
              "specified password is too short. The password should be at least 8 characters long.\n"
              "Unable to apply the setting 'db_password_again' because of incorrect value ('*') : Bad repeat\n"
              "Unable to apply the setting 'api_key' because of incorrect value ('*') : Bad key\n"
              "Unable to apply the setting 'http_port' because of incorrect value ('80\"; del') : Bad port\n");
    EXPECT_EQ(wholeLog().find(kPlanted), std::string::npos);
}

// What the log shows of a value loaded and exported: "*" for a secret setting (by its type, its
// behaviour or a secret name as its id), and for a value that holds a secret word itself.
TEST_F(ParamFileTest, LoggedValuesHideSecretSettingsAndValuesHoldingASecretWord) {
    struct Case {
        const char* id;
        const char* value;
        bool hidden;
    };
    // The last row is the counterpart: an ordinary value must appear in full, so masking
    // everything would fail the test.
    const Case cases[] = {
        {"db_pwd", "Pl4in-db-value", true},      // a plain setting whose id is a secret name
        {"admin_password", "Pl4in pw 1", true},  // by type
        {"api_key", "Pl4in-key", true},          // by behaviour
        {"motd", "MyPassword1", true},           // a plain value that says what it is
        {"admin_login", "root", false},
    };
    ParamManager manager;
    load(manager,
         "<settings><setting id=\"db_pwd\" type=\"string\"/><setting id=\"admin_password\" type=\"password\"/>"
         "<setting id=\"api_key\" type=\"string\" behaviour=\"secure\"/><setting id=\"motd\" type=\"string\"/>"
         "<setting id=\"admin_login\" type=\"string\"/></settings>",
         core_.get());
    OptionValues values;
    for (const Case& c : cases) values["quorl"][c.id] = c.value;
    ParamManager::ParamLoader loader(values);
    manager.accept(loader);
    // Exporting logs the same values a second time in another form, so both the loading and the
    // exporting messages can be checked below.
    manager.exportToFiles();

    const std::string log = wholeLog();
    for (const Case& c : cases) {
        const std::string value = c.value;
        EXPECT_NE(log.find("DEBUG: ParamLoader: set component from option: [quorl][" + std::string(c.id) +
                           "]=" + (c.hidden ? "*" : value) + "\n"),
                  std::string::npos)
            << c.id;
        // A visible value is logged in quotes, as in admin_login="root", but a masked one is a
        // bare star, as in db_pwd=*. The loader's line above has no quotes in either case.
        EXPECT_NE(log.find("DEBUG: export to file param " + std::string(c.id) + "=" +
                           (c.hidden ? "*" : "\"" + value + "\"") + "\n"),
                  std::string::npos)
            << c.id;
        if (c.hidden) {
            // Looks through the whole log, since a correct masked line does not rule out the value
            // showing up in some other message.
            EXPECT_EQ(log.find(value), std::string::npos) << c.id;
        }
    }
}

TEST_F(ParamFileTest, LoadingFromOptionsFailsAsAUserErrorListingTheProblems) {
    // Two bad values are given so that the error has to list both, which it could not do if
    // loading stopped at the first refusal.
    saveCommandLine({"vondrelis_installer.exe", "--select-product-id", "quorl", "--set-option", "admin_login=x",
                     "--set-option", "http_port=eighty"});
    rebuildOptions();
    ParamManager manager;
    load(manager, kSettings, core_.get());
    try {
        manager.loadFromOptions(Options::instance().componentOptions);
        FAIL() << "refused values passed";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), kErrorUser);
        EXPECT_NE(failure.text().find("'admin_login' because of incorrect value ('x') : Bad login\n"),
                  std::string::npos);
        EXPECT_NE(failure.text().find("'http_port' because of incorrect value ('eighty') : Bad port\n"),
                  std::string::npos);
    }
}

// A value nobody answered reaches the installation all the same: the default, else the empty
// text. Each value in force must pass its setting's own rules before anything is installed.
TEST_F(ParamFileTest, ValuesInForceThatBreakTheirRulesAreRefusedBeforeInstalling) {
    // There is no default here, so without an answer the value in force is the empty text, which
    // is shorter than 8 characters.
    const std::string password =
        "<settings><setting id=\"admin_password\" type=\"password\" min-length=\"8\">"
        "<error-message>Bad password</error-message></setting></settings>";
    // The default 99999 lies above the maximum of 65535, so the setting is refused unless an
    // option replaces it, for example with 8080.
    const std::string port =
        "<settings><setting id=\"http_port\" type=\"integer\" min=\"1\" max=\"65535\" default-value=\"99999\">"
        "<error-message>Bad port</error-message></setting></settings>";
    // The nested cert needs at least one character and has no default, so it fails whenever its
    // branch is in force. The default of use_ssl decides that: "yes" brings the check on cert,
    // "no" leaves it out.
    const auto certificateUnder = [](const std::string& useSsl) {
        return "<settings><setting id=\"use_ssl\" type=\"boolean\" default-value=\"" + useSsl +
               "\"><setting id=\"cert\" type=\"string\" min-length=\"1\"><error-message>Bad cert</error-message>"
               "</setting></setting></settings>";
    };
    struct Case {
        const char* name;
        std::string settings;
        OptionValues values;
        std::string problems;  // empty: the values pass
    };
    // Being unanswered is not an error in itself: a path that has to exist and an enum both pass
    // when empty, while a password with a minimum length does not.
    const Case cases[] = {
        {"password not answered", password, {},
         "Unable to apply the setting 'admin_password' because of incorrect value ('*') : Bad password - The "
         "specified password is too short. The password should be at least 8 characters long.\n"},
        {"password answered", password, {{"quorl", {{"admin_password", kPlanted}}}}, ""},
        {"default out of bounds", port, {},
         "Unable to apply the setting 'http_port' because of incorrect value ('99999') : Bad port\n"},
        {"default out of bounds answered", port, {{"quorl", {{"http_port", "8080"}}}}, ""},
        {"path and choice not answered",
         "<settings><setting id=\"data_dir\" type=\"path\" exists=\"true\"/><setting id=\"level\" type=\"enum\">"
         "<choice id=\"verbose\"><name>Verbose</name></choice></setting></settings>",
         {},
         ""},
        {"branch chosen by a default", certificateUnder("yes"), {},
         "Unable to apply the setting 'cert' because of incorrect value ('') : Bad cert\n"},
        {"branch not chosen", certificateUnder("no"), {}, ""},
    };
    for (const Case& c : cases) {
        ParamManager manager;
        load(manager, c.settings, core_.get());
        // Kept outside the try block, so that an error caught below can only come from checkValues
        // and not from loading.
        manager.loadFromOptions(c.values);
        try {
            manager.checkValues();
            EXPECT_EQ(c.problems, "") << c.name;
        } catch (const error& failure) {
            EXPECT_EQ(failure.getClass(), kErrorUser) << c.name;
            // The prefix comparison on the next line succeeds for an empty text whatever the error
            // says, so a case that should have passed needs this separate check.
            EXPECT_FALSE(c.problems.empty()) << c.name << "\n" << failure.text();
            EXPECT_EQ(failure.text().rfind(c.problems, 0), 0u) << c.name << "\n" << failure.text();
        }
    }
    // An installed component's settings are not asked again.
    ZoComponentPtr installed = componentInMode(quorl_, "installed", kComponentModeUpgrade);
    ParamManager manager;
    load(manager, password, installed.get());
    EXPECT_NO_THROW(manager.checkValues());
    EXPECT_EQ(wholeLog().find(kPlanted), std::string::npos);
}

TEST_F(ParamFileTest, SettingsOfInstalledComponentsIgnoreOptions) {
    ZoComponentPtr installed = componentInMode(quorl_, "installed", kComponentModeUpgrade);
    ParamManager manager;
    // The setting belongs to a component in upgrade mode, which makes it read-only: the loader
    // logs the option, skips it and leaves the param unset.
    load(manager, "<settings><setting id=\"old\" type=\"string\"/></settings>", installed.get());
    OptionValues values = {{"quorl", {{"old", "new"}}}};
    ParamManager::ParamLoader loader(values);
    manager.accept(loader);
    EXPECT_TRUE(find(manager, "old")->isUnset());
    EXPECT_NE(wholeLog().find("DEBUG: ParamLoader: skip of set read-only option: [quorl][old]=new\n"),
              std::string::npos);
}

TEST_F(ParamFileTest, ExportFileHoldsTheAnswersCQuotedWithCrLf) {
    ParamManager manager;
    // The settings named empty and unanswered mark a difference: an answer of empty text is
    // written as "", whereas a setting that has just its default "d" gets no line at all.
    load(manager,
         "<settings><setting id=\"data_dir\" type=\"string\"/><setting id=\"motd\" type=\"string\"/>"
         "<setting id=\"empty\" type=\"string\"/><setting id=\"unanswered\" type=\"string\" default-value=\"d\"/>"
         "<setting id=\"admin_password\" type=\"password\"/></settings>",
         core_.get());
    // The file path belongs to the build, so both components write to one file, and their lines
    // follow the order in which their settings were loaded.
    ZoComponentPtr web = componentInMode(quorl_, "web", kComponentModeInstall);
    web->markForInstall();
    load(manager, "<settings><setting id=\"web_root\" type=\"string\"/></settings>", web.get());
    find(manager, "data_dir")->setValue("C:\\Program Files");
    find(manager, "motd")->setValue("caf\xc3\xa9\tand \\ more");
    find(manager, "empty")->setValue("");
    find(manager, "admin_password")->setValue(kPlanted);
    find(manager, "web_root")->setValue("D:\\www");

    manager.exportToFiles();

    // Backslashes are doubled, and bytes outside printable ASCII become \x with two hex digits.
    // The accented letter is two bytes in UTF-8 and so gives \xc3\xa9, and the tab gives \x09.
    const std::string expected =
        "data_dir=\"C:\\\\Program Files\"\r\n"
        "motd=\"caf\\xc3\\xa9\\x09and \\\\ more\"\r\n"
        "empty=\"\"\r\n"
        "admin_password=\"" +
        kPlanted +
        "\"\r\n"
        "web_root=\"D:\\\\www\"\r\n";
    EXPECT_EQ(readFile(host("C:\\VondrelisInstaller\\quorl-settings.txt")), expected);
    EXPECT_EQ(manager.getExportedFiles(), std::vector<std::string>{"C:\\VondrelisInstaller\\quorl-settings.txt"});

    // Read back as the product's script reads it: one "id=value" line each, C escapes undone.
    std::istringstream lines(readFile(host("C:\\VondrelisInstaller\\quorl-settings.txt")));
    std::vector<std::pair<std::string, std::string>> read;
    // Splitting at the line feed leaves the carriage return at the end of each line. It is checked
    // and removed before the closing quote is looked at.
    for (std::string line; std::getline(lines, line, '\n');) {
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        const std::size_t equals = line.find('=');
        std::string quoted = line.substr(equals + 1), value;
        ASSERT_EQ(quoted.front(), '"');
        // Runs from the character after the opening quote to the one before the closing quote, so
        // neither ends up in the value.
        for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
            if (quoted[i] != '\\') {
                value += quoted[i];
            } else if (quoted[i + 1] == 'x') {
                // Exactly two digits are read. In \x09and the next letter is itself a hex digit,
                // so a reader that took as many as it could would swallow the "a".
                value += static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16));
                // An escape such as \xc3 is four characters long: three are skipped here and the
                // loop's own step takes the fourth.
                i += 3;
            } else {
                // Moves to the character after the backslash and keeps it as it is, so a doubled
                // backslash gives one and its second half is not read as a new escape.
                value += quoted[++i];
            }
        }
        read.emplace_back(line.substr(0, equals), value);
    }
    EXPECT_EQ(read, (std::vector<std::pair<std::string, std::string>>{{"data_dir", "C:\\Program Files"},
                                                                      {"motd", "caf\xc3\xa9\tand \\ more"},
                                                                      {"empty", ""},
                                                                      {"admin_password", kPlanted},
                                                                      {"web_root", "D:\\www"}}));
    // The log shows the secret's line masked.
    const std::string log = wholeLog();
    EXPECT_NE(log.find("DEBUG: export to file param admin_password=*\n"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: export to file param data_dir=\"C:\\\\Program Files\"\n"), std::string::npos);
    EXPECT_EQ(log.find(kPlanted), std::string::npos);
}

TEST_F(ParamFileTest, ExportFileIsForAdministratorsAndSystemAlone) {
    ParamManager manager;
    load(manager, kSettings, core_.get());
    find(manager, "admin_password")->setValue(kPlanted);
    manager.exportToFiles();

    const std::string acl = machineTool("acl show 'C:\\VondrelisInstaller\\quorl-settings.txt'");
    std::vector<std::string> entries;
    std::istringstream lines(acl);
    // Only lines starting with "A;" or "D;" count as access entries, and the part after the first
    // tab is kept, which is the account name being compared.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("A;", 0) == 0 || line.rfind("D;", 0) == 0) entries.push_back(line.substr(line.find('\t') + 1));
    // Sorted because the test is about who has an entry, not about the order of entries.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"BUILTIN\\Administrators", "NT AUTHORITY\\SYSTEM"})) << acl;
    // A protected access list takes no entries from the parent folder, so the two accounts above
    // stay the only ones.
    EXPECT_NE(acl.find("protected\tyes"), std::string::npos) << acl;
    // The host's own file mode is checked as well as the Windows access list: group and others
    // must have no permission bits at all.
    const auto permissions = std::filesystem::status(host("C:\\VondrelisInstaller\\quorl-settings.txt")).permissions();
    EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    // Nothing was left beside it.
    int files = 0;
    // Counts everything in the folder, so a temporary file left by the export would raise the
    // number to 2.
    for (const auto& entry : std::filesystem::directory_iterator(host("C:\\VondrelisInstaller"))) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(ParamFileTest, ExportFilesGoWhenTheManagerEndsAlsoAfterAFailure) {
    const auto path = host("C:\\VondrelisInstaller\\quorl-settings.txt");
    {
        // The inner scope ends the manager's life in the middle of the test, which lets the file
        // be seen both before and after its removal.
        ParamManager manager;
        load(manager, kSettings, core_.get());
        find(manager, "admin_login")->setValue("root");
        manager.exportToFiles();
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    try {
        ParamManager manager;
        load(manager, kSettings, core_.get());
        find(manager, "admin_login")->setValue("root");
        manager.exportToFiles();
        ASSERT_TRUE(std::filesystem::exists(path));
        // Leaving the block by an exception destroys the manager before the handler runs, so the
        // file must be gone by the check that follows.
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << "installation failed";
    } catch (const error&) {}
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ParamFileTest, WhatCannotBeWrittenIsReportedAndTheOtherProductsStillExported) {
    BuildPtr other = makeBuild(makeRelease("other"), catalog_xml::buildDescription(), "other/build.inf3");
    other->setParametersFile("C:\\VondrelisInstaller\\taken");
    // A directory stands where the export file should go, so this product's export has to be
    // refused and not replace it.
    std::filesystem::create_directories(host("C:\\VondrelisInstaller\\taken"));
    ZoComponentPtr otherComponent = componentInMode(other, "o", kComponentModeInstall);
    otherComponent->markForInstall();
    BuildPtr linked = makeBuild(makeRelease("linked"), catalog_xml::buildDescription(), "linked/build.inf3");
    linked->setParametersFile("C:\\VondrelisInstaller\\link.txt");
    // The link points to a file that does not exist. Writing through it would create
    // C:\outside.txt, and the test checks at the end that this did not happen.
    std::filesystem::create_symlink(host("C:\\outside.txt"), host("C:\\VondrelisInstaller\\link.txt"));
    ZoComponentPtr linkedComponent = componentInMode(linked, "l", kComponentModeInstall);
    linkedComponent->markForInstall();
    {
        ParamManager manager;
        load(manager, "<settings><setting id=\"a\" type=\"string\"/></settings>", otherComponent.get());
        load(manager, "<settings><setting id=\"b\" type=\"string\"/></settings>", linkedComponent.get());
        // The product that can be written is loaded last, after the two that fail, so its file
        // shows that a failure does not stop the rest.
        load(manager, "<settings><setting id=\"c\" type=\"string\"/></settings>", core_.get());
        for (const char* id : {"a", "b", "c"}) find(manager, id)->setValue("v");
        manager.exportToFiles();
        EXPECT_EQ(manager.getExportedFiles(), std::vector<std::string>{"C:\\VondrelisInstaller\\quorl-settings.txt"});
        const std::string log = wholeLog();
        EXPECT_NE(log.find("ERROR: can't rewrite non-regular file C:\\VondrelisInstaller\\taken\n"), std::string::npos);
        EXPECT_NE(log.find("ERROR:Unable to create the file C:\\VondrelisInstaller\\link.txt\n"), std::string::npos);
    }
    // Checked after the manager has ended: its clean-up removes the file it exported but leaves
    // the directory and the link, which it did not create.
    EXPECT_TRUE(std::filesystem::is_directory(host("C:\\VondrelisInstaller\\taken")));
    EXPECT_TRUE(std::filesystem::is_symlink(host("C:\\VondrelisInstaller\\link.txt")));
    EXPECT_FALSE(std::filesystem::exists(host("C:\\outside.txt")));
    EXPECT_FALSE(std::filesystem::exists(host("C:\\VondrelisInstaller\\quorl-settings.txt")));
}

TEST_F(ParamFileTest, OnlyEditableAnsweredSettingsAreExported) {
    ZoComponentPtr installed = componentInMode(quorl_, "installed", kComponentModeUpgrade);
    // In install mode but never marked for install, unlike core_.
    ZoComponentPtr notChosen = componentInMode(quorl_, "later", kComponentModeInstall);
    ParamManager manager;
    load(manager, "<settings><setting id=\"kept\" type=\"string\"/></settings>", core_.get());
    load(manager, "<settings><setting id=\"old\" type=\"string\"/></settings>", installed.get());
    load(manager, "<settings><setting id=\"later\" type=\"string\"/></settings>", notChosen.get());
    find(manager, "kept")->setValue("1");
    // The value is set directly on the param, so its absence from the file comes from the
    // component not being marked and not from a lack of an answer.
    find(manager, "later")->setValue("2");
    manager.exportToFiles();
    EXPECT_EQ(readFile(host("C:\\VondrelisInstaller\\quorl-settings.txt")), "kept=\"1\"\r\n");
}

}  // namespace
