// The rc file ".zolvanerc" beside the Windows directory: its line syntax (also the syntax of
// "--set-option") and the reading of yes/no values. It knows nothing of the options record:
// Options::readRcFile (options_rc_file.cpp) applies what it reads.
#pragma once

#include <iosfwd>
#include <string>

// The rc file's name and the registry key of the component options.
inline constexpr const char* kRcFileName = ".zolvanerc";
inline constexpr const wchar_t* kComponentOptionsKey = L"SOFTWARE\\Vondrelis\\Zolvane\\Packages\\Options";

// The path (UTF-8) of ".zolvanerc" in the parent of the Windows directory when that file
// exists, else "". Raises the Windows-layer exceptions of the path functions.
std::string getRcFilePath();

// Reads lines of `stream` until one holds a setting and returns true with its name and value;
// false at the end of the stream. Raises `error` for a line that is no setting
// ("err_rc_param", "err_rc_line", "err_rc_eqsign", "err_rc_value", "err_noquote_closed").
bool parseRcLine(std::istream& stream, std::string& name, std::string& value);

// true for "yes" or "YES", false for "no" or "NO"; raises `error` "err_bool_val" (value, name)
// for anything else.
bool parseYesNo(const std::string& name, const std::string& value);
