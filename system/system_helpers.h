// Small readers of system facts (file versions, the processor, shell folders, local addresses,
// the password policy) and two text helpers: dotted version comparison and random texts.
#pragma once

#include <cstdint>
#include <list>
#include <string>

// -1, 0 or 1 as `a` is below, equal to or above `b`, comparing the dot-separated decimal
// numbers in turn; a text with a further part ranks above one that ends ("1.2.0" > "1.2").
int compareVersionStrings(const std::wstring& a, const std::wstring& b);

// `length` characters drawn from digits, upper-case and lower-case letters in turn, then
// shuffled (every class present from length 3 on); empty for 0 or less. Not for secrets.
std::string randomString(int length);

// `length` characters drawn uniformly and independently from `alphabet` with the system's
// cryptographic generator (no modulo bias): for secrets. Empty for 0 or less.
std::string secureRandomText(int length, const std::string& alphabet);

// The full path of the running program (UTF-8). Raises the Windows-layer exception of the failure.
std::string getProgramPath();

// The file version of the executable `path`: the fixed file information's most significant
// part in the high 32 bits, the least significant in the low. Raises the exception of the
// Win32 code when the version information cannot be read, `vexception` when it has no fixed part.
uint64_t getDllVersion(const std::wstring& path);

// Architecture codes of getOSArchitecture.
enum OsArchitectureCode {
    kOsArchitectureOther = 0,
    kOsArchitectureX86 = 1,
    kOsArchitectureWow64 = 16,
    kOsArchitectureIa64 = 18,
    kOsArchitectureX64 = 20
};

// The machine's processor as an OsArchitectureCode. Raises the exception of the Win32 code
// ("Unable to determinate windows type") when IsWow64Process fails.
int getOSArchitecture();

// The path of the shell folder `folder` (a CSIDL index), made when `create` and missing.
// Raises `vexception` "SHGetSpecialFolderPath failed for index " + folder.
std::wstring getWellKnownPath(int folder, bool create);

namespace IP {

// The machine's IPv4 addresses in address order as plain dotted decimals ("10.0.0.5"), without
// 0.0.0.0 and 127.0.0.1. Raises the exception of the Win32 code ("Unable to get ip addresses").
std::list<std::string> getAddresses();

}  // namespace IP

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
