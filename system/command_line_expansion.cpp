#include "system/command_line_expansion.h"

#include <algorithm>
#include <vector>

#include "system/command_line_masking.h"
#include "system/error.h"
#include "system/secret_masking.h"
#include "system/string_functions.h"
#include "system/text.h"

namespace {

bool isBlank(char c, CommandSyntax syntax) {
    if (c == ' ' || c == '\t') return true;
    return syntax == CommandSyntax::installerProperties && (c == '\r' || c == '\n' || c == '\v' || c == '\f');
}

// The end of the word that starts at `at`, by the Windows rules: an odd run of backslashes makes
// the quote after it literal, a doubled quote inside quotes is a literal quote.
size_t windowsWordEnd(const std::string& text, size_t at) {
    bool quoted = false;
    while (at < text.size() && (quoted || !isBlank(text[at], CommandSyntax::programArguments))) {
        if (text[at] == '\\') {
            size_t count = 0;
            while (at < text.size() && text[at] == '\\') ++count, ++at;
            if (at < text.size() && text[at] == '"' && count % 2 == 1) ++at;
        } else if (text[at] == '"') {
            if (quoted && at + 1 < text.size() && text[at + 1] == '"')
                at += 2;
            else
                quoted = !quoted, ++at;
        } else {
            ++at;
        }
    }
    return at;
}

// The end of the word that starts at `at`, by the Windows Installer's rules: quotes toggle
// (a doubled quote toggles twice and so stays inside).
size_t installerWordEnd(const std::string& text, size_t at) {
    bool quoted = false;
    for (; at < text.size() && (quoted || !isBlank(text[at], CommandSyntax::installerProperties)); ++at)
        if (text[at] == '"') quoted = !quoted;
    return at;
}

// How references are expanded, and which of them the shown form hides besides the secret names.
struct Expansion {
    const ReferenceExpansion& expand;
    const SecretReference& isSecret;

    bool hides(const std::string& reference) const {
        return isSecretName(reference) || (isSecret && isSecret(reference));
    }
};

// The references of `text` replaced by their values, plain; `shown` gets "*" for the values of
// secret references. `check` sees every value with its reference.
struct Replaced {
    std::string text;
    std::string shown;
    bool changed = false;
};

template <class Check>
Replaced replaceReferences(const std::string& text, const Expansion& expansion, Check check) {
    Replaced result;
    size_t position = 0;
    for (;;) {
        const size_t open = text.find('[', position);
        const size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
        if (close == std::string::npos) break;
        const std::string reference = text.substr(open, close - open + 1);
        const std::string before = text.substr(position, open - position);
        result.text += before;
        result.shown += before;
        const std::string value = expansion.expand(reference);
        if (value == reference) {
            result.text += reference;
            result.shown += reference;
        } else {
            check(reference, value);
            result.text += value;
            result.shown += expansion.hides(reference) ? kMaskedValue : value;
            result.changed = true;
        }
        position = close + 1;
    }
    result.text += text.substr(position);
    result.shown += text.substr(position);
    return result;
}

// A word read as the program's start-up code reads one argument.
std::string windowsArgument(const std::string& word) {
    const std::vector<std::wstring> split = splitCommandLine(L"x " + wstr(word));
    return split.size() == 2 ? cstr(split[1]) : word;
}

void refuseInterpreterBreakers(const std::string& reference, const std::string& value) {
    if (value.find_first_of("\"%\r\n") == std::string::npos) return;
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
        << "The value of " << reference
        << " cannot be passed to the command interpreter: it holds a double quote, a percent sign or a line break.";
}

ExpandedCommandLine expandWindowsWord(const std::string& word, const Expansion& expansion, bool interpreter) {
    const Replaced replaced =
        replaceReferences(windowsArgument(word), expansion, [&](const auto& reference, const auto& value) {
            if (interpreter) refuseInterpreterBreakers(reference, value);
        });
    if (!replaced.changed) return {word, word};
    return {quoteArgument(replaced.text), quoteArgument(replaced.shown)};
}

// A value as the Windows Installer reads it back: in quotes when asked or needed, a quote
// doubled.
std::string installerValue(const std::string& value, bool quoted) {
    if (!quoted && !value.empty() && value.find_first_of(" \t\r\n\v\f\"") == std::string::npos) return value;
    std::string text = "\"";
    for (char c : value) text += c == '"' ? std::string("\"\"") : std::string(1, c);
    return text + "\"";
}

ExpandedCommandLine expandInstallerWord(const std::string& word, const Expansion& expansion) {
    const size_t equals = word.find('=');
    const bool named = equals != std::string::npos && word.find('"') > equals;
    const std::string name = named ? word.substr(0, equals + 1) : std::string();
    const std::string raw = word.substr(name.size());
    bool quoted = !raw.empty() && raw[0] == '"';
    std::string value = raw;
    if (quoted) {
        value.clear();
        size_t at = 1;
        for (; at < raw.size(); ++at) {
            if (raw[at] != '"')
                value += raw[at];
            else if (at + 1 < raw.size() && raw[at + 1] == '"')
                value += '"', ++at;
            else
                break;
        }
        value += raw.substr(std::min(at + 1, raw.size()));  // text after the closing quote, as written
    }
    const Replaced replaced = replaceReferences(value, expansion, [](const auto&, const auto&) {});
    if (!replaced.changed) return {word, word};
    return {name + installerValue(replaced.text, quoted), name + installerValue(replaced.shown, quoted)};
}

}  // namespace

ExpandedCommandLine expandCommandLine(const std::string& commandTemplate, const ReferenceExpansion& expand,
                                      CommandSyntax syntax, const SecretReference& isSecret) {
    const Expansion expansion{expand, isSecret};
    ExpandedCommandLine result;
    size_t at = 0;
    while (at < commandTemplate.size()) {
        if (isBlank(commandTemplate[at], syntax)) {
            result.line += commandTemplate[at];
            result.shown += commandTemplate[at++];
            continue;
        }
        const size_t end = syntax == CommandSyntax::installerProperties ? installerWordEnd(commandTemplate, at)
                                                                        : windowsWordEnd(commandTemplate, at);
        const std::string word = commandTemplate.substr(at, end - at);
        const ExpandedCommandLine expanded =
            word.find('[') == std::string::npos ? ExpandedCommandLine{word, word}
            : syntax == CommandSyntax::installerProperties
                ? expandInstallerWord(word, expansion)
                : expandWindowsWord(word, expansion, syntax == CommandSyntax::interpreter);
        result.line += expanded.line;
        result.shown += expanded.shown;
        at = end;
    }
    return result;
}
