#include "installer/options/option_masking.h"

#include <algorithm>
#include <vector>

#include "system/error.h"
#include "system/text_parsing.h"

namespace {

const char* const kBlanks = " \t\n\v\f\r";

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Type and priority at most: the rest of a list that cannot be read has no known bounds, and may
// hold the password anywhere.
std::string maskedUnreadableSpec(const std::string& spec) {
    const std::size_t first = spec.find(',');
    const std::size_t second = first == std::string::npos ? first : spec.find(',', first + 1);
    const std::size_t cut = std::min({spec.find('"'), second == std::string::npos ? second : second + 1, spec.size()});
    return spec.substr(0, cut) + (cut < spec.size() ? kMaskedValue : "");
}

// Where the values after the first `shown` start in a list that splitCommaList reads: a double
// quote opens a value only at its start. npos with fewer values.
std::size_t valuesStartAfter(const std::string& spec, int shown) {
    std::size_t at = 0;
    for (int value = 0; value < shown; ++value) {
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

}  // namespace

std::string maskAdditionalSourceSpec(const std::string& spec, SourcePasswordForm form) {
    std::vector<std::string> values;
    try {
        values = splitCommaList(spec);
    } catch (const error&) {
        return maskedUnreadableSpec(spec);
    }
    // The text as the user wrote it, blanks and all, so that a message quotes what they typed. The
    // fifth value is the password itself, or the name of the variable holding it, which is no
    // secret; what follows it has no meaning and may be anything.
    std::size_t hidden = valuesStartAfter(spec, form == SourcePasswordForm::variableName ? 5 : 4);
    if (hidden != std::string::npos) hidden = std::min(spec.find_first_not_of(kBlanks, hidden), spec.size());
    std::string shown = hidden == std::string::npos ? spec : spec.substr(0, hidden);
    for (std::size_t i = 0; i < values.size() && i < 4; ++i) {
        const std::string masked = maskLocationPassword(values[i]);
        const std::size_t at = masked == values[i] ? std::string::npos : shown.find(values[i]);
        if (at != std::string::npos) shown.replace(at, values[i].size(), masked);
    }
    return hidden == std::string::npos || hidden == spec.size() ? shown : shown + kMaskedValue;
}

std::string displayedSettingValue(const std::string& name, const std::string& value) {
    if (isSecretName(name)) return value.empty() ? value : std::string(kMaskedValue);
    if (name == "ADDITIONAL_SOURCE") return maskAdditionalSourceSpec(value, SourcePasswordForm::literal);
    return maskLocationPassword(value);
}

std::string maskSettingLine(const std::string& line) {
    const std::size_t equals = line.find('=');
    if (!isSecretName(line))
        return equals == std::string::npos ? line
                                           : line.substr(0, equals + 1) + maskLocationPassword(line.substr(equals + 1));
    std::size_t nameStart = line.find_first_not_of(kBlanks);
    if (nameStart == std::string::npos) nameStart = line.size();
    std::size_t nameEnd = nameStart;
    while (nameEnd < line.size() && isNameCharacter(line[nameEnd])) ++nameEnd;
    const std::size_t afterName = line.find_first_not_of(kBlanks, nameEnd);
    // The value starts at the "=" after the name; a line that cannot be read shows no more than
    // its name when that is the secret, else no more than its first "=".
    std::size_t cut = nameEnd;
    if (afterName != std::string::npos && line[afterName] == '=')
        cut = afterName + 1;
    else if (!isSecretName(line.substr(nameStart, nameEnd - nameStart)) && equals != std::string::npos)
        cut = equals + 1;
    if (line.find_first_not_of(kBlanks, cut) == std::string::npos) return line;  // nothing to hide
    return line.substr(0, cut) + (cut == nameEnd ? " " : "") + kMaskedValue;
}
