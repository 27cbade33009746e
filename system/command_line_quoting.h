// Quoting of one argument for a Windows command line, so that the standard command-line
// parsing of Windows (CommandLineToArgvW) reads it back as the same single argument.
#pragma once

#include <string>

// `argument` unchanged when it is not empty and holds no blank, tab, newline, vertical tab or
// double quote; otherwise wrapped in double quotes, with each double quote escaped and the
// backslashes before a double quote or before the closing quote doubled.
std::wstring quoteCommandLineArgument(const std::wstring& argument);
