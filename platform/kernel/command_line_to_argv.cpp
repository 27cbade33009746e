// The shell's splitting of a command line into arguments, by the rules every Windows program's
// start-up code applies.
#include <cstring>
#include <string>
#include <vector>

#include "platform/api/win_system.h"
#include "platform/machine/host_errors.h"

namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The program name: up to the closing quote when it starts with one (no escapes), else up to
// the first blank.
size_t readProgramName(const std::wstring& line, std::wstring& name) {
    size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        size_t close = line.find(L'"', 1);
        if (close == std::wstring::npos) close = line.size();
        name = line.substr(1, close - 1);
        at = close < line.size() ? close + 1 : close;
    } else {
        while (at < line.size() && !isBlank(line[at])) ++at;
        name = line.substr(0, at);
    }
    return at;
}

// One argument from `at`: 2n backslashes before a quote give n and the quote toggles quoting,
// 2n+1 give n and a literal quote, other backslashes are literal; inside quotes a doubled quote
// is a literal quote.
std::wstring readArgument(const std::wstring& line, size_t& at) {
    std::wstring argument;
    bool quoted = false;
    while (at < line.size() && (quoted || !isBlank(line[at]))) {
        wchar_t c = line[at];
        if (c == L'\\') {
            size_t count = 0;
            while (at < line.size() && line[at] == L'\\') ++count, ++at;
            if (at < line.size() && line[at] == L'"') {
                argument.append(count / 2, L'\\');
                if (count % 2 == 1) {
                    argument += L'"';
                    ++at;
                }
            } else {
                argument.append(count, L'\\');
            }
        } else if (c == L'"') {
            if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                argument += L'"';
                at += 2;
            } else {
                quoted = !quoted;
                ++at;
            }
        } else {
            argument += c;
            ++at;
        }
    }
    return argument;
}

std::vector<std::wstring> splitLine(const std::wstring& line) {
    std::vector<std::wstring> arguments(1);
    size_t at = readProgramName(line, arguments[0]);
    for (;;) {
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at >= line.size()) break;
        arguments.push_back(readArgument(line, at));
    }
    return arguments;
}

// One LocalAlloc'd block: the pointer array (null-terminated) followed by the texts.
LPWSTR* packArguments(const std::vector<std::wstring>& arguments) {
    size_t characters = 0;
    for (const auto& argument : arguments) characters += argument.size() + 1;
    size_t pointerBytes = (arguments.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, pointerBytes + characters * sizeof(WCHAR)));
    if (block == nullptr) return nullptr;
    auto** pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<LPWSTR>(block + pointerBytes);
    for (size_t i = 0; i < arguments.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(WCHAR));
        text += arguments[i].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    return pointers;
}

}  // namespace

LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* count) {
    if (count == nullptr) return platform::fail<LPWSTR*>(nullptr, ERROR_INVALID_PARAMETER);
    std::vector<std::wstring> arguments;
    if (commandLine == nullptr || *commandLine == L'\0') {
        WCHAR program[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        arguments.emplace_back(program);
    } else {
        arguments = splitLine(commandLine);
    }
    LPWSTR* result = packArguments(arguments);
    if (result == nullptr) return platform::fail<LPWSTR*>(nullptr, ERROR_NOT_ENOUGH_MEMORY);
    *count = static_cast<int>(arguments.size());
    return result;
}
