// `SystemTerminal`: the terminal of the program's standard streams, over the console of the
// system library. Output goes through std::cout, with the log's lines shown to the user, its
// lines broken to fit the screen's width.
#pragma once

#include <memory>
#include <string>

#include "installer/console/screen_lines.h"
#include "installer/console/terminal.h"

class ConsoleKeyInput;

class SystemTerminal : public Terminal {
public:
    // `clearing` false: clearScreen never clears ("--no-clear", "CLEAR_SCREEN = no").
    explicit SystemTerminal(bool clearing);
    ~SystemTerminal() override;

    void write(const std::string& text) override;
    bool clearScreen() override;
    TerminalRead readLine(std::string& line) override;
    TerminalRead readKey(char& key) override;
    void startKeys() override;
    void stopKeys() override;

private:
    // Waits for more input into `pending_`.
    TerminalRead fill();

    const bool clearing_;
    LineWrapper lines_;
    // Read but not yet taken: a pipe hands over several lines at once.
    std::string pending_;
    bool ended_ = false;
    std::unique_ptr<ConsoleKeyInput> keys_;
};
