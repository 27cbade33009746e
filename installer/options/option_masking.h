// Option values as they may be shown in the log, on the screen or in an error report: the real
// values stay in the options, their passwords never leave them in clear. The rules for names,
// URLs and locations are the system library's (secret_masking.h).
#pragma once

#include <string>

#include "system/secret_masking.h"

// What the fifth value of an additional-source specification holds: the password itself (the rc
// file's "ADDITIONAL_SOURCE"), or the name of the environment variable holding it ("--add-source").
enum class SourcePasswordForm { literal, variableName };

// An additional-source specification as written, without its secrets: the values after the
// fourth (after the fifth for a variable's name) as "*" and the location passwords of the first
// four masked; text that is no readable list shows no more than its first two values (before any
// double quote), and "*" for the rest.
std::string maskAdditionalSourceSpec(const std::string& spec, SourcePasswordForm form);

// A setting's value as it may be shown: "*" for a setting with a secret name (isSecretName),
// the source description without its password for "ADDITIONAL_SOURCE", else the value without a
// location password.
std::string displayedSettingValue(const std::string& name, const std::string& value);

// A setting line (an rc-file line or a "--set-option" value, "NAME=value") as a message may show
// it, whether or not it can be read. A line that mentions a secret (isSecretName) shows "*" for
// everything after the "=" that follows its name, else after a secret name, else after its first
// "="; a line that does not shows its value without a location password.
std::string maskSettingLine(const std::string& line);
