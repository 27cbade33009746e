#include "installer/options/secret_handover.h"

#include <optional>

#include "installer/options/command_line_options.h"
#include "system/environment.h"
#include "system/hex_text.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/program_path.h"

namespace {

// One handed-over word: its index among the arguments and its text.
struct HandedOverWord {
    std::size_t index;
    std::string text;
};

// "INDEX:HEX" per word, joined by ";": no character of a word can break the form.
std::string encoded(const std::vector<HandedOverWord>& words) {
    std::string value;
    for (const HandedOverWord& word : words) {
        if (!value.empty()) value += ';';
        value += std::to_string(word.index) + ":" + hexText(word.text.data(), word.text.size());
    }
    return value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<HandedOverWord> decodedWord(const std::string& piece) {
    const std::size_t colon = piece.find(':');
    if (colon == 0 || colon == std::string::npos || colon > 9) return std::nullopt;
    HandedOverWord word{0, {}};
    for (std::size_t i = 0; i < colon; ++i) {
        if (piece[i] < '0' || piece[i] > '9') return std::nullopt;
        word.index = word.index * 10 + static_cast<std::size_t>(piece[i] - '0');
    }
    const std::string hex = piece.substr(colon + 1);
    if (hex.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        word.text += static_cast<char>(high * 16 + low);
    }
    return word;
}

std::optional<std::vector<HandedOverWord>> decoded(const std::string& value) {
    std::vector<HandedOverWord> words;
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find(';', start);
        if (end == std::string::npos) end = value.size();
        std::optional<HandedOverWord> word = decodedWord(value.substr(start, end - start));
        if (!word) return std::nullopt;
        words.push_back(*word);
        start = end + 1;
    }
    return words;
}

// The hand-over variable, set while this object lives: only the programs started meanwhile
// inherit it.
class HandoverVariable {
public:
    explicit HandoverVariable(const std::string& value) : set_(!value.empty()) {
        if (set_) setEnv(kHandedOverArgumentsVariable, value);
    }
    ~HandoverVariable() {
        if (!set_) return;
        try {
            unsetEnv(kHandedOverArgumentsVariable);
        } catch (...) {
            // The program started already; this process only keeps a copy of what it knew anyway.
            LogLine(2) << "The handed-over arguments stay in this process's environment";
        }
    }
    HandoverVariable(const HandoverVariable&) = delete;
    HandoverVariable& operator=(const HandoverVariable&) = delete;

private:
    bool set_;
};

}  // namespace

SecretHandover handOverSecrets(const std::vector<std::string>& arguments) {
    SecretHandover handover;
    handover.arguments = maskPasswordArguments(arguments);
    std::vector<HandedOverWord> words;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (handover.arguments[i] != arguments[i]) words.push_back({i, arguments[i]});
    handover.variableValue = encoded(words);
    return handover;
}

WatchedProgram launchOwnProgram(const std::vector<std::string>& addedArguments) {
    std::vector<std::string> arguments = savedCommandLine();
    // The program by its full path: the emulated machine's current directory is not the one a
    // relative program path was given against.
    if (arguments.empty()) arguments.emplace_back();
    arguments.front() = getProgramPath();
    SecretHandover handover = handOverSecrets(arguments);
    handover.arguments.insert(handover.arguments.end(), addedArguments.begin(), addedArguments.end());
    HandoverVariable variable(handover.variableValue);
    // Started without a command interpreter, no argument can change what runs.
    return launchWatchedProgram(handover.arguments);
}

std::vector<std::string> takeHandedOverArguments(const std::vector<std::string>& arguments) {
    const std::string value = getEnv(kHandedOverArgumentsVariable);
    unsetEnv(kHandedOverArgumentsVariable);
    if (value.empty()) return arguments;
    std::optional<std::vector<HandedOverWord>> words = decoded(value);
    std::vector<std::string> restored = arguments;
    bool fits = words.has_value();
    for (const HandedOverWord& word : words.value_or(std::vector<HandedOverWord>{})) {
        fits = fits && word.index < restored.size();
        if (fits) restored[word.index] = word.text;
    }
    // Each handed-over word must be what this run was shown in its place.
    const std::vector<std::string> shown = fits ? maskPasswordArguments(restored) : std::vector<std::string>{};
    for (const HandedOverWord& word : words.value_or(std::vector<HandedOverWord>{}))
        fits = fits && shown[word.index] == arguments[word.index];
    if (fits) return restored;
    LogLine(2) << "The handed-over arguments do not fit this command line; they are ignored";
    return arguments;
}
