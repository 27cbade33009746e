// The input the source-location fuzz target feeds to the location normalisation and the masking
// of passwords in what is shown: a URL made of parts the fuzzer chooses. The same function
// replays the committed corpus in the normal test build; it needs a machine root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer/options/option_masking.h"
#include "installer/options/source_url.h"

namespace fuzz {

// The parts of the input between NUL bytes, at least `count` of them (missing ones empty).
inline std::vector<std::string> inputParts(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    if (parts.size() < count) parts.resize(count);
    return parts;
}

// A URL whose password no reader could mistake for anything else: a scheme of letters and
// digits, a user that holds no separator, and a password found nowhere else in the text (which
// may hold "@", ":", "/", "?" and "#", as passwords do), neither of them holding white space, which
// ends a URL in free text.
struct UrlInText {
    std::string text;
    std::string password;
    bool clear = false;  // the password is one as above
};

inline UrlInText urlInText(const std::string& before, const std::string& scheme, const std::string& user,
                           const std::string& password, const std::string& hostAndPath, const std::string& after) {
    UrlInText url;
    url.password = password;
    const std::string authority = user + ":" + password + "@";
    url.text = before + scheme + "://" + authority + hostAndPath + after;
    const std::size_t at = before.size() + scheme.size() + 3 + user.size() + 1;
    const char* const blanks = " \t\n\v\f\r";
    url.clear = !scheme.empty() &&
                scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
                    std::string::npos &&
                user.find_first_of(":@/?#\\") == std::string::npos && user.find_first_of(blanks) == std::string::npos &&
                !password.empty() && password.find('*') == std::string::npos &&
                password.find_first_of(blanks) == std::string::npos && before.find("//") == std::string::npos &&
                url.text.find(password) == at && url.text.rfind(password) == at;
    return url;
}

// Aborts when the password shows in `shown`.
inline void checkMasked(const UrlInText& url, const std::string& shown) {
    if (url.clear && shown.find(url.password) != std::string::npos) std::abort();
}

// Parts: text before the URL, scheme, user, password, host and path, text after, a setting name.
inline void runSourceUrlInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = inputParts(data, size, 7);
    const UrlInText url = urlInText(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
    checkMasked(url, maskUrlPasswords(url.text));

    const std::string& setting = parts[6];
    const std::string shown = displayedSettingValue(setting, url.text);
    if (isSecretName(setting) && shown != "*") std::abort();
    if (setting != "ADDITIONAL_SOURCE") checkMasked(url, shown);
    maskAdditionalSourceSpec(url.text, SourcePasswordForm::literal);
    maskAdditionalSourceSpec(url.text, SourcePasswordForm::variableName);

    // A normalised location is logged without its password, also where it lost its scheme
    // ("file://user:password@host/..." becomes a local path that starts with the user information).
    // (Normalising may add text that repeats the password, a "/" after a last "h" for "h/".)
    const SourceUrl location(url.text);
    const std::string& normalised = location.text();
    if (normalised.find(url.password) == normalised.rfind(url.password)) checkMasked(url, location.shown());
    checkMasked(url, maskLocationPassword(url.text));
    location.isAbsolutePath();
    location.getBaseDirectory();
    location.getFileName();
    SourceUrl local(parts[0]);
    local.getBaseDirectory();
    local.getFileName();
}

}  // namespace fuzz
