// The console routines on a terminal of the test's own: what a reply means, what the hidden
// entry keeps, and how the end of the input and the user's stop leave a routine.
#include "installer/console/text_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/run/progress.h"
#include "tests/installer/installer_fixture.h"

namespace {

// Replies as typed: readLine takes up to a line feed, readKey one byte. '\x1c' stands for a
// Ctrl-C the console handed to the handler: the stop is recorded and the wait ends.
class ScriptedTerminal : public Terminal {
public:
    explicit ScriptedTerminal(std::string input) : input_(std::move(input)) {}

    // Typed replies are not echoed into the output, so a comparison with it sees only what the
    // dialog itself wrote.
    void write(const std::string& text) override { output += text; }
    bool clearScreen() override { return false; }
    // The check for empty input must come first, because interrupted() looks at the front
    // character, which an empty string does not have. From "q\nP\n" the first call gives "q" and
    // leaves "P\n"; a last line without a line feed is given whole.
    TerminalRead readLine(std::string& line) override {
        if (input_.empty()) return TerminalRead::end;
        if (interrupted()) return TerminalRead::interrupted;
        const std::size_t end = input_.find('\n');
        line = input_.substr(0, end);
        // Without a line feed the whole rest is erased. Adding 1 to npos would wrap to 0 and erase
        // nothing, and the same reply would be read again without end.
        input_.erase(0, end == std::string::npos ? input_.size() : end + 1);
        return TerminalRead::read;
    }
    // Reading a key is an error unless startKeys came before, so a routine that forgets to switch
    // the mode fails its test here.
    TerminalRead readKey(char& key) override {
        EXPECT_TRUE(keys) << "a key read in line mode";
        if (input_.empty()) return TerminalRead::end;
        if (interrupted()) return TerminalRead::interrupted;
        key = input_.front();
        input_.erase(0, 1);
        return TerminalRead::read;
    }
    void startKeys() override { keys = true; }
    void stopKeys() override { keys = false; }

    std::string output;
    bool keys = false;

private:
    bool interrupted() {
        // Only the front of the input counts as a stop; a '\x1c' later in a line would be returned
        // as part of that line. The byte is removed, so a following read goes on behind it.
        if (input_.front() != '\x1c') return false;
        input_.erase(0, 1);
        requestTermination(2);
        return true;
    }

    std::string input_;
};

class TextDialogTest : public InstallerRunFixture {};

TEST_F(TextDialogTest, RepliesAreLettersOrNumbers) {
    // A bare Enter gives the default N, and a small letter comes back as a capital. "next" is
    // refused as a word, 12345678901 and -2147483649 because they do not fit 32 bits, while
    // 2147483647 just does. Leading digits are enough, so "3x" is 3, and "+" and "é" count as the
    // number 0.
    const struct {
        const char* typed;
        bool isNumber;
        std::int32_t number;
        char letter;
        int invalidBefore;  // replies refused before the one that counts
    } cases[] = {
        {"\n", false, 0, 'N', 0},
        {"n\n", false, 0, 'N', 0},
        {"q\n", false, 0, 'Q', 0},
        {"next\nP\n", false, 0, 'P', 1},
        {"12345678901\n7\n", true, 7, 0, 1},
        {"-2147483649\n2147483647\n", true, 2147483647, 0, 1},
        {" 5\n", true, 5, 0, 0},
        {"3x\n", true, 3, 0, 0},
        {"-1\n", true, -1, 0, 0},
        {"+\n", true, 0, 0, 0},
        {"é\n", true, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ScriptedTerminal terminal(c.typed);
        const TextDialog::Choice choice = TextDialog(terminal).readChoice('N');
        EXPECT_EQ(c.isNumber, choice.isNumber) << c.typed;
        if (c.isNumber) {
            EXPECT_EQ(c.number, choice.number) << c.typed;
        }
        if (!c.isNumber) {
            EXPECT_EQ(c.letter, choice.letter) << c.typed;
        }
        std::string invalid;
        // Comparing the whole output also shows that an accepted reply writes nothing.
        for (int i = 0; i < c.invalidBefore; ++i) invalid += "Invalid input, please try again. \n";
        EXPECT_EQ(invalid, terminal.output) << c.typed;
    }
}

TEST_F(TextDialogTest, TheHiddenEntryKeepsWhatWasMeant) {
    // Both \x7f and \b take back one character, not one byte. After "sé" two of them leave
    // nothing, so "ab" is kept; taken byte by byte, the two bytes of é would go and "sab" would
    // remain. On an empty entry they do nothing.
    const struct {
        const char* typed;
        std::string kept;
    } cases[] = {
        {"secret\r", "secret"},
        {"secret\n", "secret"},
        {"secrex\x7ft\r", "secret"},
        {"secrex\bt\r", "secret"},
        {"sé\x7f\x7f" "ab\r", "ab"},
        {"\x7f\x7fok\r", "ok"},
        {"日本\x7f\r", "日"},
    };
    for (const auto& c : cases) {
        ScriptedTerminal terminal(c.typed);
        EXPECT_EQ(c.kept, TextDialog(terminal).readHidden()) << c.typed;
        EXPECT_FALSE(terminal.keys) << c.typed;
        // Not even stars or a line feed are written while the entry is typed.
        EXPECT_EQ("", terminal.output) << c.typed;
    }
}

// However a routine is left, the echo is back and the error says why.
TEST_F(TextDialogTest, TheEndOfTheInputAndTheStopLeaveEveryRoutine) {
    using Routine = void (*)(TextDialog&);
    // The hidden entry reads keys and the other three read lines, so both ways of reading meet
    // each ending.
    const struct {
        const char* name;
        Routine routine;
    } routines[] = {
        {"action", [](TextDialog& d) { d.readChoice('N'); }},
        {"question", [](TextDialog& d) { d.askString("q", "d"); }},
        {"hidden", [](TextDialog& d) { d.readHidden(); }},
        {"message", [](TextDialog& d) { d.showMessage("m"); }},
    };
    const struct {
        const char* name;
        std::string typed;
        std::string message;
    } endings[] = {
        {"end", "", "The input stream was closed: the installation cannot continue without the user's answers."},
        {"Ctrl-C", "\x1c", "Interrupted by user"},
    };
    for (const auto& routine : routines) {
        for (const auto& ending : endings) {
            // The stop is recorded outside the dialog and outlasts it. Without the reset, a Ctrl-C
            // from the round before would make the check of isTerminated() fail for the closed
            // input.
            resetTermination();
            ScriptedTerminal terminal(ending.typed);
            TextDialog dialog(terminal);
            try {
                routine.routine(dialog);
                ADD_FAILURE() << routine.name << ", " << ending.name << ": no error";
            } catch (const error& failure) {
                EXPECT_NE(failure.text().find(ending.message), std::string::npos) << routine.name << ", " << ending.name;
            }
            EXPECT_FALSE(terminal.keys) << routine.name << ", " << ending.name;
            // Making one side a std::string compares the text; two const char pointers would be
            // compared by address.
            EXPECT_EQ(ending.name == std::string("Ctrl-C"), isTerminated()) << routine.name;
        }
    }
    // The end keys of a terminal without line input, and Ctrl-C read as a key.
    for (const std::string typed : {"pa\x04", "pa\x1a", "pa\x03"}) {
        resetTermination();
        ScriptedTerminal terminal(typed);
        // The "pa" typed before is dropped with the error and not returned as a short password.
        // Here \x03 arrives as an ordinary key, so readHidden has to record the stop itself, which
        // the terminal did for '\x1c'.
        EXPECT_THROW(TextDialog(terminal).readHidden(), error) << typed;
        EXPECT_FALSE(terminal.keys);
        EXPECT_EQ(typed.back() == '\x03', isTerminated()) << typed;
    }
}

// "q" and Enter at a message are one answer: the next routine reads what follows.
TEST_F(TextDialogTest, AMessageTakesTheWholeLine) {
    ScriptedTerminal terminal("q\nP\n");
    TextDialog dialog(terminal);
    dialog.showMessage("Please choose one of the listed options.");
    EXPECT_EQ("\n\nPlease choose one of the listed options.\nPress ENTER to continue... ", terminal.output);
    // Had the message taken only the "q", the line feed left behind would be an empty reply and
    // give the default N.
    EXPECT_EQ('P', dialog.readChoice('N').letter);
}

TEST_F(TextDialogTest, QuestionsAskAgainUntilTheReplyFits) {
    {
        // Unlike readChoice, askInt wants the whole reply to be a number: "12a" and "1 2" are both
        // refused, and the empty third line takes the default 3128.
        ScriptedTerminal terminal("12a\n1 2\n\n");
        EXPECT_EQ(3128, TextDialog(terminal).askInt("Port", 3128));
        EXPECT_EQ("Port [3128]: Invalid input, please try again. \nPort [3128]: Invalid input, please try again. \n"
                  "Port [3128]: ",
                  terminal.output);
    }
    {
        // With kNoDefault the prompt shows no brackets, and an empty reply gives 0.
        ScriptedTerminal terminal("\n");
        EXPECT_EQ(0, TextDialog(terminal).askInt("Port", TextDialog::kNoDefault));
        EXPECT_EQ("Port: ", terminal.output);
    }
    {
        ScriptedTerminal terminal("proxy\n300.1.1.1\n");
        EXPECT_EQ("300.1.1.1", TextDialog(terminal).askHostName("Host", ""));
        EXPECT_NE(terminal.output.find("Please specify either a domain name"), std::string::npos);
    }
    {
        // After "one" and "two" differ, both entries are asked again, which is why the script
        // holds four.
        ScriptedTerminal terminal("one\rtwo\rone\rone\r");
        EXPECT_EQ("one", TextDialog(terminal).askPassword("Password", ""));
        EXPECT_NE(terminal.output.find("The passwords do not match. Please try again.\n"), std::string::npos);
        EXPECT_EQ(terminal.output.find("one"), std::string::npos) << terminal.output;
    }
    {
        // Enter alone keeps the offered password without a second entry; another read would find
        // the input at its end and throw. The stars match the length of "abc".
        ScriptedTerminal terminal("\r");
        EXPECT_EQ("abc", TextDialog(terminal).askPassword("Password", "abc"));
        EXPECT_EQ("Password [***]: ", terminal.output);
    }
    {
        // A typed path that does not exist is refused and asked again, while Enter returns the
        // default with no further question.
        ScriptedTerminal terminal("/nonexistent/path\n\n");
        EXPECT_EQ("C:\\Missing", TextDialog(terminal).askPath("Path", "C:\\Missing", true));
        EXPECT_NE(terminal.output.find("The specified file or directory does not exist."), std::string::npos);
    }
}

TEST_F(TextDialogTest, HostNamesAreDottedNamesOrDottedQuads) {
    // A name passes if either check accepts it, as askHostName needs only one of the two forms.
    for (const char* name : {"proxy.example", "a.b", "300.1.1.1"})
        EXPECT_TRUE(isHostName(name) || isIpAddress(name)) << name;
    // A dot needs something on both sides: a single word, a lone dot and a name ending in a dot
    // all fail.
    for (const char* name : {"proxy", "", ".", "a."}) EXPECT_FALSE(isHostName(name) || isIpAddress(name)) << name;
}

}  // namespace
