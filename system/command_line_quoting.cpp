/*
 * Quotes an argument in one forward pass, counting each run of backslashes before writing it,
 * because the character after the run decides how many are needed.
 */
#include "system/command_line_quoting.h"

std::wstring quoteCommandLineArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (std::size_t at = 0;; ++at) {
        std::size_t backslashes = 0;
        while (at < argument.size() && argument[at] == L'\\') {
            ++backslashes;
            ++at;
        }
        if (at == argument.size()) {
            // Doubled, so that the closing quote is not read as an escaped one.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[at] == L'"') {
            // Each pair reads back as one backslash and the odd one escapes the quote: a\"b
            // becomes "a\\\"b".
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted += argument[at];
    }
    return quoted + L"\"";
}
