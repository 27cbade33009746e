// Text conversions between the program's UTF-8 and the wide text of Windows calls, and the
// small string utilities shared across the installer.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/api/win_base.h"

// --- Conversions -------------------------------------------------------------------------------

// Wide text to narrow text in `codePage`; empty in gives empty out without calling Windows.
// Raises vexception when the text cannot be converted, the out-of-memory vexception on exhaustion.
std::string cstr(const std::wstring& text, UINT codePage = CP_UTF8);

// Narrow text in `codePage` to wide text; empty in gives empty out without calling Windows.
// Raises vexception when the text is not valid in `codePage`.
std::wstring wstr(const std::string& text, UINT codePage = CP_UTF8);

// Wide to narrow for the texts of the runtime-error family; raises through throwWin32Error.
std::string runtimeErrorNarrow(const std::wstring& text, UINT codePage = CP_UTF8);

// Narrow text of uncertain origin (a foreign exception's text) made wide for a report: read as
// UTF-8, else in the ANSI code page, else byte by byte. Never throws for the text itself.
std::wstring wideFromForeignText(const std::string& text);

// A narrow file name as the C runtime's file calls read it (ANSI code page) made wide.
std::wstring ansiPathToWide(const std::string& path);

// --- Wide-text operations ----------------------------------------------------------------------

// `first` followed by `second`.
std::wstring concatWide(const std::wstring& first, const std::wstring& second);

// `text` without every trailing character found in `characters` (may become empty).
std::wstring trimTrailingWide(const std::wstring& text, const std::wstring& characters);

// The pieces of `text` between any characters of `delimiters`; empty pieces are dropped.
std::vector<std::wstring> splitWide(const std::wstring& text, const std::wstring& delimiters);

// --- String functions --------------------------------------------------------------------------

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

// "true", "1", "yes", "on" give true (exact case); any other word gives false, and a word that
// is none of "false", "0", "no", "off", "" is logged at level 2 as converted to false.
bool toBool(const std::string& text);
// toBool of a C string; null gives false.
bool cstrToBool(const char* text);

// The decimal value of `text` (digits, "+" and "-" only, read as atol reads them).
// Raises error(0,0,0,0) "err_non_digit" for any other character or a value out of range.
long toInt(const std::string& text);

// A double-quoted C literal: backslash and quote escaped, non-printable bytes as "\xhh".
std::string quoteCString(const std::string& text);

// A double-quoted string for a page script, with the HTML-significant characters as entities.
std::string toJsString(const std::string& text);

// `text` safe for a web page: & < > " ' as entities, each newline as "<br />" and a newline,
// carriage returns dropped.
std::string textToHtml(const std::string& text);

// The value of environment variable `name` (UTF-8); "" when it is not set or empty.
// Raises through throwWin32Error when the environment cannot be read.
std::string getEnv(const std::string& name);

// Sets environment variable `name` for this process and the children it starts.
// Raises through throwWin32Error on failure.
void setEnv(const std::string& name, const std::string& value);

// Suspends the calling thread.
void sleepMilliseconds(unsigned long milliseconds);
void sleepSeconds(unsigned long seconds);

// The host name used in the addresses the program shows: always "localhost".
std::string getHostName();

// `argument` (UTF-8) quoted for a Windows command line as quoteCommandArgument does, so it reads
// back as one argument.
std::string quoteArgument(const std::string& argument);

// printf-style formatting into a new text.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatTextV(const char* format, va_list arguments);

// The values of a comma-separated list; values may be double-quoted (\" stands for a quote).
// Raises error(0,0,0,0) "err_csv_no_quote" when two values are not separated by a comma.
std::vector<std::string> splitCommaList(const std::string& text);

// The values of a white-space-separated list; values may be in apostrophes or double quotes
// (inside double quotes a backslash makes the next character literal).
// Raises error(0,1,1,2) "err_spsepval" when a quoted value runs directly into more text.
std::vector<std::string> splitSpaceList(const std::string& text);
