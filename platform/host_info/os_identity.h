// The emulated machine's identity as machine.conf states it: Windows version, service pack,
// product type and edition, processor and the bitness of the running process.
#pragma once

#include <optional>
#include <string>

#include "platform/api/win_types.h"

namespace machine {

struct OsIdentity {
    DWORD major = 6;
    DWORD minor = 3;
    DWORD build = 9600;
    WORD servicePack = 0;
    BYTE productType = 3;         // VER_NT_WORKSTATION, VER_NT_DOMAIN_CONTROLLER or VER_NT_SERVER
    DWORD edition = 7;            // the GetProductInfo code
    WORD nativeArchitecture = 9;  // PROCESSOR_ARCHITECTURE_*
    int processBitness = 64;      // 32 or 64; never 64 on a 32-bit processor

    // True from Windows major.minor on.
    bool atLeast(DWORD wantedMajor, DWORD wantedMinor) const {
        return major > wantedMajor || (major == wantedMajor && minor >= wantedMinor);
    }
    bool nativeIs64Bit() const;
    bool runsUnderWow64() const { return nativeIs64Bit() && processBitness == 32; }
};

// The identity read from machine.conf (keys os_version, os_build, service_pack, product_type,
// product_edition, native_architecture, process_bitness), defaults for absent keys. Empty when
// a present setting cannot be read: the machine then has no answer rather than an invented one.
std::optional<OsIdentity> osIdentity();

// The processor code of an architecture word ("x86", "x64", "ia64", "arm64", ... or a number);
// empty when the word is unknown.
std::optional<WORD> processorArchitectureOf(const std::string& word);

}  // namespace machine
