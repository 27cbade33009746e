/*
 * Turns raw terminal input into checked answers for the pages. Line questions go through readReply
 * and passwords through readHiddenAfter; both retry an interrupted wait, take a pending stop and
 * raise an error at the end of input, so the callers handle replies alone. The ask routines loop
 * until a reply passes their test. runPage ties a page's display to readChoice and to the page's
 * own answer function, which can leave the common moves to pageMove.
 */
#include "installer/console/text_dialog.h"

#include <boost/regex.hpp>

#include "installer/run/progress.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/text_parsing.h"
#include "system/translate.h"

namespace {

// The user's Ctrl-C as the stop state records it.
constexpr int kInterruptSignal = 2;

// The end of the input stops the wizard at a question, not amid a change: its report says
// nothing about packages, their state or trying again.
[[noreturn]] void inputLost() {
    throw error(kErrorSystem, kAgainNoAdvice, kStateUnset, kSupportUnset) << translate("err_user_lost");
}

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The number at the start of `reply` (blanks skipped, a sign, the digits); false when it leaves
// 32 bits.
bool leadingNumber(const std::string& reply, std::int32_t& number) {
    std::size_t at = reply.find_first_not_of(" \t\r\n\v\f");
    // A reply of blanks has no first character; setting the index to the size skips the sign and
    // digit steps and gives 0.
    if (at == std::string::npos) at = reply.size();
    bool negative = false;
    if (at < reply.size() && (reply[at] == '+' || reply[at] == '-')) negative = reply[at++] == '-';
    long long value = 0;
    for (; at < reply.size() && reply[at] >= '0' && reply[at] <= '9'; ++at) {
        value = value * 10 + (reply[at] - '0');
        // Stopping here keeps the 64-bit sum from overflowing on long digit strings. The bound is
        // one above the 32-bit maximum so that "-2147483648" gets through; "2147483648" passes
        // here too and is refused by the range test below.
        if (value > 2147483648LL) return false;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
        return false;
    number = static_cast<std::int32_t>(value);
    return true;
}

// Drops the last UTF-8 character of `text`.
void eraseLastCharacter(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    // The loop has removed the continuation bytes (10xxxxxx), and this removes the lead byte. For
    // "é", bytes C3 A9, the loop drops A9 and this line C3; for an ASCII letter the loop does
    // nothing.
    if (!text.empty()) text.pop_back();
}

}  // namespace

void TextDialog::showHeader(const std::string& title) {
    if (!terminal_.clearScreen()) terminal_.write("\n\n\n\n\n");
    terminal_.write(title + "\n" + std::string(79, '=') + "\n\n");
}

// Returns normally when no stop is pending, which is why both callers go on with their loop
// afterwards.
void TextDialog::takeStop() { checkTermination(); }

std::string TextDialog::readReply() {
    std::string line;
    for (;;) {
        const TerminalRead read = terminal_.readLine(line);
        if (read == TerminalRead::interrupted) {
            takeStop();
            continue;
        }
        // A stop asked for while the user typed is taken before the reply counts.
        checkTermination();
        if (read == TerminalRead::end) inputLost();
        return line;
    }
}

TextDialog::Choice TextDialog::readChoice(char defaultLetter) {
    for (;;) {
        const std::string reply = readReply();
        Choice choice;
        if (reply.empty()) {
            choice.letter = defaultLetter;
            return choice;
        }
        // Only the first character decides between word and number: "n" is a choice, "next" is
        // refused, "12abc" gives 12, and "?" counts as the number 0, which the caller has to
        // reject if it is not offered.
        if (isAsciiLetter(reply[0])) {
            if (reply.size() == 1) {
                // Clearing bit 0x20 turns a lower-case ASCII letter into upper case and leaves an
                // upper-case one alone: 'q' (0x71) becomes 'Q' (0x51).
                choice.letter = static_cast<char>(reply[0] & ~0x20);
                return choice;
            }
        } else if (leadingNumber(reply, choice.number)) {
            choice.isNumber = true;
            return choice;
        }
        terminal_.write(translate("wizard_invalid_input") + "\n");
    }
}

std::string TextDialog::questionLine(const std::string& question, const std::string& shownDefault) {
    return question + (shownDefault.empty() ? std::string() : " [" + shownDefault + "]") + ": ";
}

void TextDialog::printQuestion(const std::string& question, const std::string& shownDefault) {
    terminal_.write(questionLine(question, shownDefault));
}

std::string TextDialog::askString(const std::string& question, const std::string& defaultValue) {
    printQuestion(question, defaultValue);
    const std::string reply = readReply();
    return reply.empty() ? defaultValue : reply;
}

std::string TextDialog::askPath(const std::string& question, const std::string& defaultValue, bool mustExist) {
    for (;;) {
        printQuestion(question, defaultValue);
        const std::string reply = readReply();
        if (reply.empty()) return defaultValue;
        if (!mustExist || fileops::exists(reply)) return reply;
        terminal_.write(translate("wizard_no_such_file") + "\n");
    }
}

std::string TextDialog::askHostName(const std::string& question, const std::string& defaultValue) {
    for (;;) {
        printQuestion(question, defaultValue);
        const std::string reply = readReply();
        if (reply.empty()) return defaultValue;
        if (isHostName(reply) || isIpAddress(reply)) return reply;
        terminal_.write(translate("err_not_hostname") + "\n");
    }
}

std::int32_t TextDialog::askInt(const std::string& question, std::int32_t defaultValue) {
    // The lowest 32-bit value marks a missing default, so it cannot itself be offered as one.
    const bool hasDefault = defaultValue != kNoDefault;
    for (;;) {
        printQuestion(question, hasDefault ? std::to_string(defaultValue) : std::string());
        const std::string reply = readReply();
        if (reply.empty() && hasDefault) return defaultValue;
        try {
            const long value = toInt(reply);
            // A long may be wider than 32 bits, so the range is tested before the cast; a value
            // outside it falls through to the message and the next round.
            if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
                return static_cast<std::int32_t>(value);
        } catch (const error&) {
            // Asked again below.
        }
        terminal_.write(translate("wizard_invalid_input") + "\n");
    }
}

std::string TextDialog::askPassword(const std::string& question, const std::string& defaultValue) {
    for (;;) {
        // The stars stand for the bytes of the default, so the password itself is not printed.
        const std::string first = readHiddenAfter(questionLine(question, std::string(defaultValue.size(), '*')));
        if (first.empty()) {
            if (!defaultValue.empty()) return defaultValue;
            // Enter is not echoed while keys are read, so the line feed is written here to put the
            // next question on a new line.
            terminal_.write("\n");
            continue;
        }
        const std::string second = readHiddenAfter("\n" + translate("retype_password"));
        if (first == second) {
            terminal_.write("\n");
            return first;
        }
        terminal_.write("\n" + translate("err_passwds_missmatch") + "\n");
    }
}

std::string TextDialog::readHidden() { return readHiddenAfter(""); }

// The echo goes off before the prompt shows: keys typed as soon as it appears are never echoed.
std::string TextDialog::readHiddenAfter(const std::string& prompt) {
    std::string text;
    // Lives until the function is left, so the echo also returns when a stop or the end of input
    // throws.
    TerminalKeys keys(terminal_);
    if (!prompt.empty()) terminal_.write(prompt);
    for (;;) {
        char key = 0;
        const TerminalRead read = terminal_.readKey(key);
        if (read == TerminalRead::interrupted) {
            takeStop();
            continue;
        }
        if (read == TerminalRead::end) inputLost();
        switch (key) {
            case '\r':
            case '\n': return text;
            case '\b':
            case '\x7f': eraseLastCharacter(text); break;
            // Ctrl-C read as a key (an input that is no console) is the stop all the same.
            case '\x03':
                requestTermination(kInterruptSignal);
                checkTermination();
                break;
            case '\x04':
            // inputLost does not return, so control cannot fall into the default case.
            case '\x1a': inputLost();
            // Bytes are appended as they come; a character of several bytes is put together over
            // several rounds.
            default: text += key;
        }
    }
}

DialogResult TextDialog::runPage(const std::function<void()>& show,
                                 const std::function<int(const Choice&)>& answer) {
    for (;;) {
        show();
        const int answered = answer(readChoice('N'));
        // Page answers and DialogResult values share one int here, so no DialogResult may equal
        // kShowAgain or kNotListed, or the page would not end.
        if (answered == kNotListed) showMessage(translate("wizard_listed_only"));
        else if (answered != kShowAgain) return static_cast<DialogResult>(answered);
    }
}

int TextDialog::pageMove(const Choice& choice, char previous) {
    if (choice.isNumber) return kNotListed;
    if (choice.letter == 'N') return DLG_NEXT;
    if (choice.letter == 'Q') return DLG_QUIT;
    // N and Q are tested first, so passing either as `previous` would have no effect.
    if (previous != 0 && choice.letter == previous) return DLG_PREVIOUS;
    return kNotListed;
}

void TextDialog::showMessage(const std::string& text) {
    terminal_.write("\n\n" + text + "\n");
    LogLine(1) << text;
    terminal_.write(translate("message_press_enter") + " ");
    // The reply is thrown away, but reading it can still raise the user's stop or the end-of-input
    // error.
    readReply();
}

bool isHostName(const std::string& text) {
    // Tests the shape alone: "a.b" matches, while "localhost" has no dot and "a." has nothing
    // after its dot, so both fail.
    static const boost::regex pattern(".+(\\..+)+");
    return boost::regex_match(text, pattern);
}

bool isIpAddress(const std::string& text) {
    static const boost::regex pattern("\\d+\\.\\d+\\.\\d+\\.\\d+");
    return boost::regex_match(text, pattern);
}
