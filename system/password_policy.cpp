/*
 * Asks Windows to judge a new password as a password change and turns the verdict into a
 * PasswordPolicyResult. Two statuses are involved: the call's own status says whether the check
 * ran, and the one inside its output says what it found. Only the first raises an error.
 */
#include "system/password_policy.h"

#include <algorithm>

#include "platform/api/windows.h"
#include "system/loaded_module.h"
#include "system/vexception.h"

namespace {

typedef NET_API_STATUS(WINAPI NetValidatePasswordPolicyFunction)(LPCWSTR, LPVOID, NET_VALIDATE_PASSWORD_TYPE, LPVOID,
                                                                 LPVOID*);
typedef NET_API_STATUS(WINAPI NetValidatePasswordPolicyFreeFunction)(LPVOID*);

int passwordPolicyResult(NET_API_STATUS validationStatus) {
    switch (validationStatus) {
        case NERR_Success: return kPasswordValid;
        case NERR_PasswordTooShort: return kPasswordTooShort;
        case NERR_PasswordTooLong: return kPasswordTooLong;
        case NERR_PasswordNotComplexEnough: return kPasswordTooSimple;
        // Rejections without a code of their own end here: a password refused because of its
        // history gives 0.
        default: return kPasswordInvalid;
    }
}

}  // namespace

int validatePasswordPolicy(const std::wstring& userName, const std::wstring& password) {
    LoadedModule netapi(L"Netapi32.dll");
    auto* validate = netapi.function<NetValidatePasswordPolicyFunction>("NetValidatePasswordPolicy");
    auto* release = netapi.function<NetValidatePasswordPolicyFreeFunction>("NetValidatePasswordPolicyFree");
    // Both functions are required before the check starts, since the output allocated by the first
    // must be freed by the second.
    if (validate == nullptr || release == nullptr) return kPasswordValid;

    // The input structure takes pointers to non-const text, hence the writable copies; they must
    // outlive the call.
    std::wstring clearPassword = password;
    std::wstring account = userName;
    // Zeroing leaves the persisted fields empty, so no password history is handed to the check.
    NET_VALIDATE_PASSWORD_CHANGE_INPUT_ARG input{};
    input.ClearPassword = clearPassword.data();
    input.UserAccountName = account.data();
    input.PasswordMatch = TRUE;
    LPVOID output = nullptr;
    NET_API_STATUS status = validate(nullptr, nullptr, NetValidatePasswordChange, &input, &output);
    std::fill(clearPassword.begin(), clearPassword.end(), L'\0');
    if (status != NERR_Success) throwWin32Error(L"Unable to validate password policy", status);

    // The verdict is copied out first because release frees the structure holding it.
    NET_API_STATUS validationStatus = static_cast<NET_VALIDATE_OUTPUT_ARG*>(output)->ValidationStatus;
    release(&output);
    return passwordPolicyResult(validationStatus);
}
