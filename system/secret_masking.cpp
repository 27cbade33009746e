#include "system/secret_masking.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace {

constexpr std::string_view kSecretWords[] = {"pass", "pwd", "secret", "token"};
constexpr std::array<bool, 0x100> startsSecretWord() {
    std::array<bool, 0x100> starts{};
    for (const std::string_view word : kSecretWords) starts[static_cast<unsigned char>(word.front())] = true;
    return starts;
}
constexpr std::array<bool, 0x100> kStartsSecretWord = startsSecretWord();
const char* const kBlanks = " \t\n\v\f\r";
const char* const kLeadingMarks = " \t\n\v\f\r\"'";
const char* const kPathSeparators = "/\\?#";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isSchemeCharacter(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The end of the scheme (or drive letter) and its ":" at `from` when separators follow it, else
// `from`.
std::size_t schemeEnd(const std::string& text, std::size_t from) {
    if (from >= text.size() || !isLetter(text[from])) return from;
    std::size_t colon = from + 1;
    while (colon < text.size() && isSchemeCharacter(text[colon])) ++colon;
    return colon + 1 < text.size() && text[colon] == ':' && isSeparator(text[colon + 1]) ? colon + 1 : from;
}

// The first position after the separators at `at`.
std::size_t afterSeparators(const std::string& text, std::size_t at) {
    while (at < text.size() && isSeparator(text[at])) ++at;
    return at;
}

// The password of user information that starts at `start` and ends at the last "@" before `end`:
// {position of its ":", position of that "@"}; {npos, npos} when there is none.
std::pair<std::size_t, std::size_t> passwordSpan(const std::string& text, std::size_t start, std::size_t end) {
    const std::pair<std::size_t, std::size_t> none{std::string::npos, std::string::npos};
    const std::size_t at = end > start ? text.rfind('@', end - 1) : std::string::npos;
    if (at == std::string::npos || at < start) return none;
    const std::size_t colon = text.find(':', start);
    // A separator before the ":" makes it part of a path ("host/a:b@c"), not a user's password.
    if (colon > at || text.find_first_of(kPathSeparators, start) < colon) return none;
    return {colon, at};
}

}  // namespace

bool isSecretName(const std::string& text) {
    // Compared with the text's ASCII upper case lowered, as the C locale lowers it, in place:
    // detection asks this of every property it reads.
    const auto lowered = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const auto wordAt = [&](std::string_view word, std::size_t at) {
        if (at + word.size() > text.size()) return false;
        for (std::size_t i = 1; i < word.size(); ++i)
            if (lowered(text[at + i]) != word[i]) return false;
        return true;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char first = lowered(text[at]);
        if (!kStartsSecretWord[static_cast<unsigned char>(first)]) continue;
        for (const std::string_view word : kSecretWords)
            if (word.front() == first && wordAt(word, at)) return true;
    }
    return false;
}

bool isSecretName(const std::wstring& text) {
    // The secret words are ASCII: any other character matches none of them.
    std::string ascii;
    for (wchar_t c : text) ascii += c > 0 && c < 0x80 ? static_cast<char>(c) : '?';
    return isSecretName(ascii);
}

std::string maskLocationPassword(const std::string& location) {
    const std::string text = maskUrlPasswords(location);
    // A value as a line holds it: blanks and an opening quote before the location itself.
    const std::size_t from = std::min(text.find_first_not_of(kLeadingMarks), text.size());
    const std::size_t scheme = schemeEnd(text, from);
    auto [colon, at] = passwordSpan(text, afterSeparators(text, scheme), text.size());
    // What looked like a scheme may be the user of a password that starts with a separator
    // ("user:/pw@host"); not so before "//", nor for a drive letter.
    const bool mayBeUser = scheme > from + 2 && text.compare(scheme, 2, "//") != 0;
    if (colon == std::string::npos && mayBeUser) std::tie(colon, at) = passwordSpan(text, from, text.size());
    if (colon == std::string::npos) return text;
    return text.substr(0, colon + 1) + kMaskedValue + text.substr(at);
}

std::string maskUrlPasswords(const std::string& text) {
    std::string shown;
    std::size_t copied = 0;  // text before `copied` is in `shown`
    std::size_t search = 0;
    for (std::size_t scheme; (scheme = text.find("://", search)) != std::string::npos;) {
        const std::size_t start = scheme + 3;
        const std::size_t end = std::min(text.find_first_of(kBlanks, start), text.size());
        const auto [colon, at] = passwordSpan(text, start, end);
        // Without a password here, a URL inside this one ("?next=ftp://...") is still looked at.
        search = colon == std::string::npos ? start : at;
        if (colon == std::string::npos) continue;
        shown.append(text, copied, colon + 1 - copied);
        shown += kMaskedValue;
        copied = at;
    }
    shown.append(text, copied, std::string::npos);
    return shown;
}
