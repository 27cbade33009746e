/*
 * Checks how the installer reads its command line and how it hides passwords when it shows that
 * line again. Most tests are tables: a row holds an input and the expected result, and a loop runs
 * the code under test on it. The scanner tests go through one helper that drains a scanner and
 * turns its findings into plain strings. The masking tests compare whole texts, so a secret that
 * leaks and a harmless word that is hidden both fail. The saved command line is state kept between
 * calls, so it has to be stored before it is read back.
 */
#include "installer/options/command_line_options.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "installer/options/option_masking.h"
#include "installer/report/reporter.h"
#include "tests/installer/options/options_test_support.h"

namespace {

using SavedCommandLineTest = OptionsFixture;

// The option names and arguments the scanner finds, and the words it leaves over.
struct Scan {
    // An entry is the option's table name, with "=" and the argument if there is one, or "?" for a
    // word the scanner rejects. "-h" appears as "usage" because the name comes from the table and
    // not from the word typed.
    std::vector<std::string> options;
    std::vector<std::string> remaining;
};

// Runs a scanner until it reports no further option and only then asks for the leftover words,
// since a word counts as left over once the scan has passed it. The null third argument means that
// no diagnostics are collected here.
Scan scan(const std::vector<std::string>& words, bool permute = true) {
    std::vector<std::string> arguments = OptionsFixture::run(words);
    CommandLineScanner scanner(arguments, permute, nullptr);
    Scan result;
    ScannedOption option;
    while (scanner.next(option)) {
        std::string shown = option.code == ScannedOption::kBadOption ? "?" : option.name;
        // Testing the flag instead of the text keeps "--target=", which has an empty argument and
        // shows as "target=", apart from "--service-mode", which has none and shows as
        // "service-mode".
        if (option.hasArgument) shown += "=" + option.argument;
        result.options.push_back(shown);
    }
    for (std::size_t index : scanner.remainingIndexes()) result.remaining.push_back(arguments[index]);
    return result;
}

// The set drops repeated names, so both counts agree only if no name occurs twice. Adding or
// removing an option means changing both numbers.
TEST(OptionTable, HoldsEightyEightUniqueLongOptions) {
    std::set<std::string> names;
    for (const LongOption& option : longOptionTable()) names.insert(option.name);
    EXPECT_EQ(longOptionTable().size(), 88u);
    EXPECT_EQ(names.size(), 88u);
}

// Compares codes, not names: two spellings that share a code look the same to code that switches
// on it.
TEST(OptionTable, SynonymsShareTheirCode) {
    const std::pair<const char*, const char*> synonyms[] = {
        {"usage", "help"}, {"branch", "tier"}, {"skip-branch-filter", "all-versions"}};
    for (const auto& [first, second] : synonyms)
        EXPECT_EQ(findLongOption(first).option->code, findLongOption(second).option->code) << first;
}

TEST(OptionScanner, FollowsTheLongOptionConventions) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> options;
        std::vector<std::string> remaining;
    };
    // A row gives the words, the expected options and the expected leftovers. "--target --debug"
    // yields one option, as the second word is consumed as the argument, while "--service-mode
    // update" leaves "update" over. The "--" that ends the options shows up in neither list.
    const Case cases[] = {
        // A required argument is the next word, whatever it looks like, or follows "=".
        {{"--target", "--debug"}, {"target=--debug"}, {}},
        {{"--target=C:\\x", "--debug"}, {"target=C:\\x", "debug"}, {}},
        {{"--target="}, {"target="}, {}},
        {{"--target"}, {"?"}, {}},
        // An optional argument only follows "=".
        {{"--service-mode", "update"}, {"service-mode"}, {"update"}},
        {{"--service-mode=update"}, {"service-mode=update"}, {}},
        // No argument allowed.
        {{"--debug=1"}, {"?"}, {}},
        // Unambiguous abbreviations; exact names win over longer ones.
        {{"--deb", "--trunc"}, {"debug", "truncate-log"}, {}},
        {{"--source=x"}, {"source=x"}, {}},
        {{"--sou=x"}, {"?"}, {}},
        {{"--show-comp"}, {"show-components"}, {}},
        {{"--show"}, {"?"}, {}},
        {{"--unknown-option"}, {"?"}, {}},
        {{"--"}, {}, {}},
        // Short options, also in a cluster.
        {{"-h"}, {"usage"}, {}},
        {{"-hv"}, {"usage", "version"}, {}},
        {{"-x"}, {"?"}, {}},
        // Words that are no options move behind the options; "--" ends the options.
        {{"stray", "--debug", "-", "word"}, {"debug"}, {"stray", "-", "word"}},
        {{"--debug", "--", "--web-interface", "x"}, {"debug"}, {"--web-interface", "x"}},
        {{"a", "--", "b"}, {}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        Scan result = scan(c.words);
        // An EXPECT failure does not end the loop, so the words are printed to tell which row
        // failed.
        EXPECT_EQ(result.options, c.options) << ::testing::PrintToString(c.words);
        EXPECT_EQ(result.remaining, c.remaining) << ::testing::PrintToString(c.words);
    }
}

// "--web-interface" is a valid option, yet it stays among the leftovers because "stray" comes
// before it and permutation is off.
TEST(OptionScanner, WithoutPermutationStopsAtTheFirstWord) {
    Scan result = scan({"--debug", "stray", "--web-interface"}, false);
    EXPECT_EQ(result.options, (std::vector<std::string>{"debug"}));
    EXPECT_EQ(result.remaining, (std::vector<std::string>{"stray", "--web-interface"}));
}

// A misspelt password option is unknown to the scanner, but its value may still be a real
// password. The message therefore has to name the option and drop what follows "=".
TEST(OptionScanner, DiagnosticNamesAMistypedOptionWithoutItsValue) {
    std::vector<std::string> arguments = OptionsFixture::run({"--proxy-pasword=s3cret"});
    std::ostringstream diagnostics;
    CommandLineScanner scanner(arguments, true, &diagnostics);
    ScannedOption option;
    // ASSERT ends the test here if nothing was scanned, as the checks below would otherwise look
    // at an option that was not filled in.
    ASSERT_TRUE(scanner.next(option));
    EXPECT_EQ(option.code, ScannedOption::kBadOption);
    EXPECT_NE(diagnostics.str().find("--proxy-pasword"), std::string::npos);
    EXPECT_EQ(diagnostics.str().find("s3cret"), std::string::npos);
}

// Quotes appear around the argument that contains a space, and a space follows every argument, the
// last one included. The web interface line is therefore expected with two spaces before
// "--web-interface". The second save replaces the first, and its password comes back as "*".
TEST_F(SavedCommandLineTest, OwnCommandLineQuotesEachArgument) {
    saveCommandLine(run({"--service-mode", "--target", "C:\\Program Files\\x"}));
    EXPECT_EQ(getOwnCommandLine(), "vondrelis_installer.exe --service-mode --target \"C:\\Program Files\\x\" ");
    EXPECT_EQ(getWebInterfaceCommandLine(), getOwnCommandLine() + " --web-interface --with-ssl --disable-browser");
    saveCommandLine(run({"--service-mode", "--proxy-password", "s3"}));
    EXPECT_EQ(getOwnCommandLine(), "vondrelis_installer.exe --service-mode --proxy-password * ");
}

TEST(PasswordMasking, HidesTheProxyPasswordInEveryForm) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> shown;
    };
    // Masking goes by the look of a word, not by the scan. In "--proxy-password --proxy-password
    // s3" the second word is hidden as the value of the first, and "s3" is hidden too because the
    // word before it is itself a password option. Setting names match in any letter case.
    const Case cases[] = {
        {{"--proxy-password", "s3"}, {"--proxy-password", "*"}},
        {{"--proxy-password=s3"}, {"--proxy-password=*"}},
        {{"--proxy-pa", "s3", "--debug"}, {"--proxy-pa", "*", "--debug"}},
        {{"--proxy-pass=s3"}, {"--proxy-pass=*"}},
        {{"stray", "--proxy-password", "--debug"}, {"stray", "--proxy-password", "*"}},
        // A word after a password option stays hidden, whatever the parse made of either.
        {{"--target", "--proxy-password", "s3"}, {"--target", "--proxy-password", "*"}},
        {{"--source", "--proxy-password", "s3"}, {"--source", "--proxy-password", "*"}},
        {{"--", "--proxy-password", "s3"}, {"--", "--proxy-password", "*"}},
        {{"--proxy-password", "--proxy-password", "s3"}, {"--proxy-password", "*", "*"}},
        {{"--proxy-password", "--debug=s3"}, {"--proxy-password", "*"}},
        {{"--proxy-p", "s3"}, {"--proxy-p", "*"}},  // ambiguous, and a password all the same
        {{"-proxy-password", "s3"}, {"-proxy-password", "*"}},
        {{"--proxy-password"}, {"--proxy-password"}},
        {{"--proxy-port", "3128"}, {"--proxy-port", "3128"}},
        {{"--set-option", "Admin_Password=s3"}, {"--set-option", "Admin_Password=*"}},
        {{"--set-option", "admin_pwd=s3"}, {"--set-option", "admin_pwd=*"}},
        {{"--set-option=db_pass=s3"}, {"--set-option=db_pass=*"}},
        {{"--set-option", "PROXY-PASSWORD=s3"}, {"--set-option", "PROXY-PASSWORD=*"}},
        {{"--set-option=EMAIL=a@b"}, {"--set-option=EMAIL=a@b"}},
        {{"--source", "http://u:s3@h.test/x"}, {"--source", "http://u:*@h.test/x"}},
        {{"--source", "u:s3@h.test/x"}, {"--source", "u:*@h.test/x"}},
        {{"--source=//u:s/3@h.test/"}, {"--source=//u:*@h.test/"}},
        {{"--add-source", "ftp,1,ftp://u:s3@h.test/"}, {"--add-source", "ftp,1,ftp://u:*@h.test/"}},
        // The fifth value names the variable that holds the password.
        {{"--add-source", "ftp,1,u:s3@h.test/,joe,SRC_PW"}, {"--add-source", "ftp,1,u:*@h.test/,joe,SRC_PW"}},
        {{"--admin-token=s3"}, {"--admin-token=*"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = OptionsFixture::run(c.words);
        std::vector<std::string> shown = OptionsFixture::run(c.shown);
        // Both sides pass through the same fixture helper, so the rows list just the words that
        // matter.
        EXPECT_EQ(maskPasswordArguments(words), shown) << ::testing::PrintToString(c.words);
    }
}

TEST(PasswordMasking, UrlPasswordsAndPasswordNames) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"http://u:pw@host/path", "http://u:*@host/path"},
        {"ftp://u:p@ss@host", "ftp://u:*@host"},
        {"http://user@host/", "http://user@host/"},
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"a http://u:x@h/ b ftp://v:y@i/", "a http://u:*@h/ b ftp://v:*@i/"},
        {"no url", "no url"},
        {"://", "://"},
    };
    for (const Case& c : cases) EXPECT_EQ(maskUrlPasswords(c.text), c.shown) << c.text;
}

TEST(PasswordMasking, AdditionalSourceKeepsItsTextAndLosesOnlyItsPasswords) {
    struct Case {
        const char* spec;
        const char* shown;
        // The fifth value as the name of the variable that holds the password: no secret.
        const char* shownWithVariable;
    };
    // In literal form one "*" replaces everything from the fifth value on, so "secret,extra"
    // becomes "*". In variable form the fifth value stays and what follows it is hidden, giving
    // "secret,*". Commas inside quotes do not separate values, and the spacing before the masked
    // part is kept.
    const Case cases[] = {
        {"directory,5,/srv/updates,u", "directory,5,/srv/updates,u", "directory,5,/srv/updates,u"},
        {"directory,5,/srv/updates", "directory,5,/srv/updates", "directory,5,/srv/updates"},
        {"directory,5,/srv/updates,u,secret", "directory,5,/srv/updates,u,*", "directory,5,/srv/updates,u,secret"},
        {"ftp, 1, http://u:p@h/, joe, secret", "ftp, 1, http://u:*@h/, joe, *", "ftp, 1, http://u:*@h/, joe, secret"},
        {"ftp,  1 ,h,joe,  secret,extra", "ftp,  1 ,h,joe,  *", "ftp,  1 ,h,joe,  secret,*"},
        {"ftp, 1, \"h,x\", \"j\\\"o,e\", \"pa,ss\"", "ftp, 1, \"h,x\", \"j\\\"o,e\", *",
         "ftp, 1, \"h,x\", \"j\\\"o,e\", \"pa,ss\""},
        {"ftp,1,h,joe,", "ftp,1,h,joe,", "ftp,1,h,joe,"},
        {"ftp,1,u:p@h/,joe,s3", "ftp,1,u:*@h/,joe,*", "ftp,1,u:*@h/,joe,s3"},
        // A list that cannot be read has no known bounds: its first two values at most.
        {"ftp,1,h,joe,a b", "ftp,1,*", "ftp,1,*"},
        {"ftp,1,u:p w,x@h/,joe,s3", "ftp,1,*", "ftp,1,*"},
        {"ftp 1", "ftp 1", "ftp 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskAdditionalSourceSpec(c.spec, SourcePasswordForm::literal), c.shown) << c.spec;
        EXPECT_EQ(maskAdditionalSourceSpec(c.spec, SourcePasswordForm::variableName), c.shownWithVariable) << c.spec;
    }
}

TEST(PasswordMasking, SettingLinesHideWhatFollowsASecretWhetherOrNotTheyCanBeRead) {
    struct Case {
        const char* line;
        const char* shown;
    };
    // With a secret name before "=", all that follows the sign goes, even the trailing "# note".
    // Without a usable "=", hiding starts after the first word: "  proxy password s3" becomes "
    // proxy *".
    const Case cases[] = {
        {"PROXY_PASSWORD=s3", "PROXY_PASSWORD=*"}, {"PROXY_PASSWORD = \"s 3\" # note", "PROXY_PASSWORD =*"},
        {"PROXY_PASSWORD s3", "PROXY_PASSWORD *"}, {"PROXY_PASSWORD secret=s3", "PROXY_PASSWORD *"},
        {"PROXY-PASSWORD=s3", "PROXY-PASSWORD=*"}, {"proxy password=s3", "proxy password=*"},
        {"  proxy password s3", "  proxy *"},      {"PROXY_PASSWORD", "PROXY_PASSWORD"},  // nothing to hide
        {"PROXY_PASSWORD=", "PROXY_PASSWORD="},                                           // nothing to hide
        {"SOURCE=u:s3@h/", "SOURCE=u:*@h/"},       {"TARGET C:\\x", "TARGET C:\\x"},
    };
    for (const Case& c : cases) EXPECT_EQ(maskSettingLine(c.line), c.shown) << c.line;
    // A secret name hides the whole value, while a source address loses just the password inside
    // it.
    EXPECT_EQ(displayedSettingValue("PROXY_PASSWD", "s3"), "*");
    EXPECT_EQ(displayedSettingValue("SOURCE", "u:s3@h/"), "u:*@h/");
}

}  // namespace
