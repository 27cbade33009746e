// A password checked against the machine's password policy before an account gets it.
#pragma once

#include <string>

// Results of validatePasswordPolicy; values from kPasswordValid on mean valid.
enum PasswordPolicyResult {
    kPasswordInvalid = 0,
    kPasswordTooShort = 1,
    kPasswordTooLong = 2,
    kPasswordTooSimple = 3,
    kPasswordValid = 4
};

// Checks `password` for the account `userName` against the machine's password policy: a
// PasswordPolicyResult (kPasswordValid also when the system has no policy check). Raises
// through throwWin32Error ("Unable to validate password policy") when the check fails to run.
int validatePasswordPolicy(const std::wstring& userName, const std::wstring& password);
