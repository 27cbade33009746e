/*
 * Checks which verdict validatePasswordPolicy() gives for an account and password under the
 * configured limits.
 */
#include "system/password_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/configurable_machine_fixture.h"

namespace {

class PasswordPolicyTest : public ConfigurableMachineFixture {};

TEST_F(PasswordPolicyTest, PasswordPolicyResultTellsWhatIsWrong) {
    configure({{"password_min_length", "8"}, {"password_max_length", "20"}, {"password_complexity", "1"}});
    struct Case {
        std::wstring password;
        int result;
    };
    // 21 characters are one too many, while Abcdefg1 has exactly 8, so the minimum is inclusive.
    // My-Admin-Pass1 fails for account admin because the name is matched without regard to case.
    const Case cases[] = {
        {L"Ab1", kPasswordTooShort},   {L"Abcdefgh1234567890xyz", kPasswordTooLong}, {L"abcdefgh", kPasswordTooSimple},
        {L"Abcdefg1", kPasswordValid}, {L"My-Admin-Pass1", kPasswordTooSimple},  // holds the account name
    };
    for (const auto& c : cases) EXPECT_EQ(validatePasswordPolicy(L"admin", c.password), c.result) << c.password.size();
}

TEST_F(PasswordPolicyTest, WithoutPolicyCheckEveryPasswordCounts) {
    configure({{"os_version", "5.1"}, {"password_min_length", "8"}});
    EXPECT_EQ(validatePasswordPolicy(L"admin", L"x"), kPasswordValid);
}

}  // namespace
