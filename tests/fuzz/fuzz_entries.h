// The inputs the fuzz targets feed to the options: a command line and rc-file text. The same
// functions replay the committed corpora in the normal test build. Both need a machine root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "system/error.h"

namespace fuzz {

// The words of a command line: the input split at NUL bytes, after a program path.
inline std::vector<std::string> commandLineWords(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"vondrelis_installer.exe"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Parses the input as a command line. Aborts when a proxy password the parse accepted is left
// in clear by the masking shown in the start banner.
inline void runCommandLineInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words = commandLineWords(data, size);
    setOptionParserDiagnostics(nullptr);
    Options options;
    bool parsedWell = true;
    try {
        options.parseCommandLine(words);
    } catch (const error&) {
        parsedWell = false;
    }
    std::vector<std::string> shown = maskPasswordArguments(words);
    if (shown.size() != words.size()) std::abort();
    const std::string& password = options.proxy.password;
    if (parsedWell && !password.empty() && password != "*" && shown == words) std::abort();
}

// Applies the input as the text of an rc file.
inline void runRcFileInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    Options options;
    try {
        options.applyRcSettings(text);
    } catch (const error&) {}
}

}  // namespace fuzz
