/*
 * Connects the pages to the standard streams. Output runs through `lines_`, which keeps track of
 * the line being filled; input is drawn from `pending_`, which fill tops up when readLine or
 * readKey finds too little there. Both readers share that buffer, so bytes read ahead survive a
 * switch between lines and keys.
 */
#include "installer/console/system_terminal.h"

#include <iostream>

#include "system/console.h"
#include "system/log.h"

SystemTerminal::SystemTerminal(bool clearing) : clearing_(clearing) {
    // A warning or an error the log shows between the pages starts a line of its own.
    setLogConsoleLayout([](const std::string& line) { return LineWrapper().fit(line); });
}

// Takes back the layout the constructor installed, so it does not outlast the terminal.
SystemTerminal::~SystemTerminal() { setLogConsoleLayout(nullptr); }

void SystemTerminal::write(const std::string& text) {
    std::cout << lines_.fit(text);
    std::cout.flush();
}

bool SystemTerminal::clearScreen() {
    if (!clearing_ || !clearConsoleScreen()) return false;
    lines_.lineStarted();
    return true;
}

TerminalRead SystemTerminal::fill() {
    // The end is remembered: once seen, standard input is not read again.
    if (ended_) return TerminalRead::end;
    switch (readStandardInput(pending_)) {
        case ConsoleRead::data: return TerminalRead::read;
        case ConsoleRead::interrupted: return TerminalRead::interrupted;
        case ConsoleRead::end: break;
    }
    ended_ = true;
    return TerminalRead::end;
}

// A line is taken when Enter was pressed: the cursor stands at the start of the next line.
TerminalRead SystemTerminal::readLine(std::string& line) {
    lines_.lineStarted();
    for (;;) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return TerminalRead::read;
        }
        const TerminalRead more = fill();
        // A line begun before the interruption stays in `pending_`, and the next call completes
        // it.
        if (more == TerminalRead::interrupted) return more;
        if (more == TerminalRead::end) {
            // With "abc" left and no line feed, "abc" is returned as a line; the next call finds
            // the buffer empty and reports the end.
            if (pending_.empty()) return TerminalRead::end;
            line.swap(pending_);
            pending_.clear();
            return TerminalRead::read;
        }
    }
}

TerminalRead SystemTerminal::readKey(char& key) {
    while (pending_.empty()) {
        const TerminalRead more = fill();
        if (more != TerminalRead::read) return more;
    }
    // One byte is taken, so a UTF-8 character of several bytes needs several calls.
    key = pending_.front();
    pending_.erase(0, 1);
    return TerminalRead::read;
}

void SystemTerminal::startKeys() {
    std::cout.flush();
    keys_ = std::make_unique<ConsoleKeyInput>();
}

void SystemTerminal::stopKeys() { keys_.reset(); }
