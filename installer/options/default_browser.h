// The web browser the machine opens web addresses with, as registered for the "http" scheme
// (HKCR "http\shell\open\command"). Its presence makes the web interface the default work mode.
#pragma once

#include <string>

class DefaultBrowser {
public:
    // Reads the registration; a missing or empty one leaves program and arguments empty.
    // Never raises.
    DefaultBrowser();

    // Reads the registration unless the program is already known. Never raises.
    void read();

    // The program text is not empty and names an existing file.
    bool isAvailable() const;

    // Starts the browser on `url`: the first "%1" of the arguments becomes the URL (or a blank
    // and the URL are appended); without an available browser the shell opens the URL itself.
    // The outcome is not examined; never raises.
    void open(const std::wstring& url) const;

    // The browser executable, without quotes.
    const std::wstring& program() const { return program_; }
    // The rest of the registered command (leading blank kept), may hold "%1".
    const std::wstring& arguments() const { return arguments_; }

    // Splits a registered command into program and arguments: a quoted program ends at the next
    // quote (both empty when there is none), an unquoted one at the first blank.
    static void splitCommand(const std::wstring& command, std::wstring& program, std::wstring& arguments);

private:
    std::wstring program_;
    std::wstring arguments_;
};
