// Version, edition, processor and computer name of the emulated machine, all from machine.conf:
// the host's own identity never shows through.
#include "platform/host_info/os_identity.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "platform/api/win_system.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace machine {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A whole decimal (or "0x" hexadecimal) number, nothing else.
std::optional<unsigned long> numberOf(const std::string& text) {
    if (text.empty()) return std::nullopt;
    int base = 10;
    std::string digits = text;
    if (digits.size() > 2 && (digits.compare(0, 2, "0x") == 0 || digits.compare(0, 2, "0X") == 0)) {
        base = 16;
        digits = digits.substr(2);
    }
    for (char c : digits)
        if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    return std::stoul(digits, nullptr, base);
}

// The build Windows shipped with for a version, used when machine.conf names none.
DWORD defaultBuild(DWORD major, DWORD minor) {
    static const std::map<std::pair<DWORD, DWORD>, DWORD> builds = {{{5, 0}, 2195}, {{5, 1}, 2600},  {{5, 2}, 3790},
                                                                    {{6, 0}, 6002}, {{6, 1}, 7601},  {{6, 2}, 9200},
                                                                    {{6, 3}, 9600}, {{10, 0}, 14393}};
    auto found = builds.find({major, minor});
    return found == builds.end() ? 0 : found->second;
}

std::optional<BYTE> productTypeOf(const std::string& word) {
    std::string text = lowered(word);
    if (text == "1" || text == "workstation") return VER_NT_WORKSTATION;
    if (text == "2" || text == "dc" || text == "domain-controller" || text == "domain_controller")
        return VER_NT_DOMAIN_CONTROLLER;
    if (text == "3" || text == "server") return VER_NT_SERVER;
    return std::nullopt;
}

bool readVersion(const std::string& text, OsIdentity& identity) {
    auto dot = text.find('.');
    if (dot == std::string::npos) return false;
    auto major = numberOf(text.substr(0, dot));
    auto minor = numberOf(text.substr(dot + 1));
    if (!major || !minor) return false;
    identity.major = static_cast<DWORD>(*major);
    identity.minor = static_cast<DWORD>(*minor);
    return true;
}

}  // namespace

bool OsIdentity::nativeIs64Bit() const {
    return nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64 || nativeArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
           nativeArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
}

std::optional<WORD> processorArchitectureOf(const std::string& word) {
    static const std::map<std::string, WORD> words = {
        {"x86", PROCESSOR_ARCHITECTURE_INTEL},   {"i386", PROCESSOR_ARCHITECTURE_INTEL},
        {"intel", PROCESSOR_ARCHITECTURE_INTEL}, {"x64", PROCESSOR_ARCHITECTURE_AMD64},
        {"amd64", PROCESSOR_ARCHITECTURE_AMD64}, {"x86_64", PROCESSOR_ARCHITECTURE_AMD64},
        {"ia64", PROCESSOR_ARCHITECTURE_IA64},   {"itanium", PROCESSOR_ARCHITECTURE_IA64},
        {"arm", PROCESSOR_ARCHITECTURE_ARM},     {"arm64", PROCESSOR_ARCHITECTURE_ARM64}};
    auto found = words.find(lowered(word));
    if (found != words.end()) return found->second;
    auto number = numberOf(word);
    if (number && *number <= 0xFFFF) return static_cast<WORD>(*number);
    return std::nullopt;
}

std::optional<OsIdentity> osIdentity() {
    OsIdentity identity;
    if (!readVersion(config("os_version", "6.3"), identity)) return std::nullopt;

    std::string build = config("os_build");
    if (build.empty()) {
        identity.build = defaultBuild(identity.major, identity.minor);
    } else {
        auto number = numberOf(build);
        if (!number) return std::nullopt;
        identity.build = static_cast<DWORD>(*number);
    }

    auto servicePack = numberOf(config("service_pack", "0"));
    auto productType = productTypeOf(config("product_type", "3"));
    auto architecture = processorArchitectureOf(config("native_architecture", "x64"));
    std::string bitness = config("process_bitness", "64");
    if (!servicePack || *servicePack > 0xFFFF || !productType || !architecture) return std::nullopt;
    if (bitness != "32" && bitness != "64") return std::nullopt;
    identity.servicePack = static_cast<WORD>(*servicePack);
    identity.productType = *productType;
    identity.nativeArchitecture = *architecture;
    identity.processBitness = identity.nativeIs64Bit() ? std::stoi(bitness) : 32;

    std::string edition = config("product_edition");
    if (edition.empty()) {
        identity.edition = identity.productType == VER_NT_WORKSTATION ? PRODUCT_PROFESSIONAL : PRODUCT_STANDARD_SERVER;
    } else {
        auto number = numberOf(edition);
        if (!number) return std::nullopt;
        identity.edition = static_cast<DWORD>(*number);
    }
    return identity;
}

}  // namespace machine

namespace {

const DWORD kBasicVersionSize = sizeof(OSVERSIONINFOA);
const DWORD kExtendedVersionSize = sizeof(OSVERSIONINFOEXA);
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "the extended version record is 156 bytes");

std::string servicePackText(WORD servicePack) {
    return servicePack == 0 ? std::string() : "Service Pack " + std::to_string(servicePack);
}

// Fills the fields both the ANSI and the wide form share; the caller copies the CSD text.
template <class Basic, class Extended>
BOOL fillVersion(Basic* info, std::wstring& csdVersion) {
    if (info == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    bool extended = info->dwOSVersionInfoSize == sizeof(Extended);
    if (!extended && info->dwOSVersionInfoSize != sizeof(Basic))
        return platform::fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    auto identity = machine::osIdentity();
    if (!identity) return platform::fail(FALSE, ERROR_INVALID_DATA);

    info->dwMajorVersion = identity->major;
    info->dwMinorVersion = identity->minor;
    info->dwBuildNumber = identity->build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    csdVersion = platform::fromUtf8(servicePackText(identity->servicePack));
    if (extended) {
        auto* ex = reinterpret_cast<Extended*>(info);
        ex->wServicePackMajor = identity->servicePack;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = identity->productType;
        ex->wReserved = 0;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

void fillSystemInfo(LPSYSTEM_INFO info, WORD architecture) {
    std::memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = architecture;
    info->dwPageSize = 4096;
    info->dwAllocationGranularity = 65536;
    info->dwNumberOfProcessors = 1;
    info->dwActiveProcessorMask = 1;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
}

// The pseudo handle Windows gives for the current process.
HANDLE const kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

}  // namespace

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    std::wstring csd;
    BOOL done = fillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA>(info, csd);
    if (done) {
        std::string narrow = platform::toUtf8(csd);
        std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
        std::memcpy(info->szCSDVersion, narrow.data(), std::min(narrow.size(), sizeof info->szCSDVersion - 1));
    }
    return done;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
    std::wstring csd;
    BOOL done = fillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW>(info, csd);
    if (done) {
        std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), L'\0');
        std::copy_n(csd.begin(), std::min<size_t>(csd.size(), 127), info->szCSDVersion);
    }
    return done;
}

BOOL WINAPI GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD productType) {
    if (productType == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    auto identity = machine::osIdentity();
    if (!identity) {
        *productType = PRODUCT_UNDEFINED;
        return platform::fail(FALSE, ERROR_INVALID_DATA);
    }
    *productType = identity->edition;
    return TRUE;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO info) {
    auto identity = machine::osIdentity();
    fillSystemInfo(info, identity ? identity->nativeArchitecture : PROCESSOR_ARCHITECTURE_UNKNOWN);
}

void WINAPI GetSystemInfo(LPSYSTEM_INFO info) {
    auto identity = machine::osIdentity();
    WORD architecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
    if (identity)
        architecture = identity->runsUnderWow64() ? PROCESSOR_ARCHITECTURE_INTEL : identity->nativeArchitecture;
    fillSystemInfo(info, architecture);
}

HANDLE WINAPI GetCurrentProcess() { return kCurrentProcess; }

BOOL WINAPI IsWow64Process(HANDLE process, PBOOL wow64) {
    if (wow64 == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    if (process != kCurrentProcess) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    auto identity = machine::osIdentity();
    if (!identity) return platform::fail(FALSE, ERROR_INVALID_DATA);
    *wow64 = identity->runsUnderWow64() ? TRUE : FALSE;
    return TRUE;
}

BOOL WINAPI GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (size == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    std::wstring name = platform::upperCased(platform::fromUtf8(machine::config("computer_name", "ZOLVANE-SRV")));
    if (buffer == nullptr || *size <= name.size()) {
        *size = static_cast<DWORD>(name.size() + 1);
        return platform::fail(FALSE, ERROR_BUFFER_OVERFLOW);
    }
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = L'\0';
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}
