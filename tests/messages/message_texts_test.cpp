// Every language table against the English one: a translation that loses a key or a directive
// makes boost::format throw in the caller, or shows the user a key instead of a text.
#include "messages/message_texts.h"

#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "messages/languages.h"
#include "messages/messages.h"
#include "system/log.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// Holds the compiled tables of each language against the English ones, then checks the English
// tables by themselves. The parameterized fixture picks one language and one `Kind` in its SetUp,
// and its tests walk that table and look up the English text by key. `directivesOf` and
// `isValidUtf8` are small parsers that these tests rely on, so they are tested on fixed samples at
// the end. One test goes further and builds a `Messages` catalogue, where the three tables of a
// language are merged and a later one wins.
enum class Kind { console, web, errors };

MessageTable tableOf(const LanguageTexts& texts, Kind kind) {
    switch (kind) {
        case Kind::console: return texts.console;
        case Kind::web: return texts.web;
        case Kind::errors: return texts.errors;
    }
    return {};
}

// These words become part of the test names, so they may hold only letters, digits and
// underscores.
const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::console: return "console";
        case Kind::web: return "web";
        case Kind::errors: return "errors";
    }
    return "";
}

// The printf-style directives of a text in order; "%%" is no directive. A "%" that starts no
// valid directive comes back as "%?" so that it never compares equal to a real one.
std::vector<std::string> directivesOf(std::string_view text) {
    std::vector<std::string> directives;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') continue;
        // Steps over both signs, so that "%%s" does not yield "%s".
        if (at + 1 < text.size() && text[at + 1] == '%') {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        // Passes over flags, width and precision in any order; the first letter after them ends
        // the directive. In "%.2f" this skips "." and "2" and stops at "f".
        while (end < text.size() && std::string_view("-+ #0123456789.").find(text[end]) != std::string_view::npos) {
            ++end;
        }
        // The cast matters: bytes of non-ASCII characters can be negative as char, and
        // std::isalpha is undefined for those.
        const bool hasConversion = end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]));
        directives.push_back(hasConversion ? std::string(text.substr(at, end - at + 1)) : "%?");
        // After a stray sign the scan goes on with the very next character, so nothing behind it
        // is lost. "%1%" therefore gives "%?" twice, once for each sign.
        at = hasConversion ? end : at;
    }
    return directives;
}

// True when `text` is well-formed UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // A length of 0 marks a byte that cannot begin a character: 0x80 to 0xBF only continue
        // one, 0xC0 and 0xC1 could only start overlong forms, and those from 0xF5 up would lie
        // beyond U+10FFFF.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        // Guards the loop below, which would otherwise read past the end of a text that is cut
        // short.
        if (length == 0 || at + length > text.size()) return false;
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For E2 80 A6 the code starts at 0x2, becomes 0x80 and ends as 0x2026.
        unsigned int code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            // A continuation byte has the top bits 10; the other six are payload.
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // Indexed by length: the smallest code that needs that many bytes. E0 80 80 decodes to 0,
        // which is below 0x800 and so overlong. ED A0 80 decodes to 0xD800 and is refused as a
        // surrogate.
        const unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        at += length;
    }
    return true;
}

// A key that stood twice in the table would keep its last text and make the map smaller than the
// table.
std::map<std::string, std::string> englishTextsOf(Kind kind) {
    std::map<std::string, std::string> texts;
    for (const MessageText& entry : tableOf(texts_en_US(), kind)) {
        texts[std::string(entry.key)] = std::string(entry.text);
    }
    return texts;
}

struct TableCase {
    std::size_t languageIndex;
    Kind kind;
};

// Lets googletest name the case in its output; it is looked up in the namespace of `TableCase`.
void PrintTo(const TableCase& c, std::ostream* os) {
    *os << languages()[c.languageIndex].code << " " << nameOf(c.kind);
}

class LanguageTableTest : public MachineRootFixture, public ::testing::WithParamInterface<TableCase> {
protected:
    void SetUp() override {
        // Overriding SetUp replaces the base's, so it has to be called here for the base's
        // preparation to happen.
        MachineRootFixture::SetUp();
        language_ = &languages()[GetParam().languageIndex];
        table_ = tableOf(language_->texts(), GetParam().kind);
        // A skip in SetUp keeps the test body from running, so the tests can rely on `table_`
        // having entries and `english_` being filled.
        if (table_.empty()) GTEST_SKIP() << "not translated yet";
        english_ = englishTextsOf(GetParam().kind);
    }

    const Language* language_ = nullptr;
    MessageTable table_;
    std::map<std::string, std::string> english_;
};

// Comparing the sets finds lost and added keys alike. A key that stands twice vanishes in a set,
// so the next test counts them.
TEST_P(LanguageTableTest, SetsExactlyTheEnglishKeysOfItsKind) {
    std::set<std::string> keys;
    for (const MessageText& entry : table_) keys.insert(std::string(entry.key));
    std::set<std::string> englishKeys;
    for (const auto& [key, text] : english_) englishKeys.insert(key);
    EXPECT_EQ(keys, englishKeys);
}

TEST_P(LanguageTableTest, SetsEachKeyOnce) {
    std::map<std::string, int> assignments;
    for (const MessageText& entry : table_) ++assignments[std::string(entry.key)];
    for (const auto& [key, times] : assignments) EXPECT_EQ(times, 1) << key;
}

// The order counts too, because callers feed their values by position: "%.2f: %s" in place of "%s:
// %.2f" would put each value in the wrong place.
TEST_P(LanguageTableTest, KeepsTheDirectivesOfTheEnglishText) {
    for (const MessageText& entry : table_) {
        const auto english = english_.find(std::string(entry.key));
        if (english == english_.end()) continue;  // reported by the key test
        EXPECT_EQ(directivesOf(entry.text), directivesOf(english->second)) << entry.key;
    }
}

TEST_P(LanguageTableTest, TextsAreValidUtf8) {
    for (const MessageText& entry : table_) EXPECT_TRUE(isValidUtf8(entry.text)) << entry.key;
}

// These texts stand inside single-quoted script strings of the web pages.
TEST_P(LanguageTableTest, ScriptTextsHoldNoQuoteNoBackslashNoLineFeed) {
    // The confirmations may hold the pair backslash and "n", the labels no backslash at all; that
    // is why the two sets are kept apart.
    const std::set<std::string> confirmations = {"web_ac_cancel_confirm", "web_install_cancel_confirm",
                                                 "web_iup_cancel_confirm", "web_uc_cancel_confirm"};
    const std::set<std::string> labels = {"web_components_dropdown_delete",
                                          "web_components_dropdown_do_not_install",
                                          "web_components_dropdown_leave_installed",
                                          "web_components_dropdown_to_install",
                                          "web_components_group_hint_selected",
                                          "web_components_to_be_installed",
                                          "web_components_to_be_removed",
                                          "web_components_uninstall_not_supported",
                                          "web_show_only_installed"};
    for (const MessageText& entry : table_) {
        std::string text(entry.text);
        if (confirmations.count(std::string(entry.key))) {
            // Their one line break is the two characters backslash and "n".
            for (auto at = text.find("\\n"); at != std::string::npos; at = text.find("\\n")) {
                // With the pairs taken out, the search below can refuse a backslash in either set.
                text.erase(at, 2);
            }
        } else if (!labels.count(std::string(entry.key))) {
            // Texts in neither set are not checked here and may hold quotes.
            continue;
        }
        EXPECT_EQ(text.find_first_of("'\"\\\n"), std::string::npos) << entry.key;
    }
}

TEST_P(LanguageTableTest, CatalogueForTheLanguageShowsItsTexts) {
    // Later tables of the same language win, as in the catalogue: errors replace console.
    std::map<std::string, std::string> expected;
    const LanguageTexts texts = language_->texts();
    // The order of this list decides which text wins. For "err_rc_param", which English has in
    // both console and errors, the errors text is expected even when the console table is the one
    // under test.
    for (auto table : {texts.console, texts.web, texts.errors}) {
        for (const MessageText& entry : table) expected[std::string(entry.key)] = std::string(entry.text);
    }
    const Messages catalogue(supportedLocaleName(*language_));
    for (const MessageText& entry : table_) {
        // `table_` is one of the three tables merged above, so the lookup in `expected` always
        // finds its key.
        EXPECT_EQ(catalogue.text(std::string(entry.key)), expected[std::string(entry.key)]) << entry.key;
    }
    EXPECT_EQ(getLogMemoryBufferText().find("Warning"), std::string::npos);
}

// Pairs each language with each of the three kinds, so a table that is not translated is skipped
// alone.
std::vector<TableCase> allTables() {
    std::vector<TableCase> cases;
    for (std::size_t index = 0; index < languages().size(); ++index) {
        for (Kind kind : {Kind::console, Kind::web, Kind::errors}) cases.push_back({index, kind});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTableTest, ::testing::ValuesIn(allTables()),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                             // Gives names such as "de_DE_console", each used once.
                             return std::string(languages()[info.param.languageIndex].code) + "_" +
                                    nameOf(info.param.kind);
                         });

// --- The English tables ---

TEST(EnglishTexts, TablesHoldTheirAssignmentsAndKeys) {
    // `assignments` counts the rows of a table and `keys` the distinct keys among them; equal
    // numbers mean that no key is set twice. Adding or removing an English text means changing
    // both.
    struct Expected {
        Kind kind;
        std::size_t assignments;
        std::size_t keys;
    };
    for (const Expected& e :
         {Expected{Kind::console, 273, 273}, Expected{Kind::web, 142, 142}, Expected{Kind::errors, 312, 312}}) {
        SCOPED_TRACE(nameOf(e.kind));
        EXPECT_EQ(tableOf(texts_en_US(), e.kind).size(), e.assignments);
        EXPECT_EQ(englishTextsOf(e.kind).size(), e.keys);
    }
}

TEST(EnglishTexts, OnlyTheRcParameterKeyStandsInTwoTables) {
    std::map<std::string, int> tablesHolding;
    for (Kind kind : {Kind::console, Kind::web, Kind::errors}) {
        // Each map holds a key once, so a count of 2 means two tables and not a repeat within one.
        for (const auto& [key, text] : englishTextsOf(kind)) ++tablesHolding[key];
    }
    std::set<std::string> shared;
    for (const auto& [key, tables] : tablesHolding) {
        if (tables > 1) shared.insert(key);
    }
    // Exact equality: the test fails if another key becomes shared, and also if this one no longer
    // is.
    EXPECT_EQ(shared, std::set<std::string>{"err_rc_param"});
}

TEST(EnglishTexts, WebKeysBeginWithWeb) {
    // A search that may only match at position 0, so it tests the prefix without scanning the
    // rest.
    for (const auto& [key, text] : englishTextsOf(Kind::web)) EXPECT_EQ(key.rfind("web_", 0), 0u) << key;
}

// Callers feed one value per directive; boost.format throws on anything it cannot parse.
TEST(EnglishTexts, EveryTextFormatsWithOneValuePerDirective) {
    for (Kind kind : {Kind::console, Kind::web, Kind::errors}) {
        for (const auto& [key, text] : englishTextsOf(kind)) {
            const auto directives = directivesOf(text);
            for (const std::string& directive : directives) {
                // The feeding code below knows only these two: a number for "%.2f" and a string
                // for everything else.
                EXPECT_TRUE(directive == "%s" || directive == "%.2f") << key << ": " << directive;
            }
            // Three steps can throw under boost.format's default settings: parsing the text,
            // feeding more values than it has directives, and `str()` when values are still
            // wanting. Passing therefore also shows that `directivesOf` counts as boost.format
            // does.
            EXPECT_NO_THROW({
                boost::format format(text);
                for (const std::string& directive : directives) {
                    if (directive == "%.2f")
                        format % 1.5;
                    else
                        format % "x";
                }
                format.str();
            }) << key;
        }
    }
}

TEST(EnglishTexts, HelpTextsEndWithAnEmptyLine) {
    const auto console = englishTextsOf(Kind::console);
    for (const char* key : {"usage10", "usage20", "usage30", "usage40"}) {
        const std::string& text = console.at(key);
        // Exactly two line feeds at the end, with some text before them. A key that is gone from
        // the table makes `at` throw, which fails the test as well.
        EXPECT_TRUE(text.size() > 2 && text.ends_with("\n\n") && !text.ends_with("\n\n\n")) << key;
    }
}

TEST(DirectivesOf, FindsDirectivesInOrderAndFlagsStrayPercentSigns) {
    struct Case {
        const char* text;
        std::vector<std::string> directives;
    };
    // Covers two directives kept in order, the doubled sign that yields nothing, a flag kept as
    // part of its directive, and a sign with nothing after it.
    const Case cases[] = {
        {"%s: %.2f Mb.", {"%s", "%.2f"}},
        {"100%% done", {}},
        {"50% off", {"% o"}},  // what boost.format reads there: a blank flag and "o"
        {"%-d", {"%-d"}},
        {"ends with %", {"%?"}},
    };
    for (const Case& c : cases) EXPECT_EQ(directivesOf(c.text), c.directives) << c.text;
}

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
    struct Case {
        std::string text;
        bool valid;
    };
    // The refused samples stop at different checks: 0xC3 alone at the end of the text, 0xC0 at the
    // lead byte, the surrogate at its decoded value, and 0x28 at the test for a continuation byte.
    const Case cases[] = {
        {"plain", true},
        {"\xC3\xA9t\xC3\xA9", true},  // été
        {"\xE2\x80\xA6", true},       // ellipsis
        {"\xF0\x9F\x98\x80", true},   // four bytes
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xE2\x28\xA1", false},      // bad continuation
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
