// The machine's password policy check, as the network-management library offers it, with the
// policy from machine.conf: "password_min_length", "password_max_length" and
// "password_complexity" (the Windows rule: at least six characters, three of the five kinds of
// character, and not the account name).
#include <string>

#include "platform/api/win_system.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace {

// The longest password Windows stores (PWLEN).
const unsigned long kDefaultMaxLength = 256;

unsigned long setting(const std::string& key, unsigned long fallback) {
    std::string text = machine::config(key);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return fallback;
    return std::stoul(text);
}

bool complexityRequired() {
    std::string text = machine::config("password_complexity", "1");
    return text == "1" || text == "yes" || text == "true" || text == "on";
}

int characterKinds(const std::wstring& password) {
    bool upper = false, lower = false, digit = false, symbol = false, other = false;
    for (wchar_t c : password) {
        if (c >= L'A' && c <= L'Z')
            upper = true;
        else if (c >= L'a' && c <= L'z')
            lower = true;
        else if (c >= L'0' && c <= L'9')
            digit = true;
        else if (c < 0x80)
            symbol = true;
        else
            other = true;  // letters of other scripts count as their own kind
    }
    return upper + lower + digit + symbol + other;
}

bool containsAccountName(const std::wstring& password, const std::wstring& account) {
    if (account.size() < 3) return false;
    return platform::upperCased(password).find(platform::upperCased(account)) != std::wstring::npos;
}

bool complexEnough(const std::wstring& password, const std::wstring& account) {
    return password.size() >= 6 && characterKinds(password) >= 3 && !containsAccountName(password, account);
}

NET_API_STATUS statusOf(const std::wstring& password, const std::wstring& account) {
    if (password.size() < setting("password_min_length", 7)) return NERR_PasswordTooShort;
    if (password.size() > setting("password_max_length", kDefaultMaxLength)) return NERR_PasswordTooLong;
    if (complexityRequired() && !complexEnough(password, account)) return NERR_PasswordNotComplexEnough;
    return NERR_Success;
}

std::wstring textOf(LPCWSTR text) { return text ? std::wstring(text) : std::wstring(); }

}  // namespace

NET_API_STATUS WINAPI NetValidatePasswordPolicy(LPCWSTR, LPVOID, NET_VALIDATE_PASSWORD_TYPE validationType,
                                                LPVOID input, LPVOID* output) {
    if (input == nullptr || output == nullptr) return ERROR_INVALID_PARAMETER;
    NET_API_STATUS status;
    if (validationType == NetValidatePasswordChange) {
        const auto* change = static_cast<const NET_VALIDATE_PASSWORD_CHANGE_INPUT_ARG*>(input);
        if (change->ClearPassword == nullptr) return ERROR_INVALID_PARAMETER;
        status = change->PasswordMatch ? statusOf(change->ClearPassword, textOf(change->UserAccountName))
                                       : ERROR_INVALID_PASSWORD;
    } else if (validationType == NetValidatePasswordReset) {
        const auto* reset = static_cast<const NET_VALIDATE_PASSWORD_RESET_INPUT_ARG*>(input);
        if (reset->ClearPassword == nullptr) return ERROR_INVALID_PARAMETER;
        status = statusOf(reset->ClearPassword, textOf(reset->UserAccountName));
    } else {
        return ERROR_NOT_SUPPORTED;
    }
    auto* result = new NET_VALIDATE_OUTPUT_ARG{};
    result->ValidationStatus = status;
    *output = result;
    return NERR_Success;
}

NET_API_STATUS WINAPI NetValidatePasswordPolicyFree(LPVOID* output) {
    if (output == nullptr) return ERROR_INVALID_PARAMETER;
    delete static_cast<NET_VALIDATE_OUTPUT_ARG*>(*output);
    *output = nullptr;
    return NERR_Success;
}
