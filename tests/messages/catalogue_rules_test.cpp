// The rules every language's texts keep, checked over the program's tables of all thirteen
// languages; and the checker itself, on a small fixture language with one planted fault of each
// kind, so that a rule that stopped finding its faults would show here.
#include "tests/messages/catalogue_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "messages/languages.h"
#include "messages/message_texts.h"
#include "tests/messages/message_file.h"

namespace {

using namespace cataloguerules;

// Feeds `validate` from two sources. The parameterized suite hands it the compiled table of one
// language and group, the English table of the same group and the rules read from that language's
// file. The fixture suite hands it small text files read from disk, first as they stand and then
// with one change planted. Both sources are turned into a `Table` of owned strings first, so a
// test may sort or edit its copy. Two further tests hold the rule data itself against the English
// catalogue, and the last one feeds the rules reader entries it must refuse.
const std::filesystem::path kSourceDir = ZOLVANE_SOURCE_DIR;
const std::filesystem::path kLanguageFiles = kSourceDir / "tests/messages/languages";
const std::filesystem::path kFixture = kSourceDir / "tests/messages/fixtures/catalogue";

// A value outside the three enumerators reaches the last return and gives an empty table, which
// the language tests treat like an absent file.
MessageTable generated(const LanguageTexts& texts, Group group) {
    switch (group) {
        case Group::console: return texts.console;
        case Group::web: return texts.web;
        case Group::errors: return texts.errors;
    }
    return {};
}

// Copies the characters into strings of its own, so the result can be changed without touching the
// compiled table. The order is kept, because `validate` has a rule on the order of keys.
Table tableOf(MessageTable table) {
    Table entries;
    for (const MessageText& entry : table) entries.push_back({std::string(entry.key), std::string(entry.text)});
    return entries;
}

// Drops the line numbers and keeps the order of the file. What the reader throws on a missing or
// malformed file passes through and fails the test.
Table readTable(const std::filesystem::path& path) {
    Table table;
    for (const messagefile::Entry& entry : messagefile::read(path)) table.push_back({entry.key, entry.text});
    return table;
}

// One indented line per fault, and an empty string when there is none.
std::string listOf(const std::vector<Fault>& faults) {
    std::ostringstream list;
    for (const Fault& fault : faults) list << "  " << fault << "\n";
    return list.str();
}

// Rule and key must match in the same fault: the right key under another rule does not count.
bool holds(const std::vector<Fault>& faults, const std::string& rule, const std::string& key) {
    return std::any_of(faults.begin(), faults.end(), [&](const Fault& f) { return f.rule == rule && f.key == key; });
}

// The code is copied into a std::string first because a string_view cannot be joined to a literal
// with `+`.
LanguageRules rulesOf(std::string_view code) {
    return readLanguageRules(kLanguageFiles / (std::string(code) + ".txt"));
}

// --- Every language's tables ---

struct GroupCase {
    // An index into `languages()`, which keeps the case a small value that googletest can copy.
    std::size_t language;
    Group group;
};

// Googletest finds this through the argument's namespace, so it has to stay in the namespace of
// `GroupCase`; without it a failing case would be shown as raw bytes.
void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << languages()[c.language].code << " " << groupName(c.group);
}

class LanguageTablesTest : public ::testing::TestWithParam<GroupCase> {};

// Every group of every language is a test of its own, so an absent file skips that one group and
// leaves the language's others checked.
TEST_P(LanguageTablesTest, KeepTheSharedRulesAndTheirLanguagesOwn) {
    const Language& language = languages()[GetParam().language];
    const LanguageRules rules = rulesOf(language.code);
    const Table texts = tableOf(generated(language.texts(), GetParam().group));
    // Has to come before `validate`, which would otherwise compare an empty table with the full
    // English one.
    if (texts.empty()) {
        GTEST_SKIP() << "messages/texts/" << language.code << "/" << groupName(GetParam().group)
                     << ".txt is absent: the English texts stand in";
    }
    const Table english = tableOf(generated(texts_en_US(), GetParam().group));
    const std::vector<Fault> faults = validate(GetParam().group, english, texts, rules);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << listOf(faults);
}

// Pairs each language with each group, language by language.
std::vector<GroupCase> allGroups() {
    std::vector<GroupCase> cases;
    for (std::size_t index = 0; index < languages().size(); ++index) {
        for (Group group : kGroups) cases.push_back({index, group});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTablesTest, ::testing::ValuesIn(allGroups()),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                             // Googletest accepts only letters, digits and underscores here and
                             // wants each name once. Code and group joined by an underscore meet
                             // both, as in "de_DE_web".
                             return std::string(languages()[info.param.language].code) + "_" +
                                    groupName(info.param.group);
                         });

// What a language file gives exactly keeps the shared rules itself: no rule contradicts what a
// language is told to write, and every key it names exists in English.
TEST(LanguageFiles, TextsGivenExactlyKeepTheSharedRules) {
    for (const Language& language : languages()) {
        const LanguageRules rules = rulesOf(language.code);
        for (Group group : kGroups) {
            SCOPED_TRACE(std::string(language.code) + " " + groupName(group));
            const auto rows = rules.exactTexts.find(group);
            // A language need not give exact texts for every group.
            if (rows == rules.exactTexts.end()) continue;
            // A copy, because the rows are sorted below while `rules` is const. `english` starts
            // empty and is filled to match.
            Table given = rows->second, english;
            // The rows may stand in the language file in any order; sorting them by `orderKey`
            // keeps the rule on key order from reporting that.
            std::sort(given.begin(), given.end(),
                      [](const Entry& a, const Entry& b) { return orderKey(a.key) < orderKey(b.key); });
            // Cuts English down to the keys that are given, in the same order. Against the whole
            // group, every key without an exact text would count as missing. A row whose key
            // English lacks adds nothing here, so `given` then holds a key that `english` does
            // not.
            for (const Entry& row : given) {
                for (const MessageText& entry : generated(texts_en_US(), group)) {
                    if (entry.key == row.key) english.push_back({row.key, std::string(entry.text)});
                }
            }
            const std::vector<Fault> faults = validate(group, english, given, rules);
            EXPECT_TRUE(faults.empty()) << listOf(faults);
        }
    }
}

// A misspelt key in a rule's list would switch the rule off for that text unnoticed.
TEST(SharedRules, NameOnlyKeysOfTheEnglishCatalogue) {
    // The keys of all groups together, since the lists below do not say which group a key belongs
    // to.
    std::set<std::string> englishKeys;
    for (Group group : kGroups) {
        for (const MessageText& entry : generated(texts_en_US(), group)) englishKeys.insert(std::string(entry.key));
    }
    // Pointers avoid copying the lists, and `auto` needs all of them to have the same type. A new
    // list of keys has to be added here to be checked.
    for (const auto* keys : {&kTrailingBlankKeys, &kLeadingBlankKeys, &kScriptConfirmationKeys, &kScriptLabelKeys,
                             &kPromptKeys, &kBracketWordKeys, &kHelpKeys}) {
        for (const std::string& key : *keys) EXPECT_TRUE(englishKeys.count(key)) << key;
    }
}

// --- The checker on the fixture language ---

class RulesCheckerTest : public ::testing::Test {
protected:
    // Reads the file again on each call, so a test that edits its table leaves nothing behind for
    // the next. For "eo_XX" and the console group the path ends in "eo_XX/console.txt".
    static Table fixture(const std::string& language, Group group) {
        return readTable(kFixture / language / (std::string(groupName(group)) + ".txt"));
    }
    // Compares with the fixture's own English, not the program's full table. It uses `rules_` as
    // it stands at the call, so a test can change the rules first and then check.
    std::vector<Fault> faultsOf(Group group, const Table& texts) const {
        return validate(group, fixture("en_US", group), texts, rules_);
    }

    // Googletest builds a new object for each test, so these rules are read anew and a change made
    // in one test does not reach another.
    LanguageRules rules_ = readLanguageRules(kFixture / "eo_XX.txt");
};

// The baseline of the tests below: the unedited fixture has no faults, so whatever they find comes
// from their own change.
TEST_F(RulesCheckerTest, FixtureLanguageKeepsEveryRule) {
    for (Group group : kGroups) {
        const std::vector<Fault> faults = faultsOf(group, fixture("eo_XX", group));
        EXPECT_TRUE(faults.empty()) << groupName(group) << ":\n" << listOf(faults);
    }
}

// Checks one direction only: each English text of the fixture must be in the program's table, word
// for word, while the program may hold more. When a text in the catalogue is reworded, its copy in
// the fixture has to follow.
TEST_F(RulesCheckerTest, FixtureEnglishIsTheCataloguesEnglish) {
    for (Group group : kGroups) {
        const Table english = tableOf(generated(texts_en_US(), group));
        for (const Entry& entry : fixture("en_US", group)) {
            const auto found =
                std::find_if(english.begin(), english.end(), [&](auto& e) { return e.key == entry.key; });
            // Has to be an ASSERT, because the next line dereferences `found`.
            ASSERT_NE(found, english.end()) << entry.key;
            EXPECT_EQ(found->text, entry.text) << entry.key;
        }
    }
}

// The reference points into `table` and is good only until entries are added, removed or moved. An
// unknown key throws, so a mistake in a test's own data shows with its name.
Entry& entryOf(Table& table, const std::string& key) {
    const auto found = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.key == key; });
    if (found == table.end()) throw std::runtime_error("no fixture text for " + key);
    return *found;
}

// Throws when `from` does not occur, so a fixture text that was reworded is reported as such
// instead of leaving the text silently unchanged.
void replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::runtime_error("no '" + from + "' in " + text);
    text.replace(at, from.size(), to);
}

struct PlantedFault {
    // Shown in the trace of a failure, to tell apart rows that share a key.
    const char* what;
    Group group;
    std::string key;  // where the fault shows
    // Gets the whole table, because some faults remove, add or swap entries instead of rewording
    // one.
    std::function<void(Table&)> plant;
    const char* rule;  // the rule that must find it
};

// Changes the text of `key` by replacing the first `from` with `to`.
std::function<void(Table&)> replacing(const std::string& key, const std::string& from, const std::string& to) {
    // Captures by value: the arguments are temporaries made from literals in the list below, and
    // they are gone by the time the function is called.
    return [=](Table& table) { replaceFirst(entryOf(table, key).text, from, to); };
}

TEST_F(RulesCheckerTest, FindsEachPlantedFaultUnderItsRule) {
    // Each row makes one small change. Swapping "%s: %.2f" to "%.2f: %s" keeps the same
    // directives, so only a comparison in order can find it. In "100% nur" the sign, the blank and
    // the "n" can be read as a directive, while a sign at the very end cannot, hence two different
    // rules. Replacing "\\n" with "\n" turns the two characters backslash and "n" into a real line
    // feed.
    const PlantedFault faults[] = {
        {"a missing key", Group::web, "web_works_better",
         [](Table& t) { std::erase_if(t, [](const Entry& e) { return e.key == "web_works_better"; }); }, "missing_key"},
        {"an extra key", Group::web, "web_zz_unknown",
         [](Table& t) {
             t.push_back({"web_zz_unknown", "x"});
         },
         "extra_key"},
        {"two keys out of order", Group::console, "check_system_packages", [](Table& t) { std::swap(t[0], t[1]); },
         "key_order"},
        {"swapped directives", Group::console, "diskspace_page_dir_required",
         replacing("diskspace_page_dir_required", "%s: %.2f", "%.2f: %s"), "directives"},
        {"a stray percent sign", Group::errors, "err_bool_val", replacing("err_bool_val", "nur", "100% nur"),
         "directives"},
        {"a lone percent sign at the end", Group::errors, "err_lock_get",
         replacing("err_lock_get", "eraro.", "eraro %"), "format"},
        {"a stray apostrophe in a script string", Group::web, "web_install_cancel_confirm",
         replacing("web_install_cancel_confirm", "tamen", "tamen'"), "script_string"},
        {"a real line feed in a confirmation", Group::web, "web_install_cancel_confirm",
         replacing("web_install_cancel_confirm", "\\n", "\n"), "script_string"},
        {"a quote in a script label", Group::web, "web_show_only_installed",
         replacing("web_show_only_installed", "Kaŝi", "\"Kaŝi\""), "script_string"},
        {"a lost trailing blank", Group::console, "hello_page_bottom", replacing("hello_page_bottom", "[N]: ", "[N]:"),
         "trailing_blank"},
        {"a lost leading blank", Group::console, "options_page_body1", replacing("options_page_body1", " el", "el"),
         "leading_blank"},
        {"a list line indented by two blanks", Group::console, "pkg_select_depend",
         replacing("pkg_select_depend", "    ", "  "), "indentation"},
        {"a lost leading line break", Group::console, "options_page_body5",
         replacing("options_page_body5", "\nKomponanto", "Komponanto"), "leading_break"},
        {"a lost trailing line break", Group::console, "components_page_bottom_head_main",
         replacing("components_page_bottom_head_main", "ĉiujn;\n", "ĉiujn;"), "trailing_break"},
        {"a character outside the language's set", Group::web, "web_show_only_installed",
         replacing("web_show_only_installed", "Kaŝi", "Kaßi"), "characters"},
        {"a carriage return", Group::errors, "err_bool_val", replacing("err_bool_val", "\n", "\r\n"),
         "control_characters"},
        {"a tab where none is allowed", Group::console, "hello_page_bottom",
         replacing("hello_page_bottom", "Q) ", "Q)\t"), "control_characters"},
        {"a lost line-break tag", Group::web, "web_releases_no_avail", replacing("web_releases_no_avail", "<br>", ""),
         "markup"},
        {"a tag in a console text", Group::errors, "err_bool_val", replacing("err_bool_val", "\n", "<br>\n"), "markup"},
        {"half a character reference", Group::errors, "err_lock_get",
         replacing("err_lock_get", "<dosiernomo>", "&lt;dosiernomo>"), "markup"},
        {"a misspelt template marker", Group::web, "web_components_group_hint_selected",
         replacing("web_components_group_hint_selected", "#{total}", "#{tuto}"), "template_markers"},
        {"a prompt letter translated", Group::console, "hello_page_bottom", replacing("hello_page_bottom", "Q)", "F)"),
         "prompt_letters"},
        {"a default letter translated", Group::console, "hello_page_bottom",
         replacing("hello_page_bottom", "[N]", "[S]"), "prompt_letters"},
        {"a lost numbered choice", Group::console, "source_select_source",
         replacing("source_select_source", "(3) ", ""), "prompt_letters"},
        {"an answer word translated", Group::console, "strong_yesno_bottom",
         replacing("strong_yesno_bottom", "Yes (jes)", "Jes"), "prompt_letters"},
        {"an option name translated", Group::errors, "err_cmd_override",
         replacing("err_cmd_override", "--help", "--helpo"), "option_names"},
        {"a text where English has none", Group::console, "error_rep_none",
         [](Table& t) { entryOf(t, "error_rep_none").text = "nenio"; }, "empty_text"},
        {"a full stop after the title", Group::console, "Zolvane", replacing("Zolvane", "instalilo", "instalilo."),
         "title"},
        {"a text given exactly, worded otherwise", Group::errors, "err_rc_param",
         replacing("err_rc_param", "Nekonata", "Nekonita"), "exact_text"},
    };
    for (const PlantedFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        // A fresh table for each row, so the planted faults do not add up.
        Table texts = fixture("eo_XX", fault.group);
        fault.plant(texts);
        const std::vector<Fault> found = faultsOf(fault.group, texts);
        // The expected rule has to be among those found. Other rules may report the same key as
        // well, since one change can break several.
        EXPECT_TRUE(holds(found, fault.rule, fault.key)) << "found:\n" << listOf(found);
        // No other key may be reported, which shows that a fault does not spill over to its
        // neighbours.
        for (const Fault& other : found) EXPECT_EQ(other.key, fault.key) << other;
    }
}

TEST_F(RulesCheckerTest, AnExemptionLiftsItsRuleForItsKeysOnly) {
    Table texts = fixture("eo_XX", Group::console);
    EXPECT_TRUE(faultsOf(Group::console, texts).empty());
    // The table is the same one that had no faults a line above. With the exemptions gone, its
    // text without the usual trailing blank is reported, so it was the exemption that kept the
    // rule quiet.
    rules_.exemptions.clear();
    EXPECT_TRUE(holds(faultsOf(Group::console, texts), "trailing_blank", "check_system_packages"));
}

TEST_F(RulesCheckerTest, CjkEdgesNeedTheJoiningBlankOnlyBesideLatinScript) {
    rules_.cjkEdges = true;
    // Adds the two characters used below to those the language may use.
    rules_.letters.insert({U'：', U'选'});
    struct Case {
        const char* end;  // of the prompt, for "[N]: "
        bool fault;
    };
    // A full-width colon or a Chinese character at the end needs no blank after it. An ASCII colon
    // does, so "[N]: " passes and "[N]:" is a fault.
    for (const Case& c : {Case{"[N]：", false}, Case{"[N]: ", false}, Case{"[N]:", true}, Case{"[N] 选", false}}) {
        SCOPED_TRACE(c.end);
        Table texts = fixture("eo_XX", Group::console);
        replaceFirst(entryOf(texts, "hello_page_bottom").text, "[N]: ", c.end);
        const auto found = faultsOf(Group::console, texts);
        // Compares in both directions, so a rule that reports too much fails here like one that
        // reports too little.
        EXPECT_EQ(holds(found, "trailing_blank", "hello_page_bottom"), c.fault) << listOf(found);
    }
}

TEST(LanguageRulesFile, RefusesAnEntryItDoesNotKnow) {
    // The random number keeps test runs that overlap out of each other's directory.
    const auto directory =
        std::filesystem::temp_directory_path() / ("zolvane-rules-" + std::to_string(std::random_device()()));
    // Each entry is wrong in another part: the name of a rule, the name of a group, and the form
    // of a range.
    for (const char* entry : {"exempt.trailing_blnk \"x\"", "konsole.Zolvane \"x\"", "range \"4E00 9FFF\""}) {
        SCOPED_TRACE(entry);
        testsupport::writeFile(directory / "xx.txt", std::string(entry) + "\n");
        // Accepts any exception derived from std::exception; the wording is left open. A failed
        // EXPECT does not leave the test, so the directory is still removed below.
        EXPECT_THROW(readLanguageRules(directory / "xx.txt"), std::exception);
    }
    std::filesystem::remove_all(directory);
}

}  // namespace
