// The processor architecture of the machine, told apart from a 32-bit process on a 64-bit one.
#pragma once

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
