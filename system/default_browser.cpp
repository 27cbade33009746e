/*
 * Finds the program registered for opening http links and starts it with a URL. The constructor
 * reads the registered command and splits it into program and arguments; calling read() again
 * looks anew only while no program has been found. open() checks at each call that the program
 * file is still there, and otherwise leaves the URL to the shell's own association.
 */
#include "system/default_browser.h"

#include <vector>

#include "platform/api/windows.h"
#include "system/file_name.h"
#include "system/handle_owners.h"
#include "system/log.h"
#include "system/text.h"

namespace {

const wchar_t* const kHttpOpenCommand = L"http\\shell\\open\\command";

// The key's default value as text whatever its type, unexpanded; empty when absent.
std::wstring registeredCommand() {
    RegistryKeyHandle key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kHttpOpenCommand, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) return L"";
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::wstring command;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && size > 0) {
        std::vector<BYTE> data(size + sizeof(wchar_t), 0);
        if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            command.assign(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
            // The stored size may count the terminator, so the text is cut at the first NUL: 10
            // bytes holding "abcd" and its NUL give five characters, cut to four.
            command.resize(command.find(L'\0') == std::wstring::npos ? command.size() : command.find(L'\0'));
        }
    }
    return command;
}

}  // namespace

DefaultBrowser::DefaultBrowser() { read(); }

void DefaultBrowser::read() {
    if (!program_.empty()) return;
    splitCommand(registeredCommand(), program_, arguments_);
}

// A quoted program keeps its inner blanks: "C:\my b\x.exe" -u %1 gives C:\my b\x.exe and the
// arguments with their leading blank. Without quotes the first blank divides the two. A quote that
// is never closed leaves both empty, which counts as no browser.
void DefaultBrowser::splitCommand(const std::wstring& command, std::wstring& program, std::wstring& arguments) {
    program.clear();
    arguments.clear();
    if (command.empty()) return;
    if (command[0] == L'"') {
        size_t close = command.find(L'"', 1);
        if (close == std::wstring::npos) return;
        program = command.substr(1, close - 1);
        arguments = command.substr(close + 1);
        return;
    }
    size_t blank = command.find(L' ');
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
        ShellExecuteW(nullptr, nullptr, url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    std::wstring parameters = arguments_;
    // Only the first %1 is replaced, so -u "%1" keeps its quotes around the URL; arguments without
    // it get the URL appended.
    size_t placeholder = parameters.find(L"%1");
    if (placeholder != std::wstring::npos)
        parameters.replace(placeholder, 2, url);
    else
        parameters += L" " + url;
    ShellExecuteW(nullptr, nullptr, program_.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL);
}
