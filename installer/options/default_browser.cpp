/*
 * Finds the program registered for http links, splits its stored command into program and
 * arguments, and starts it on a URL. The registry is read at construction, while the program file
 * is looked for again at each availability test. A program that has since disappeared therefore
 * makes `open` hand the URL to the shell.
 */
#include "installer/options/default_browser.h"

#include "system/file_name.h"
#include "system/log.h"
#include "system/registry.h"
#include "system/shell_open.h"
#include "system/text.h"

namespace {

const wchar_t* const kHttpOpenCommand = L"http\\shell\\open\\command";

// The key's default value as stored whatever its type, unexpanded; empty when absent.
std::wstring registeredCommand() {
    std::wstring command;
    if (registry::getStoredText(HKEY_CLASSES_ROOT, kHttpOpenCommand, L"", command) != ERROR_SUCCESS) return L"";
    return command;
}

}  // namespace

DefaultBrowser::DefaultBrowser() { read(); }

void DefaultBrowser::read() {
    // A program already found is kept, so a repeated call reads the registry again only while none
    // is known.
    if (!program_.empty()) return;
    splitCommand(registeredCommand(), program_, arguments_);
}

void DefaultBrowser::splitCommand(const std::wstring& command, std::wstring& program, std::wstring& arguments) {
    program.clear();
    arguments.clear();
    if (command.empty()) return;
    if (command[0] == L'"') {
        size_t close = command.find(L'"', 1);
        if (close == std::wstring::npos) return;
        program = command.substr(1, close - 1);
        // For `"C:\b.exe" -u %1` the program is `C:\b.exe` and the arguments are ` -u %1`.
        arguments = command.substr(close + 1);
        return;
    }
    size_t blank = command.find(L' ');
    // Without a blank, `blank` is npos and `substr` takes the whole command as the program.
    program = command.substr(0, blank);
    if (blank != std::wstring::npos) arguments = command.substr(blank + 1);
}

bool DefaultBrowser::isAvailable() const {
    if (program_.empty()) return false;
    try {
        return fileExist(program_);
    } catch (...) {
        // A program that cannot even be looked at is no browser to rely on.
        LogLine(2) << "The registered web browser cannot be checked: " << cstr(program_);
        return false;
    }
}

void DefaultBrowser::open(const std::wstring& url) const {
    if (!isAvailable()) {
        shellOpen(url);
        return;
    }
    std::wstring parameters = arguments_;
    size_t placeholder = parameters.find(L"%1");
    if (placeholder != std::wstring::npos)
        parameters.replace(placeholder, 2, url);
    else
        parameters += L" " + url;
    shellOpen(program_, parameters);
}
