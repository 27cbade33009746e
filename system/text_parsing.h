// Values read out of text the administrator wrote (options, rc-file lines, settings): yes/no
// words, decimal numbers and value lists. What they cannot read raises `error` with its message
// key; a word read as false is logged.
#pragma once

#include <string>
#include <vector>

// "true", "1", "yes", "on" give true (exact case); any other word gives false, and a word that
// is none of "false", "0", "no", "off", "" is logged at level 2 as converted to false.
bool toBool(const std::string& text);
// toBool of a C string; null gives false.
bool cstrToBool(const char* text);

// The decimal value of `text` (digits, "+" and "-" only, read as atol reads them).
// Raises error(0,0,0,0) "err_non_digit" for any other character or a value out of range.
long toInt(const std::string& text);

// The values of a comma-separated list; values may be double-quoted (\" stands for a quote).
// Raises error(0,0,0,0) "err_csv_no_quote" when two values are not separated by a comma.
std::vector<std::string> splitCommaList(const std::string& text);

// The values of a white-space-separated list; values may be in apostrophes or double quotes
// (inside double quotes a backslash makes the next character literal).
// Raises error(0,1,1,2) "err_spsepval" when a quoted value runs directly into more text.
std::vector<std::string> splitSpaceList(const std::string& text);
