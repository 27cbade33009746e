#include "system/command_line_masking.h"

#include <algorithm>
#include <cctype>

#include "platform/api/windows.h"
#include "system/secret_masking.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

// Characters the command interpreter or the argument parser would read specially.
const wchar_t* const kCharactersToQuote = L" \t\n\v\f\r\"&<>[]{}^=;!'+,`~|";
const wchar_t* const kWhiteSpace = L" \t\n\v\f\r";

// Frees the array CommandLineToArgvW allocates.
class ArgumentArray {
public:
    explicit ArgumentArray(LPWSTR* arguments) : arguments_(arguments) {}
    ~ArgumentArray() {
        if (arguments_) LocalFree(arguments_);
    }
    ArgumentArray(const ArgumentArray&) = delete;
    ArgumentArray& operator=(const ArgumentArray&) = delete;

private:
    LPWSTR* arguments_;
};

std::vector<std::wstring> splitAt(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::wstring maskedArgument(const std::wstring& argument) {
    std::vector<std::wstring> parts = splitAt(argument, L'=');
    if (!isSecretName(parts[0])) return quoteCommandArgument(argument);
    std::wstring masked = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) masked += L"=*";
    return quoteCommandArgument(masked);
}

// Characters a property or variable name is made of, as "DB-ADMIN_PWD.1".
bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'; }

// `text` with the value of every NAME='value' whose NAME is a secret name replaced by "*", up to
// the next "'" after the value's first character; without one the rest is dropped. Catches such
// an assignment inside an argument that begins with another name ("--opt=1 X_PWD='s'").
std::string maskQuotedSecretValues(const std::string& text) {
    std::string masked;
    size_t from = 0;
    for (size_t opening; (opening = text.find("='", from)) != std::string::npos;) {
        size_t nameStart = opening;
        while (nameStart > from && isNameCharacter(text[nameStart - 1])) --nameStart;
        const size_t valueStart = opening + 2;
        if (!isSecretName(text.substr(nameStart, opening - nameStart))) {
            masked += text.substr(from, valueStart - from);
            from = valueStart;
            continue;
        }
        masked += text.substr(from, valueStart - from) + kMaskedValue;
        from = text.find('\'', valueStart + 1);
        if (from == std::string::npos) return masked;
    }
    return masked + text.substr(from);
}

std::wstring trimmedWide(const std::wstring& text) {
    size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace

std::wstring quoteCommandArgument(const std::wstring& argument) {
    // An empty argument is quoted too: left bare it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(kCharactersToQuote) == std::wstring::npos) return argument;
    // Built from the end, so a run of backslashes is known to precede a quote (or the closing
    // quote) before it is written.
    std::wstring reversed;
    bool beforeQuote = true;  // the closing quote follows the last character
    for (auto c = argument.rbegin(); c != argument.rend(); ++c) {
        reversed += *c;
        if (*c == L'"') {
            reversed += L'\\';
            beforeQuote = true;
        } else if (*c == L'\\') {
            if (beforeQuote) reversed += L'\\';
        } else {
            beforeQuote = false;
        }
    }
    return L"\"" + std::wstring(reversed.rbegin(), reversed.rend()) + L"\"";
}

std::string quoteArgument(const std::string& argument) { return cstr(quoteCommandArgument(wstr(argument))); }

std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    if (arguments == nullptr) throwWin32Error(L"Unable to split the command line", GetLastError());
    ArgumentArray owner(arguments);
    return std::vector<std::wstring>(arguments, arguments + count);
}

std::wstring maskPasswordsInCommandLine(const std::wstring& commandLine) {
    std::wstring masked;
    for (const auto& argument : splitCommandLine(commandLine)) masked += maskedArgument(argument) + L" ";
    return trimmedWide(masked);
}

std::string maskKeyValues(const std::string& text, const std::string& key, const std::string& terminator) {
    if (key.empty()) return text;
    const std::string lowerText = lowered(text);
    const std::string lowerKey = lowered(key);
    std::string masked;
    size_t from = 0;
    for (;;) {
        size_t found = lowerText.find(lowerKey, from);
        if (found == std::string::npos) return masked + text.substr(from);
        size_t valueStart = found + key.size();
        masked += text.substr(from, valueStart - from) + "*";
        size_t end = text.find(terminator, valueStart + 1);
        if (end == std::string::npos) return masked;
        from = end;
    }
}

std::string maskCommandLine(const std::string& commandLine) {
    if (!isSecretName(commandLine)) return commandLine;
    try {
        return maskQuotedSecretValues(cstr(maskPasswordsInCommandLine(wstr(commandLine))));
    } catch (...) {  // better no command than one with its password
        return "(command not shown)";
    }
}
