/*
 * Checks how a requested locale name becomes a catalogue and how that catalogue answers lookups,
 * both through the static Messages calls and through Messages objects built on their own. The
 * static calls share one current catalogue: setLocale replaces it, and a first translate or
 * getLocale without one builds it from the environment. Many results are read from the in-memory
 * log, so counts there cover everything the test has done since its last reset. The threaded tests
 * run lookups against language switches and against each other.
 */
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <locale>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "messages/message_texts.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// Matched to the byte, order and newline included, so a change to the supported locales has to be
// made here too. en_US.UTF-8 belongs to the line despite its "non-english" wording.
const char kSupportedLine[] =
    "Supported non-english locales are: en_US.UTF-8 de_DE.UTF-8 es_ES.UTF-8 fr_FR.UTF-8 "
    "it_IT.UTF-8 ja_JP.UTF-8 nl_NL.UTF-8 ru_RU.UTF-8 zh_CN.UTF-8 zh_TW.UTF-8 pl_PL.UTF-8 "
    "pt_BR.UTF-8 ko_KR.UTF-8\n";

// Each test starts like a fresh process: no catalogue, an empty log kept in memory.
class MessagesTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        // Connects the system library's translate() to the catalogue, which
        // SystemLibraryLooksTextsUpInTheCatalogue relies on.
        setTranslator(&Messages::translate);
    }

    static std::string log() { return getLogMemoryBufferText(); }

    // The search moves on by one character after a hit, so overlapping matches count: "aaa" holds
    // "aa" twice. An empty needle would match at every position, the end included.
    static int count(const std::string& text, const std::string& needle) {
        int found = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++found;
        }
        return found;
    }
};

TEST_F(MessagesTest, SetLocaleAcceptsCodeHyphenAndFullNameForOneLanguage) {
    // The missing suffix and the hyphen appear alone and together: "de-DE" needs both corrections,
    // "de_DE.UTF-8" neither.
    for (const char* requested : {"de_DE", "de-DE", "de_DE.UTF-8", "de-DE.UTF-8"}) {
        SCOPED_TRACE(requested);
        Messages::setLocale(requested);
        EXPECT_EQ(Messages::getLocale(), "de_DE.UTF-8");
    }
    EXPECT_EQ(count(log(), "is not supported"), 0);
}

TEST_F(MessagesTest, SetLocaleLogsTheNameWithTheSuffixBeforeTheHyphenIsReplaced) {
    Messages::setLocale("de-DE");
    // Pins the order of two steps: the suffix is added and the name logged while the hyphen is
    // still there. A fallback warning comes later, when the hyphen is gone, as the "xx-YY" case
    // below shows.
    EXPECT_NE(log().find("Messages::setLocale: try to create object for locale: de-DE.UTF-8\n"), std::string::npos);
}

TEST_F(MessagesTest, EveryOfferedLanguageCodeSelectsItsLocale) {
    for (const auto& [code, displayName] : Messages::getLanguages()) {
        SCOPED_TRACE(code);
        Messages::setLocale(code);
        // A code that is offered but not supported would come back as plain "en_US" and leave a
        // warning in the log.
        EXPECT_EQ(Messages::getLocale(), code + ".UTF-8");
    }
    EXPECT_EQ(count(log(), "Warning: Locale"), 0);
}

TEST_F(MessagesTest, UnsupportedNamesFallBackToEnglishWithTwoWarningLines) {
    struct Case {
        const char* requested;
        // The name after setLocale has worked on it: "xx-YY" is reported as "xx_YY.UTF-8", while
        // "de_DE.utf8" keeps the suffix it came with.
        const char* nameInWarning;
    };
    const Case cases[] = {
        {"de_de", "de_de.UTF-8"},                                // letter case matters
        {"de_DE.utf8", "de_DE.utf8"},                            // so does the code-set suffix
        {"de_DE.UTF8", "de_DE.UTF8"},   {"C.UTF-8", "C.UTF-8"},  // "C" and "POSIX" only bare
        {"POSIX.UTF-8", "POSIX.UTF-8"}, {"", ""},                // an empty name stays empty
        {"xx-YY", "xx_YY.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        resetLogState();
        Messages::setLocale(c.requested);
        // The fallback answers without the suffix, whereas asking for "en_US" through setLocale
        // gives "en_US.UTF-8", so the two can be told apart.
        EXPECT_EQ(Messages::getLocale(), "en_US");
        const std::string warning =
            std::string("Warning: Locale ") + c.nameInWarning + " is not supported, used en_US.\n";
        const auto warningAt = log().find(warning);
        ASSERT_NE(warningAt, std::string::npos) << log();
        // Searching from warningAt requires the list of locales to follow the warning. The offset
        // holds for this second copy of the text because nothing is logged in between.
        EXPECT_NE(log().find(kSupportedLine, warningAt), std::string::npos) << log();
        EXPECT_EQ(Messages::translate("err_rc_param"), "Unknown parameter in rc file: ");
    }
}

// The runtime's "C" and "POSIX" name no language: English by fallback, answered as "en_US".
TEST_F(MessagesTest, EnglishNamesGiveEnglishWithoutWarning) {
    struct Case {
        const char* name;
        const char* locale;
    };
    const Case cases[] = {{"C", "en_US"}, {"POSIX", "en_US"}, {"en_US", "en_US"}, {"en_US.UTF-8", "en_US.UTF-8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes the name as it is: "en_US" stays "en_US" here but becomes
        // "en_US.UTF-8" through setLocale further down.
        Messages catalogue(c.name);
        EXPECT_EQ(catalogue.locale(), c.locale);
        EXPECT_EQ(catalogue.text("err_rc_param"), "Unknown parameter in rc file: ");
    }
    Messages::setLocale("en_US");
    EXPECT_EQ(Messages::getLocale(), "en_US.UTF-8");
    EXPECT_EQ(count(log(), "Warning"), 0);
}

TEST_F(MessagesTest, MissingKeyIsShownAsItselfAndWarnedAboutOncePerCatalogue) {
    EXPECT_EQ(Messages::translate("foo"), "foo_(non_localized)");
    EXPECT_EQ(Messages::translate("foo"), "foo_(non_localized)");
    EXPECT_EQ(count(log(), "Warning: unlocalized key foo\n"), 1);

    // The new catalogue does not know which keys the old one warned about, so the total goes from
    // 1 to 2.
    Messages::setLocale("fr_FR");
    EXPECT_EQ(Messages::translate("foo"), "foo_(non_localized)");
    EXPECT_EQ(count(log(), "Warning: unlocalized key foo\n"), 2);
}

TEST_F(MessagesTest, MissingKeysDoNotBecomeKeysOfTheCatalogue) {
    Messages catalogue("en_US");
    catalogue.text("no_such_key");
    const std::vector<std::string> keys = catalogue.keys();
    // binary_search needs sorted input, so this also relies on keys() returning its keys in order;
    // unsorted, it could miss a key that is there.
    EXPECT_FALSE(std::binary_search(keys.begin(), keys.end(), "no_such_key"));
}

TEST_F(MessagesTest, LaterAssignmentsOfADuplicatedKeyWin) {
    EXPECT_EQ(Messages::translate("err_rc_param"), "Unknown parameter in rc file: ");
    EXPECT_EQ(Messages::translate("err_empty_version"), "Version is not specified. Error in Version, line 91.");
}

TEST_F(MessagesTest, EmptyTextIsAKeyNotAMissingOne) {
    // A lookup must decide by whether the key is present, not by whether its text is empty, or
    // this would return the key with the "_(non_localized)" ending.
    EXPECT_EQ(Messages::translate("error_rep_none"), "");
    EXPECT_EQ(count(log(), "unlocalized"), 0);
}

TEST_F(MessagesTest, EnglishCatalogueHoldsExactlyTheKeysOfTheThreeTables) {
    std::set<std::string> tableKeys;
    const LanguageTexts english = texts_en_US();
    for (auto table : {english.console, english.web, english.errors}) {
        for (const MessageText& entry : table) tableKeys.insert(std::string(entry.key));
    }
    Messages catalogue("en_US.UTF-8");
    const std::vector<std::string> keys = catalogue.keys();
    // The count catches a key returned twice, which the set comparison below would hide. Adding or
    // removing a distinct English key changes this number.
    EXPECT_EQ(keys.size(), 726u);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), tableKeys);
}

TEST_F(MessagesTest, LanguagesAreTheThirteenInTheirOrderWhateverTheCurrentLanguage) {
    // With Japanese current, display names that followed the current language would no longer
    // equal the English ones expected below.
    Messages::setLocale("ja_JP");
    const auto languages = Messages::getLanguages();
    ASSERT_EQ(languages.size(), 13u);
    EXPECT_EQ(languages.front(), (std::pair<std::string, std::string>("en_US", "English")));
    // The positions follow kSupportedLine, where zh_CN is ninth, hence index 8, with zh_TW right
    // after it.
    EXPECT_EQ(languages[8], (std::pair<std::string, std::string>("zh_CN", "Chinese")));
    EXPECT_EQ(languages[9], (std::pair<std::string, std::string>("zh_TW", "Chinese TW")));
    EXPECT_EQ(languages.back(), (std::pair<std::string, std::string>("ko_KR", "Korean")));
}

TEST_F(MessagesTest, FirstLookupBuildsTheCatalogueFromTheEnvironmentLocale) {
    const std::string environmentName = std::locale("").name();
    EXPECT_EQ(Messages::translate("Zolvane"), "Quorl Installer");
    EXPECT_NE(log().find("Environment locale name is '" + environmentName + "'\n"), std::string::npos);
    // Has to answer from the catalogue translate built; reading the environment again would log
    // the name a second time.
    Messages::getLocale();
    EXPECT_EQ(count(log(), "Environment locale name"), 1);
}

// The environment's locale name is the one the runtime library gives its default locale, however
// the variables share the categories out; a locale the system lacks is refused as the library
// refuses it.
TEST_F(MessagesTest, TheEnvironmentLocaleNameIsTheRuntimeLibrarysOne) {
    const std::vector<std::string> variables = {"LC_ALL", "LANG", "LC_CTYPE", "LC_MESSAGES", "LC_IDENTIFICATION"};
    // An empty optional marks a variable that was unset, as distinct from one set to empty text,
    // so the loop at the end can restore either state exactly.
    std::map<std::string, std::optional<std::string>> saved;
    for (const std::string& variable : variables)
        if (const char* value = std::getenv(variable.c_str()))
            saved[variable] = value;
        else
            saved[variable];
    using Environment = std::map<std::string, std::string>;
    const Environment cases[] = {
        {{"LC_ALL", "C.UTF-8"}},
        {{"LC_ALL", "POSIX"}, {"LANG", "C.UTF-8"}},
        {{"LC_ALL", ""}, {"LANG", ""}},
        {{"LANG", "C.UTF-8"}},
        {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "C.UTF-8"}},
        {{"LANG", "C.UTF-8"}, {"LC_MESSAGES", "POSIX"}},  // a category of its own
        {{"LC_CTYPE", "C.UTF-8"}},                        // the same, beside no LANG
        {{"LANG", "POSIX"}, {"LC_IDENTIFICATION", "C"}},
        {{"LANG", "xx_YY.UTF-8"}},  // no such locale
        {{"LC_ALL", "xx_YY.UTF-8"}, {"LANG", "C.UTF-8"}},
    };
    for (const Environment& environment : cases) {
        std::string shown;
        for (const std::string& variable : variables) {
            const auto given = environment.find(variable);
            // Variables the case does not list are removed, or values from the caller or the
            // previous case would take part in the result.
            if (given == environment.end()) {
                ::unsetenv(variable.c_str());
                continue;
            }
            ::setenv(variable.c_str(), given->second.c_str(), 1);
            shown += variable + "=" + given->second + " ";
        }
        SCOPED_TRACE(shown);
        // The library's own answer is the reference, so the test does not depend on which locales
        // the system has. It stays empty when the library throws for a locale it lacks.
        std::optional<std::string> expected;
        try {
            expected = std::locale("").name();
        } catch (const std::runtime_error&) {}
        // Must come after the variables are set and before getLocale, which would otherwise answer
        // from the catalogue of the previous case.
        resetProcessState();
        Messages::getLocale();
        // These checks do not leave the function on failure, so the variables are still restored
        // below.
        if (expected)
            EXPECT_NE(log().find("Environment locale name is '" + *expected + "'\n"), std::string::npos) << log();
        else
            EXPECT_NE(log().find("Can't create locale object, check your locale settings."), std::string::npos)
                << log();
    }
    for (const auto& [variable, value] : saved)
        if (value)
            ::setenv(variable.c_str(), value->c_str(), 1);
        else
            ::unsetenv(variable.c_str());
    resetProcessState();
}

// The tests run with LC_ALL=C: the environment names no language, and the catalogue says English.
TEST_F(MessagesTest, AnEnvironmentWithoutALanguageAnswersEnglish) {
    // Stops at once under another environment, where the check below would fail for a reason
    // unrelated to Messages.
    ASSERT_EQ(std::locale("").name(), "C");
    EXPECT_EQ(Messages::getLocale(), "en_US");
}

TEST_F(MessagesTest, SystemLibraryLooksTextsUpInTheCatalogue) {
    EXPECT_EQ(translate("status_busy"), "Another instance of Quorl Installer is already running.");
    EXPECT_EQ(translate("foo"), "foo_(non_localized)");
}

// Each lookup gives the text of one whole catalogue, the English or the Dutch one.
TEST_F(MessagesTest, TextsStayValidWhileAnotherThreadSwitchesTheLanguage) {
    // Taken from separate objects before the threads start. A reader may run before the first
    // setLocale; the catalogue then comes from the environment, which gives English, also in this
    // set.
    const std::set<std::string> valid = {Messages("en_US").text("status_busy"),
                                         Messages("nl_NL.UTF-8").text("status_busy")};
    std::vector<std::thread> readers;
    // One slot for each reader, so the threads write to different elements without a lock; the
    // slots are read only after the joins.
    std::vector<int> wrong(4, 0);
    for (int reader = 0; reader < 4; ++reader) {
        readers.emplace_back([&, reader] {
            for (int i = 0; i < 300; ++i) {
                if (!valid.count(Messages::translate("status_busy"))) ++wrong[reader];
            }
        });
    }
    // Even rounds choose Dutch and odd ones English, so each call really changes the language.
    for (int i = 0; i < 30; ++i) Messages::setLocale(i % 2 ? "en_US" : "nl_NL");
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST_F(MessagesTest, MissingKeyLookedUpByManyThreadsIsWarnedAboutOnce) {
    // Fixes the catalogue before the threads start, so all 400 lookups meet the same one and share
    // its record of warned keys.
    Messages::setLocale("en_US");
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader) {
        readers.emplace_back([] {
            for (int i = 0; i < 100; ++i) Messages::translate("racing_key");
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(count(log(), "Warning: unlocalized key racing_key\n"), 1);
}

}  // namespace
