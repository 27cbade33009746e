// `TextDialog`: the console routines every page and question uses on its terminal: the screen
// header, the action reader, questions with a default and a validity test, the hidden password
// reader and the message that waits for Enter. Every reading routine raises the end-of-input
// error (kErrorSystem, kAgainNoAdvice, no state, no support advice, "err_user_lost") at the end of
// the input, and the user error "user_canceled" for the user's stop (Ctrl-C).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "installer/console/dialog.h"
#include "installer/console/terminal.h"

class TextDialog {
public:
    // What the action reader read: a number, or one upper-case letter.
    struct Choice {
        bool isNumber = false;
        std::int32_t number = 0;  // when isNumber
        char letter = 0;          // when not isNumber
    };

    // askInt without a default.
    static constexpr std::int32_t kNoDefault = std::numeric_limits<std::int32_t>::min();

    // A page's answer to a reply, besides a DialogResult that ends the page.
    enum PageAnswer {
        kShowAgain = 0,  // done what the reply asked: the page is shown again
        kNotListed = 1,  // a reply the page does not offer
    };

    explicit TextDialog(Terminal& terminal) : terminal_(terminal) {}

    // Clears the screen (or, where it does not clear, five line feeds), then the title over a
    // rule of 79 "=" and an empty line.
    void showHeader(const std::string& title);
    // Reads a reply until it is valid: empty gives `defaultLetter`, one letter that letter in
    // upper case, else a decimal number (leading blanks skipped, a sign, the digits up to the
    // first other character; none gives 0). A longer word or a number outside 32 bits prints
    // "wizard_invalid_input" and is read again.
    Choice readChoice(char defaultLetter);
    // The reply, or `defaultValue` for an empty one.
    std::string askString(const std::string& question, const std::string& defaultValue);
    // As askString; with `mustExist`, a reply naming nothing is asked again ("wizard_no_such_file").
    // The default is not checked.
    std::string askPath(const std::string& question, const std::string& defaultValue, bool mustExist);
    // As askString; a reply that is neither a dotted name nor a dotted quad is asked again
    // ("err_not_hostname").
    std::string askHostName(const std::string& question, const std::string& defaultValue);
    // A number of digits, "+" and "-"; anything else asks again ("wizard_invalid_input"). An empty
    // reply gives the default, or 0 with kNoDefault.
    std::int32_t askInt(const std::string& question, std::int32_t defaultValue);
    // A password typed twice, unechoed, until both entries agree ("err_passwds_missmatch"). An
    // empty first entry keeps a non-empty default (shown as stars) and asks again otherwise.
    std::string askPassword(const std::string& question, const std::string& defaultValue);
    // Keys read unechoed up to a carriage return or line feed. Backspace and DEL erase the last
    // character; Ctrl-C is the user's stop and Ctrl-D or Ctrl-Z the end of the input, never text.
    std::string readHidden();
    // Shows `text`, logs it and waits for Enter; the whole line typed before Enter is dropped.
    void showMessage(const std::string& text);
    // A page's reply loop: `show`, then a reply (empty: N) handed to `answer`, until `answer`
    // returns the DialogResult that ends the page. After kNotListed, "wizard_listed_only" waits
    // for Enter before the page is shown again.
    DialogResult runPage(const std::function<void()>& show, const std::function<int(const Choice&)>& answer);
    // N, `previous` and Q as the moves every page offers (DLG_NEXT, DLG_PREVIOUS, DLG_QUIT);
    // kNotListed for any other reply. `previous` 0: the page has none.
    static int pageMove(const Choice& choice, char previous = 'P');

    Terminal& terminal() { return terminal_; }

private:
    static std::string questionLine(const std::string& question, const std::string& shownDefault);
    void printQuestion(const std::string& question, const std::string& shownDefault);
    // readHidden, `prompt` shown once the echo is off.
    std::string readHiddenAfter(const std::string& prompt);
    std::string readReply();
    // Back from an interrupted read: the user's stop is taken (raising it); a wait ended without
    // one is waited again.
    void takeStop();

    Terminal& terminal_;
};

// The whole text is at least two non-empty parts joined by dots.
bool isHostName(const std::string& text);
// The whole text is four digit groups joined by dots.
bool isIpAddress(const std::string& text);
