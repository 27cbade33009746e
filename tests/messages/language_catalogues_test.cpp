// Choosing a language: the catalogue that `Messages::setLocale` builds for a language's code, in
// its "xx_YY" and "xx-YY" forms, shows the texts of that language's files, the texts its file of
// the tests gives exactly, and the English texts of every group whose file is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "messages/languages.h"
#include "messages/message_texts.h"
#include "messages/messages.h"
#include "system/log.h"
#include "tests/messages/catalogue_rules.h"
#include "tests/messages/message_file.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using cataloguerules::Group;
using cataloguerules::groupName;
using cataloguerules::kGroups;

const std::filesystem::path kSourceDir = ZOLVANE_SOURCE_DIR;

std::filesystem::path textFile(std::string_view code, Group group) {
    return kSourceDir / "messages/texts" / std::string(code) / (std::string(groupName(group)) + ".txt");
}

MessageTable generated(const LanguageTexts& texts, Group group) {
    switch (group) {
        case Group::console: return texts.console;
        case Group::web: return texts.web;
        case Group::errors: return texts.errors;
    }
    return {};
}

// The texts a catalogue for `code` should show, from the files: English first, then the
// language's groups in the loaders' order, each absent file leaving English in place.
std::map<std::string, std::string> expectedTexts(std::string_view code) {
    std::map<std::string, std::string> texts;
    for (std::string_view language : {std::string_view("en_US"), code}) {
        for (Group group : kGroups) {
            if (!std::filesystem::exists(textFile(language, group))) continue;
            for (const auto& entry : messagefile::read(textFile(language, group))) texts[entry.key] = entry.text;
        }
    }
    return texts;
}

std::vector<Group> presentGroups(std::string_view code) {
    std::vector<Group> present;
    for (Group group : kGroups) {
        if (std::filesystem::exists(textFile(code, group))) present.push_back(group);
    }
    return present;
}

// Each test starts like a fresh process: no catalogue, an empty log kept in memory.
class LanguageCatalogueTest : public MachineRootFixture, public ::testing::WithParamInterface<std::size_t> {
protected:
    const Language& language() const { return languages()[GetParam()]; }
    std::string code() const { return std::string(language().code); }
};

TEST_P(LanguageCatalogueTest, CodeAndHyphenFormShowTheTextsOfTheLanguagesFiles) {
    const std::map<std::string, std::string> expected = expectedTexts(code());
    std::string hyphenForm = code();
    hyphenForm[2] = '-';
    for (const std::string& requested : {code(), hyphenForm}) {
        SCOPED_TRACE(requested);
        Messages::setLocale(requested);
        EXPECT_EQ(Messages::getLocale(), code() + ".UTF-8");
        int wrong = 0;
        for (const auto& [key, text] : expected) {
            if (Messages::translate(key) != text && ++wrong <= 5)
                ADD_FAILURE() << key << ": " << Messages::translate(key);
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(getLogMemoryBufferText().find("Warning"), std::string::npos) << getLogMemoryBufferText();
    if (presentGroups(code()).empty()) GTEST_SKIP() << "messages/texts/" << code() << "/ holds no texts yet";
}

TEST_P(LanguageCatalogueTest, TextsGivenExactlyAreShownSo) {
    const auto rules = cataloguerules::readLanguageRules(kSourceDir / "tests/messages/languages" / (code() + ".txt"));
    Messages::setLocale(code());
    const std::vector<Group> present = presentGroups(code());
    int checked = 0;
    for (const auto& [group, rows] : rules.exactTexts) {
        if (std::find(present.begin(), present.end(), group) == present.end()) continue;
        for (const cataloguerules::Entry& row : rows) {
            EXPECT_EQ(Messages::translate(row.key), row.text) << groupName(group) << " " << row.key;
            ++checked;
        }
    }
    if (checked == 0)
        GTEST_SKIP() << "messages/texts/" << code() << "/ holds none of the groups its texts are given for";
}

// The error group loads last, so its text of the one key it shares with the console group wins.
TEST_P(LanguageCatalogueTest, RcParameterKeyShowsTheErrorGroupsText) {
    if (!std::filesystem::exists(textFile(code(), Group::errors))) {
        GTEST_SKIP() << "messages/texts/" << code() << "/errors.txt is absent";
    }
    Messages::setLocale(code());
    for (const auto& entry : messagefile::read(textFile(code(), Group::errors))) {
        if (entry.key == "err_rc_param") {
            EXPECT_EQ(Messages::translate("err_rc_param"), entry.text);
        }
    }
}

TEST_P(LanguageCatalogueTest, BuildingTheCatalogueTwiceGivesTheSameTexts) {
    const Messages first(code() + ".UTF-8");
    Messages::setLocale("de_DE");
    const Messages second(code() + ".UTF-8");
    ASSERT_EQ(first.keys(), second.keys());
    for (const std::string& key : first.keys()) EXPECT_EQ(first.text(key), second.text(key)) << key;
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageCatalogueTest, ::testing::Range<std::size_t>(0, languages().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(languages()[info.param].code);
                         });

// The program's tables are the files, entry for entry and in order; an absent file is an empty
// table.
TEST(LanguageTables, AreTheTextFilesEntryForEntry) {
    for (const Language& language : languages()) {
        for (Group group : kGroups) {
            SCOPED_TRACE(std::string(language.code) + " " + groupName(group));
            const MessageTable table = generated(language.texts(), group);
            if (!std::filesystem::exists(textFile(language.code, group))) {
                EXPECT_TRUE(table.empty());
                continue;
            }
            const std::vector<messagefile::Entry> entries = messagefile::read(textFile(language.code, group));
            ASSERT_EQ(table.size(), entries.size());
            for (std::size_t at = 0; at < entries.size(); ++at) {
                EXPECT_EQ(table[at].key, entries[at].key) << at;
                EXPECT_EQ(table[at].text, entries[at].text) << entries[at].key;
            }
        }
    }
}

}  // namespace
