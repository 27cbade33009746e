/*
 * Reads facts from Windows (program path, file version, processor, shell folder, IPv4 addresses,
 * password verdict), compares dotted versions and draws random texts. The public functions do not
 * depend on one another; they share the helpers of the unnamed namespace, with uniformBelow behind
 * both random texts. A failing Windows call is turned into an exception, whereas a function the
 * system does not export leads to a default answer. Where the size of a result is not known
 * beforehand, the code asks for it first or retries with a larger buffer.
 */
#include "system/system_helpers.h"

#include "system/text.h"

#include <openssl/rand.h>

#include <boost/format.hpp>

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "platform/api/windows.h"
#include "system/vexception.h"

namespace {

VExceptionFrame frameOf(const char* function, int line) { return VExceptionFrame{std::wstring(), function, line}; }

// A module loaded for a look-up, freed on every way out.
class LoadedModule {
public:
    explicit LoadedModule(const wchar_t* name) : module_(LoadLibraryW(name)) {}
    ~LoadedModule() {
        if (module_) FreeLibrary(module_);
    }
    // Not copyable, because a second owner would free the same module twice.
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Null when the module did not load or lacks the export, so callers test the pointer before
    // calling. The pointer is usable only while this object lives, as the destructor may unload
    // the code behind it.
    template <class Function>
    Function* function(const char* name) const {
        return module_ ? reinterpret_cast<Function*>(GetProcAddress(module_, name)) : nullptr;
    }

private:
    HMODULE module_;
};

template <class Function>
Function* kernelFunction(const char* name) {
    // GetModuleHandleW adds no reference to the module, so there is nothing to free here, unlike
    // with LoadedModule.
    HMODULE kernel = GetModuleHandleW(L"Kernel32");
    return kernel ? reinterpret_cast<Function*>(GetProcAddress(kernel, name)) : nullptr;
}

typedef void(WINAPI GetNativeSystemInfoFunction)(LPSYSTEM_INFO);
typedef BOOL(WINAPI IsWow64ProcessFunction)(HANDLE, PBOOL);
typedef NET_API_STATUS(WINAPI NetValidatePasswordPolicyFunction)(LPCWSTR, LPVOID, NET_VALIDATE_PASSWORD_TYPE, LPVOID,
                                                                 LPVOID*);
typedef NET_API_STATUS(WINAPI NetValidatePasswordPolicyFreeFunction)(LPVOID*);

// A uniform draw below `bound` from the system's random generator: generated passwords must
// not be predictable from the clock.
unsigned uniformBelow(unsigned bound) {
    // For a bound of 10 the limit is 4294967290, a multiple of 10; the six draws from there up are
    // repeated, leaving each remainder equally likely. `bound` must be above 0, as it is a
    // divisor.
    const unsigned limit = 0xFFFFFFFFu - 0xFFFFFFFFu % bound;  // draws at or above it would bias
    for (;;) {
        unsigned draw = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1)
            throw std::runtime_error("no random bytes available");
        if (draw < limit) return draw % bound;
    }
}

int passwordPolicyResult(NET_API_STATUS validationStatus) {
    switch (validationStatus) {
        case NERR_Success: return kPasswordValid;
        case NERR_PasswordTooShort: return kPasswordTooShort;
        case NERR_PasswordTooLong: return kPasswordTooLong;
        case NERR_PasswordNotComplexEnough: return kPasswordTooSimple;
        // A refusal without a code of its own, such as a password history conflict, ends up here.
        default: return kPasswordInvalid;
    }
}

std::string dottedAddress(DWORD networkOrderAddress) {
    // In network order the first octet lies at the lowest address, so the bytes are read as they
    // stand, without swapping.
    const BYTE* octets = reinterpret_cast<const BYTE*>(&networkOrderAddress);
    // Plain decimals: a zero-padded octet ("05") reads as octal to many parsers.
    return (boost::format("%d.%d.%d.%d") % int{octets[0]} % int{octets[1]} % int{octets[2]} % int{octets[3]}).str();
}

}  // namespace

int compareVersionStrings(const std::wstring& a, const std::wstring& b) {
    const wchar_t* left = a.c_str();
    const wchar_t* right = b.c_str();
    for (;;) {
        wchar_t* leftEnd = nullptr;
        wchar_t* rightEnd = nullptr;
        long leftNumber = std::wcstol(left, &leftEnd, 10);
        long rightNumber = std::wcstol(right, &rightEnd, 10);
        // Numbers are compared, not characters: "1.10" ranks above "1.9" because 10 > 9. A part
        // without digits reads as 0.
        if (leftNumber != rightNumber) return leftNumber < rightNumber ? -1 : 1;
        bool leftGoesOn = *leftEnd == L'.';
        bool rightGoesOn = *rightEnd == L'.';
        // Both texts end after equal numbers. Anything but a dot after a number counts as the end,
        // so "1.2b" equals "1.2".
        if (!leftGoesOn && !rightGoesOn) return 0;
        if (!leftGoesOn) return -1;
        if (!rightGoesOn) return 1;
        left = leftEnd + 1;
        right = rightEnd + 1;
    }
}

std::string randomString(int length) {
    static const std::string alphabets[] = {"1234567890", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"};
    if (length <= 0) return "";
    std::string text;
    for (int i = 0; i < length; ++i) {
        // Taking the classes in turn fixes their counts: length 8 gives 3 digits, 3 upper-case and
        // 2 lower-case letters.
        const std::string& alphabet = alphabets[i % 3];
        text += alphabet[uniformBelow(static_cast<unsigned>(alphabet.size()))];
    }
    // Without the swaps the class of each position would be known from its index. Swapping only
    // moves characters, so the class counts stay as drawn.
    for (int swap = 0; swap < length * 2; ++swap)
        std::swap(text[uniformBelow(static_cast<unsigned>(length))], text[uniformBelow(static_cast<unsigned>(length))]);
    return text;
}

std::string secureRandomText(int length, const std::string& alphabet) {
    std::string text;
    for (int i = 0; i < length; ++i) text += alphabet[uniformBelow(static_cast<unsigned>(alphabet.size()))];
    return text;
}

std::string getProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) throwOsError(L"GetModuleFileName", GetLastError(), frameOf("getProgramPath", __LINE__));
        // A length equal to the buffer size means the path was cut off, so only a smaller one is
        // accepted; otherwise the buffer doubles (260, 520, 1040) and the call is repeated.
        if (length < buffer.size()) return cstr(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
}

uint64_t getDllVersion(const std::wstring& path) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0)
        throwOsError(L"GetFileVersionInfoSize for file '" + path + L"'", GetLastError(),
                     frameOf("getDllVersion", __LINE__));
    // Rounds the byte count up to whole DWORDs, which also aligns the block for the structure read
    // from it: 10 bytes take 3 elements.
    std::vector<DWORD> block((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data()))
        throwOsError(L"GetFileVersionInfo for file '" + path + L"'", GetLastError(),
                     frameOf("getDllVersion", __LINE__));
    // Points into `block` after the query and is not freed separately; `block` must outlive its
    // use.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO))
        throw vexception(L"VerQueryValue for file '" + path + L"' failed", frameOf("getDllVersion", __LINE__));
    return (static_cast<uint64_t>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
}

int getOSArchitecture() {
    auto* getNativeSystemInfo = kernelFunction<GetNativeSystemInfoFunction>("GetNativeSystemInfo");
    // A system without this export is taken to be 32-bit x86.
    if (getNativeSystemInfo == nullptr) return kOsArchitectureX86;
    SYSTEM_INFO info{};
    getNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_INTEL: return kOsArchitectureX86;
        case PROCESSOR_ARCHITECTURE_IA64: return kOsArchitectureIa64;
        // GetNativeSystemInfo reports the real processor even to a 32-bit program, so such a
        // program on x64 Windows gets this code and not kOsArchitectureWow64.
        case PROCESSOR_ARCHITECTURE_AMD64: return kOsArchitectureX64;
        default: break;
    }
    // Reached only for processors outside the three cases above.
    auto* isWow64Process = kernelFunction<IsWow64ProcessFunction>("IsWow64Process");
    if (isWow64Process == nullptr) return kOsArchitectureOther;
    BOOL wow64 = FALSE;
    if (!isWow64Process(GetCurrentProcess(), &wow64))
        throwOsError(L"Unable to determinate windows type", GetLastError(), frameOf("getOSArchitecture", __LINE__));
    return wow64 ? kOsArchitectureWow64 : kOsArchitectureOther;
}

std::wstring getWellKnownPath(int folder, bool create) {
    WCHAR path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, folder, create ? TRUE : FALSE))
        throw vexception(L"SHGetSpecialFolderPath failed for index " + std::to_wstring(folder),
                         frameOf("getWellKnownPath", __LINE__));
    return path;
}

namespace IP {

std::list<std::string> getAddresses() {
    // The table may grow between the size query and the read; a few rounds settle it.
    const int kMaxRounds = 8;
    std::vector<DWORD> buffer;
    ULONG size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    for (int round = 0; round < kMaxRounds && result == ERROR_INSUFFICIENT_BUFFER; ++round) {
        // The first round passes null and size 0, which yields the needed size; the next one reads
        // the table. If the buffer is still too small after the last round, that code is raised
        // below.
        auto* table = buffer.empty() ? nullptr : reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
        result = GetIpAddrTable(table, &size, TRUE);
        if (result == ERROR_INSUFFICIENT_BUFFER) buffer.assign((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    }
    if (result != NO_ERROR) throwOsError(L"Unable to get ip addresses", result, frameOf("IP::getAddresses", __LINE__));

    const auto* table = reinterpret_cast<const MIB_IPADDRTABLE*>(buffer.data());
    std::list<std::string> addresses;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        std::string address = dottedAddress(table->table[i].dwAddr);
        if (address != "0.0.0.0" && address != "127.0.0.1") addresses.push_back(address);
    }
    return addresses;
}

}  // namespace IP

int validatePasswordPolicy(const std::wstring& userName, const std::wstring& password) {
    LoadedModule netapi(L"Netapi32.dll");
    auto* validate = netapi.function<NetValidatePasswordPolicyFunction>("NetValidatePasswordPolicy");
    auto* release = netapi.function<NetValidatePasswordPolicyFreeFunction>("NetValidatePasswordPolicyFree");
    // Both exports are required, since the output record of the one must be freed by the other.
    if (validate == nullptr || release == nullptr) return kPasswordValid;

    // The input structure takes pointers to writable text, so it gets local copies instead of the
    // caller's const strings.
    std::wstring clearPassword = password;
    std::wstring account = userName;
    NET_VALIDATE_PASSWORD_CHANGE_INPUT_ARG input{};
    input.ClearPassword = clearPassword.data();
    input.UserAccountName = account.data();
    input.PasswordMatch = TRUE;
    LPVOID output = nullptr;
    NET_API_STATUS status = validate(nullptr, nullptr, NetValidatePasswordChange, &input, &output);
    std::fill(clearPassword.begin(), clearPassword.end(), L'\0');
    if (status != NERR_Success) throwWin32Error(L"Unable to validate password policy", status);

    // `status` only tells whether the check ran; the verdict on the password is in the output
    // record and must be copied out before the record is released.
    NET_API_STATUS validationStatus = static_cast<NET_VALIDATE_OUTPUT_ARG*>(output)->ValidationStatus;
    release(&output);
    return passwordPolicyResult(validationStatus);
}
