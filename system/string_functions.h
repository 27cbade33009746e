// Small operations on narrow and wide strings shared across the program. Pure: they neither
// convert, log nor raise.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

// --- Wide text ---------------------------------------------------------------------------------

// `first` followed by `second`.
std::wstring concatWide(const std::wstring& first, const std::wstring& second);

// `text` without every trailing character found in `characters` (may become empty).
std::wstring trimTrailingWide(const std::wstring& text, const std::wstring& characters);

// The pieces of `text` between any characters of `delimiters`; empty pieces are dropped.
std::vector<std::wstring> splitWide(const std::wstring& text, const std::wstring& delimiters);

// --- Narrow text -------------------------------------------------------------------------------

// `text` with `c` appended unless it already ends with `c`; "" gives the one character.
std::string ensureTrailingChar(const std::string& text, char c);

// Copy with every byte lowered (C locale).
std::string toLower(const std::string& text);
// Lowers every byte of `text` in place.
void toLowerInPlace(std::string& text);

// Copy without leading and trailing blanks, form feeds, newlines, carriage returns and tabs.
std::string trim(const std::string& text);
// Removes leading and trailing white space of a C string in place; null is left alone.
void trimInPlace(char* text);

// True when `text` ends with `suffix` (false when the suffix is longer).
bool endsWith(const std::string& text, const std::string& suffix);

// `text` up to, not including, the first "."; the whole text when it has none.
std::string prefixBeforeDot(const std::string& text);

// printf-style formatting into a new text; "Error on try call vaformat" when the format fails.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, va_list arguments);
