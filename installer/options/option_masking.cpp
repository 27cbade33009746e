#include "installer/options/option_masking.h"

#include <vector>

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

std::string maskAdditionalSourceSpec(const std::string& spec) {
    std::vector<std::string> values;
    try {
        values = splitCommaList(spec);
    } catch (const error&) {
        // Not a readable list: show type, priority and URL at most.
        std::size_t comma = std::string::npos;
        std::size_t from = 0;
        for (int i = 0; i < 3; ++i) {
            comma = spec.find(',', from);
            if (comma == std::string::npos) return maskUrlPasswords(spec);
            from = comma + 1;
        }
        return maskUrlPasswords(spec.substr(0, comma + 1)) + kMaskedValue;
    }
    std::string shown;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) shown += ", ";
        shown += i >= 4 ? std::string(kMaskedValue) : maskUrlPasswords(values[i]);
    }
    return shown;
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
