// Command lines as they may be logged: arguments quoted as single tokens, and the values of
// password arguments and of named keys replaced by "*".
#pragma once

#include <string>
#include <vector>

// `argument` unchanged when it is not empty and holds no white space and none of
// " & < > [ ] { } ^ = ; ! ' + , ` ~ |; otherwise wrapped in double quotes with each quote escaped and
// the backslashes before a quote or the closing quote doubled, so the Windows parsing gives the
// argument back.
std::wstring quoteCommandArgument(const std::wstring& argument);

// `argument` (UTF-8) quoted as quoteCommandArgument does, so it reads back as one argument.
// Raises vexception when the text is no UTF-8.
std::string quoteArgument(const std::string& argument);

// The arguments of `commandLine` by CommandLineToArgvW (the first is read as the program name).
// Raises through throwWin32Error when the line cannot be split.
std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine);

// `commandLine` for the log: each argument quoted; an argument "name=value" whose name is a
// secret name (isSecretName) becomes the quoted name followed by "=*" per "=" it held.
std::wstring maskPasswordsInCommandLine(const std::wstring& commandLine);

// `text` with the value after each occurrence of `key` (in any case) replaced by "*" up to the
// next `terminator` searched from one character after the key (kept); without a terminator the
// rest of the text is dropped.
std::string maskKeyValues(const std::string& text, const std::string& key, const std::string& terminator);

// A command line as an action's log line may show it. One that mentions a secret name
// (isSecretName) has its arguments masked as maskPasswordsInCommandLine does, then the value of
// each NAME='value' whose NAME is a secret name replaced by "*" up to the next "'"; any other is
// shown as written. A line that cannot be split is not shown at all: "(command not shown)".
std::string maskCommandLine(const std::string& commandLine);
