/*
 * Checks password validation against a policy of 8 to 16 characters with complexity required, set
 * in the configuration before each test. Most tests go through statusOf, which separates two
 * results: the call's own return code, expected to be success even for a bad password, and the
 * verdict in the output record. Calls that are themselves wrong are tested directly, since they
 * produce no record.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class PasswordPolicyTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        machine::init(root_,
                      {{"password_min_length", "8"}, {"password_max_length", "16"}, {"password_complexity", "1"}});
        machine::reloadConfig();
    }

    NET_API_STATUS changeStatus(std::wstring account, std::wstring password, bool match = true) {
        NET_VALIDATE_PASSWORD_CHANGE_INPUT_ARG input{};
        // The input record takes pointers to writable text, so both strings are received by value.
        // These copies live until statusOf has returned.
        input.ClearPassword = password.data();
        input.UserAccountName = account.data();
        input.PasswordMatch = match;
        return statusOf(NetValidatePasswordChange, &input);
    }

    NET_API_STATUS statusOf(NET_VALIDATE_PASSWORD_TYPE type, LPVOID input) {
        LPVOID output = nullptr;
        EXPECT_EQ(NetValidatePasswordPolicy(nullptr, nullptr, type, input, &output), static_cast<DWORD>(NERR_Success));
        // With no record to read, this value matches none of the expected verdicts, so the
        // caller's comparison fails without following a null pointer.
        if (output == nullptr) return 0xFFFFFFFF;
        // The verdict is copied out before the record is freed; freeing also sets the pointer to
        // null.
        NET_API_STATUS status = static_cast<NET_VALIDATE_OUTPUT_ARG*>(output)->ValidationStatus;
        EXPECT_EQ(NetValidatePasswordPolicyFree(&output), static_cast<DWORD>(NERR_Success));
        EXPECT_EQ(output, nullptr);
        return status;
    }
};

TEST_F(PasswordPolicyTest, ChangeIsCheckedAgainstLengthsAndComplexity) {
    // Complexity needs three kinds of character. "Abcdefg1" passes with exactly 8 characters and
    // three kinds, while the third password has 17, one too many. "xADMINx1!" has enough kinds but
    // contains "admin", compared without case.
    const std::vector<std::pair<std::wstring, NET_API_STATUS>> cases = {
        {L"Ab1!", NERR_PasswordTooShort},
        {L"Abcdefg1", NERR_Success},
        {L"Abcdefgh1234567!x", NERR_PasswordTooLong},
        {L"abcdefgh", NERR_PasswordNotComplexEnough},   // one kind only
        {L"abcdefg1", NERR_PasswordNotComplexEnough},   // two kinds
        {L"abcdef1!", NERR_Success},                    // lower, digit, symbol
        {L"xADMINx1!", NERR_PasswordNotComplexEnough},  // holds the account name
        {L"\u00e9\u00e8\u00eaabc12", NERR_Success},     // letters of another script count as a kind
    };
    for (const auto& [password, status] : cases) EXPECT_EQ(changeStatus(L"admin", password), status) << password.size();
}

TEST_F(PasswordPolicyTest, WithoutComplexityOnlyLengthsCount) {
    // Only complexity is changed; the minimum of 8 from SetUp still applies, so four letters stay
    // too short.
    machine::init(root_, {{"password_complexity", "0"}});
    machine::reloadConfig();
    EXPECT_EQ(changeStatus(L"admin", L"aaaaaaaa"), static_cast<DWORD>(NERR_Success));
    EXPECT_EQ(changeStatus(L"admin", L"aaaa"), static_cast<DWORD>(NERR_PasswordTooShort));
}

TEST_F(PasswordPolicyTest, ChangeWithoutMatchingOldPasswordIsRefused) {
    // The password itself satisfies the policy, so the refusal can come only from the match flag.
    EXPECT_EQ(changeStatus(L"admin", L"Abcdefg1", false), static_cast<DWORD>(ERROR_INVALID_PASSWORD));
}

TEST_F(PasswordPolicyTest, ResetIsCheckedLikeAChange) {
    std::wstring password = L"abc";
    std::wstring account = L"admin";
    NET_VALIDATE_PASSWORD_RESET_INPUT_ARG input{};
    input.ClearPassword = password.data();
    input.UserAccountName = account.data();
    EXPECT_EQ(statusOf(NetValidatePasswordReset, &input), static_cast<DWORD>(NERR_PasswordTooShort));
}

TEST_F(PasswordPolicyTest, BadCallsAreRefusedWithoutOutput) {
    LPVOID output = nullptr;
    NET_VALIDATE_PASSWORD_CHANGE_INPUT_ARG input{};
    EXPECT_EQ(NetValidatePasswordPolicy(nullptr, nullptr, NetValidatePasswordChange, &input, &output),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));  // no password
    EXPECT_EQ(NetValidatePasswordPolicy(nullptr, nullptr, NetValidatePasswordChange, nullptr, &output),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(NetValidatePasswordPolicy(nullptr, nullptr, NetValidateAuthentication, &input, &output),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // None of the three refused calls stored a record, so there is nothing to free.
    EXPECT_EQ(output, nullptr);
}

}  // namespace
