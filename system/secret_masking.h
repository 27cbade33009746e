// Secrets as the log, an error report or the screen may show them: which names stand for a
// secret, and locations and URLs without the password of their user information.
#pragma once

#include <string>

// The mark that stands for a hidden value.
inline constexpr const char* kMaskedValue = "*";

// True when `text` contains "pass", "pwd", "secret" or "token" in any mix of case: the name of a
// setting, option or argument (or a line naming one) whose value is not to be shown.
bool isSecretName(const std::string& text);
bool isSecretName(const std::wstring& text);

// `location` (one whole value: a URL or a local path) with the password of its user information
// replaced by "*": "user:password@host" after a scheme and its separators ("http://", "http:/",
// "http:\\"), after leading separators ("//host") or at the start (no scheme at all). The user
// information ends at the last "@", so the password may hold "/", "?", "#" and "@"; a ":" after
// a separator belongs to a path and hides nothing. URLs inside the text are masked as
// maskUrlPasswords masks them.
std::string maskLocationPassword(const std::string& location);

// `text` (free text) with the password of every "scheme://user:password@host" replaced by "*",
// each URL's user information read as maskLocationPassword reads it, up to the next white space.
std::string maskUrlPasswords(const std::string& text);
