// Option values as they may be shown in the log, on the screen or in an error report: the real
// values stay in the options, their passwords never leave them in clear.
#pragma once

#include <string>

// The mark that stands for a hidden value.
inline constexpr const char* kMaskedValue = "*";

// True when `name` contains "password" in any mix of case.
bool isPasswordName(const std::string& name);

// `text` with the password of every "scheme://user:password@host" replaced by "*".
std::string maskUrlPasswords(const std::string& text);

// An additional-source specification as written, without its password: the URL's password and
// everything after the fourth value are masked; text that is no readable list is masked after
// its third comma.
std::string maskAdditionalSourceSpec(const std::string& spec);

// A setting's value as it may be shown: "*" for a setting whose name is a password name,
// the source description without its password for "ADDITIONAL_SOURCE", else the value without URL
// passwords.
std::string displayedSettingValue(const std::string& name, const std::string& value);

// A "--set-option" value ("NAME=value") as it may be shown: the value as "*" when NAME is a
// password name, else unchanged.
std::string maskSetOptionValue(const std::string& value);
