// `Terminal`: what the console pages read from and write to. The program hands the pages the
// terminal of its standard streams (SystemTerminal); tests hand them one of their own.
#pragma once

#include <string>

// How a read from the terminal ended.
enum class TerminalRead {
    read,         // a line or a key was read
    end,          // the input is at its end
    interrupted,  // the user's Ctrl-C ended the wait
};

class Terminal {
public:
    virtual ~Terminal() = default;

    // Shows `text` (UTF-8) at once.
    virtual void write(const std::string& text) = 0;
    // Clears the screen; false, showing nothing, when this terminal does not clear (the output
    // is no console, or clearing is switched off).
    virtual bool clearScreen() = 0;
    // One line of input without its line end (a carriage return before it dropped too).
    // A last line without a line end is a line; then the end.
    virtual TerminalRead readLine(std::string& line) = 0;
    // One byte of input as it is typed, unechoed, Enter giving a carriage return on a console.
    // Only between startKeys and stopKeys.
    virtual TerminalRead readKey(char& key) = 0;
    // Switch to and from reading keys unechoed; stopKeys brings the echo back.
    virtual void startKeys() = 0;
    virtual void stopKeys() = 0;
};

// Reads keys unechoed while it lives: the echo comes back on every way out.
class TerminalKeys {
public:
    explicit TerminalKeys(Terminal& terminal) : terminal_(terminal) { terminal_.startKeys(); }
    ~TerminalKeys() { terminal_.stopKeys(); }
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

private:
    Terminal& terminal_;
};
