// Reads the message text format (messages/texts/<code>/*.txt, and the tests' language files
// in the same syntax) on its own, apart from the generator that compiles the texts into the
// program, so that the tests can hold the program's tables against the files.
//
//   # comment
//   key "text"
//   other_key "a piece, "
//       "and the next piece\n"
//
// Escapes: \n, \" and \\. Keys of the tests' language files may also hold '.'.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/files.h"

namespace messagefile {

struct Entry {
    std::string key;
    std::string text;
    int line = 0;  // where the entry starts, from 1
};

namespace detail {

[[noreturn]] inline void fail(const std::string& name, int line, const std::string& reason) {
    throw std::runtime_error(name + ":" + std::to_string(line) + ": " + reason);
}

// The text of the quoted piece that is all of `quoted`.
inline std::string piece(std::string_view quoted, const std::string& name, int line) {
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') fail(name, line, "expected a quoted piece");
    std::string text;
    for (std::size_t at = 1; at + 1 < quoted.size(); ++at) {
        char c = quoted[at];
        if (c == '"') fail(name, line, "text after the closing quote");
        if (c == '\\') {
            if (at + 2 >= quoted.size()) fail(name, line, "no closing quote");
            const char escape = quoted[++at];
            if (escape != 'n' && escape != '"' && escape != '\\')
                fail(name, line, std::string("unknown escape \\") + escape);
            c = escape == 'n' ? '\n' : escape;
        }
        text += c;
    }
    return text;
}

inline bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

}  // namespace detail

// The entries of `content` in order; `name` names it in faults. Raises std::runtime_error
// "name:line: reason" on malformed input.
inline std::vector<Entry> parse(std::string_view content, const std::string& name) {
    std::vector<Entry> entries;
    bool entryOpen = false;
    int line = 0;
    for (std::size_t start = 0; start <= content.size(); ++line) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) end = content.size();
        const std::string_view text = content.substr(start, end - start);
        start = end + 1;
        if (text.find('\r') != std::string_view::npos) detail::fail(name, line + 1, "carriage return");
        if (text.find_first_not_of(" \t") == std::string_view::npos || text.front() == '#') {
            entryOpen = false;
            continue;
        }
        if (text.front() == ' ' || text.front() == '\t') {
            if (!entryOpen) detail::fail(name, line + 1, "continuation without an entry above it");
            entries.back().text += detail::piece(text.substr(text.find_first_not_of(" \t")), name, line + 1);
            continue;
        }
        std::size_t keyEnd = 0;
        while (keyEnd < text.size() && detail::isKeyCharacter(text[keyEnd])) ++keyEnd;
        if (keyEnd == 0 || text.substr(keyEnd, 2) != " \"") detail::fail(name, line + 1, "expected: key \"text\"");
        entries.push_back(
            {std::string(text.substr(0, keyEnd)), detail::piece(text.substr(keyEnd + 1), name, line + 1), line + 1});
        entryOpen = true;
    }
    return entries;
}

// The entries of the file at `path`; raises std::runtime_error when it cannot be read or is
// malformed.
inline std::vector<Entry> read(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path.string() + ": no such file");
    return parse(testsupport::readFile(path), path.string());
}

}  // namespace messagefile
