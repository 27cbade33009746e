/*
 * Expands bracketed references in command templates and checks the result under three syntaxes:
 * program arguments, command interpreter and installer properties. The values come from kValues
 * through expandOne, and expanded passes both to expandCommandLine. Two results are compared:
 * line, which holds the real values, and shown, where password values appear as a star. For
 * program arguments the line is split again, so the tests compare what a program would receive and
 * not how it was quoted.
 */
#include "system/command_line_expansion.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "messages/messages.h"
#include "system/command_line_masking.h"
#include "system/error.h"
#include "system/text.h"
#include "system/translate.h"

namespace {

// Values that would change a command line if they were pasted into it.
const std::map<std::string, std::string> kValues = {
    {"[DIR]", "C:\\Program Files\\Quorl"},
    {"[HOSTILE]", "x\" & echo injected & \"y"},
    {"[PROPS]", "x NEWPROP=evil"},
    {"[db_password]", "s3c ret"},
    {"[PLAIN]", "plain"},
    {"[EMPTY]", ""},
    {"[TRAILING]", "C:\\dir\\"},
};

// An unknown reference is answered unchanged, so [UNKNOWN] stays in the line as literal text.
std::string expandOne(const std::string& reference) {
    auto found = kValues.find(reference);
    return found == kValues.end() ? reference : found->second;
}

ExpandedCommandLine expanded(const std::string& commandTemplate, CommandSyntax syntax) {
    return expandCommandLine(commandTemplate, expandOne, syntax);
}

// The arguments a program receives from `line`.
std::vector<std::string> argumentsOf(const std::string& line) {
    // The first word of a Windows command line is read as the program name, so a placeholder goes
    // in front and is erased after splitting.
    std::vector<std::string> arguments;
    for (const auto& argument : splitCommandLine(L"program " + wstr(line))) arguments.push_back(cstr(argument));
    arguments.erase(arguments.begin());
    return arguments;
}

class CommandLineExpansionTest : public ::testing::Test {
protected:
    void SetUp() override { setTranslator(&Messages::translate); }
};

TEST_F(CommandLineExpansionTest, EachExpandedWordStaysOneArgument) {
    // The whole word around a reference must survive, not just the value: --path=[DIR]\bin comes
    // back as one argument despite the blank in Program Files. An empty value still yields an
    // argument, and the backslash at the end of [TRAILING] must not swallow a closing quote.
    const struct {
        std::string commandTemplate;
        std::vector<std::string> arguments;
    } cases[] = {
        {"/path [DIR]", {"/path", "C:\\Program Files\\Quorl"}},
        {"--path=[DIR]\\bin", {"--path=C:\\Program Files\\Quorl\\bin"}},
        {"\"--path=[DIR]\\bin\" next", {"--path=C:\\Program Files\\Quorl\\bin", "next"}},
        {"/v [HOSTILE] last", {"/v", "x\" & echo injected & \"y", "last"}},
        {"[PROPS]", {"x NEWPROP=evil"}},
        {"[EMPTY] after", {"", "after"}},
        {"[TRAILING]", {"C:\\dir\\"}},
        {"[UNKNOWN] [PLAIN]", {"[UNKNOWN]", "plain"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(argumentsOf(expanded(c.commandTemplate, CommandSyntax::programArguments).line), c.arguments)
            << c.commandTemplate;
}

TEST_F(CommandLineExpansionTest, WordsWithoutReferencesStayAsWritten) {
    for (auto syntax :
         {CommandSyntax::programArguments, CommandSyntax::interpreter, CommandSyntax::installerProperties}) {
        // Double blanks, a bare ampersand and uneven quotes would not survive splitting and
        // quoting again, so equality shows that words without references are copied as they are.
        const std::string written = "/c  echo \"a  b\" & dir > \"C:\\x y\\\" A=\"\"q\"\"";
        EXPECT_EQ(expanded(written, syntax).line, written);
        EXPECT_EQ(expanded(written, syntax).shown, written);
    }
    // The && between the words stays an operator, and quotes appear only around the value with a
    // blank.
    EXPECT_EQ(expanded("/c echo [PLAIN] && type [DIR]", CommandSyntax::interpreter).line,
              "/c echo plain && type \"C:\\Program Files\\Quorl\"");
}

TEST_F(CommandLineExpansionTest, InterpreterRefusesValuesItWouldReadInsideQuotes) {
    // Quotes cannot contain these values: a quote ends the quoted word, a percent sign is read
    // inside quotes too, and a line break ends the command.
    for (const std::string value : {"a\"b", "100%", "two\nlines", "cr\r"}) {
        try {
            expandCommandLine(
                "/c echo [V]", [&](const std::string& reference) { return reference == "[V]" ? value : reference; },
                CommandSyntax::interpreter);
            ADD_FAILURE() << "accepted " << value;
        } catch (const error& failure) {
            EXPECT_EQ(failure.getClass(), kErrorUser);
            EXPECT_NE(failure.text().find("The value of [V] cannot be passed to the command interpreter"),
                      std::string::npos)
                << failure.text();
        }
    }
    // The quote inside [HOSTILE] is accepted here because program arguments can escape it with a
    // backslash.
    EXPECT_NO_THROW(expanded("\"[HOSTILE]\"", CommandSyntax::programArguments));
}

TEST_F(CommandLineExpansionTest, InstallerValuesStayOnePropertyEach) {
    // Quotes go around the value after the equals sign, not around the whole word, and an inner
    // quote is doubled: x" becomes x"". Left bare, [PROPS] would set NEWPROP as a second property.
    const struct {
        std::string commandTemplate;
        std::string line;
    } cases[] = {
        {"A=[PLAIN] B=[PROPS]", "A=plain B=\"x NEWPROP=evil\""},
        {"A=\"[PLAIN]\"", "A=\"plain\""},
        {"GREETING=\"[PLAIN] world\" X=1", "GREETING=\"plain world\" X=1"},
        {"DIR=[DIR]\\bin", "DIR=\"C:\\Program Files\\Quorl\\bin\""},
        {"Q=[HOSTILE]", "Q=\"x\"\" & echo injected & \"\"y\""},
        {"E=[EMPTY] F=1", "E=\"\" F=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expanded(c.commandTemplate, CommandSyntax::installerProperties).line, c.line) << c.commandTemplate;
}

TEST_F(CommandLineExpansionTest, PasswordReferencesAreShownAsAStar) {
    EXPECT_EQ(expanded("--user [PLAIN] --pass [db_password]", CommandSyntax::programArguments).shown,
              "--user plain --pass *");
    // The equals sign alone calls for quotes, so the word is quoted even though the star has no
    // blank.
    EXPECT_EQ(expanded("--pass=[db_password]", CommandSyntax::programArguments).shown, "\"--pass=*\"");
    EXPECT_EQ(expanded("P=\"[db_password]\" Q=[PLAIN]", CommandSyntax::installerProperties).shown, "P=\"*\" Q=plain");
    const auto both = expanded("--pass [db_password]", CommandSyntax::programArguments);
    // Masking touches only shown; the line to be run keeps the real password.
    EXPECT_EQ(both.line, "--pass \"s3c ret\"");
}

}  // namespace
