#include "installer/options/option_masking.h"

#include <algorithm>

#include "system/error.h"
#include "system/string_functions.h"
#include "system/text_parsing.h"

bool isPasswordName(const std::string& name) { return toLower(name).find("password") != std::string::npos; }

namespace {

// The end of the authority part of a URL whose authority starts at `from`.
std::size_t authorityEnd(const std::string& text, std::size_t from) {
    std::size_t end = text.find_first_of("/?#", from);
    return end == std::string::npos ? text.size() : end;
}

}  // namespace

std::string maskUrlPasswords(const std::string& text) {
    std::string result;
    std::size_t copied = 0;  // text before `copied` is in `result`
    std::size_t search = 0;
    for (;;) {
        std::size_t scheme = text.find("://", search);
        if (scheme == std::string::npos) break;
        std::size_t start = scheme + 3;
        std::size_t end = authorityEnd(text, start);
        search = end;
        // The last "@" of the authority ends the user information, so a password may hold "@".
        std::size_t at = text.rfind('@', end - 1);
        if (at == std::string::npos || at < start) continue;
        std::size_t colon = text.find(':', start);
        if (colon > at) continue;
        result.append(text, copied, colon + 1 - copied);
        result += kMaskedValue;
        copied = at;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

namespace {

constexpr const char* kBlanks = " \f\n\r\t\v";

// Where the values after the fourth (login, password and any extra) start in a list that
// splitCommaList reads: a double quote opens a value only at its start. npos with fewer values.
std::size_t fifthValueStart(const std::string& spec) {
    std::size_t at = 0;
    for (int value = 0; value < 4; ++value) {
        at = spec.find_first_not_of(kBlanks, at);
        if (at != std::string::npos && spec[at] == '"') {
            for (++at; at < spec.size() && spec[at] != '"'; ++at)
                if (spec.compare(at, 2, "\\\"") == 0) ++at;  // an escaped quote
        }
        at = spec.find(',', at);
        if (at == std::string::npos) return at;
        ++at;
    }
    return at;
}

// A list splitCommaList cannot read: everything after its third comma may be the password.
std::size_t afterThirdComma(const std::string& spec) {
    std::size_t at = 0;
    for (int comma = 0; comma < 3; ++comma) {
        at = spec.find(',', at);
        if (at == std::string::npos) return at;
        ++at;
    }
    return at;
}

}  // namespace

std::string maskAdditionalSourceSpec(const std::string& spec) {
    std::size_t hidden;
    try {
        splitCommaList(spec);
        hidden = fifthValueStart(spec);
    } catch (const error&) {
        hidden = afterThirdComma(spec);
    }
    if (hidden == std::string::npos) return maskUrlPasswords(spec);
    // The text as the user wrote it, blanks included, so the message quotes what they typed.
    hidden = std::min(spec.find_first_not_of(kBlanks, hidden), spec.size());
    if (hidden == spec.size()) return maskUrlPasswords(spec);
    return maskUrlPasswords(spec.substr(0, hidden)) + kMaskedValue;
}

std::string displayedSettingValue(const std::string& name, const std::string& value) {
    if (isPasswordName(name)) return value.empty() ? value : std::string(kMaskedValue);
    if (name == "ADDITIONAL_SOURCE") return maskAdditionalSourceSpec(value);
    return maskUrlPasswords(value);
}

std::string maskSetOptionValue(const std::string& value) {
    std::size_t equals = value.find('=');
    if (equals == std::string::npos || !isPasswordName(value.substr(0, equals))) return value;
    return value.substr(0, equals + 1) + kMaskedValue;
}
