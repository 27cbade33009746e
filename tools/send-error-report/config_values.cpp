/*
 * Gathers texts from the registry, from files under the product root and from the system. Registry
 * values pass through queryValue, productRoot turns one of them into a folder prefix ending in a
 * backslash, and readProductFile appends a file name to that prefix. A text that cannot be read
 * comes back empty, so a caller cannot tell a missing value from an empty one.
 */
#include "tools/send-error-report/config_values.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/api/win_registry_ansi.h"
#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "system/handle_owners.h"

namespace {

const char* const kConfigKey = "SOFTWARE\\Quorl\\KRV Config\\Config";
const char* const kBlanks = " \t\r\n";

std::string queryValue(HKEY key, const char* name) {
    DWORD size = 0;
    // The first call only asks for the size. Should the value grow before the second, that call
    // fails and the result is empty.
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0) return {};
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key, name, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) return {};
    data.resize(size);
    // A value stored without its terminator keeps its last character.
    if (!data.empty() && data.back() == 0) data.pop_back();
    return std::string(data.begin(), data.end());
}

}  // namespace

std::string readConfigValue(const char* name) {
    RegistryKeyHandle key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigKey, 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS) return {};
    return queryValue(key.get(), name);
}

std::string trimBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return {};
    // For "  a b\r\n" first is 2 and the last non-blank is at 4, so 4 - 2 + 1 = 3 characters
    // remain: "a b".
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string productRoot() {
    std::string root = readConfigValue("PRODUCT_ROOT_D");
    if (root.empty()) return {};
    if (root.back() != '\\') root += '\\';
    return root;
}

std::string readProductFile(const std::string& root, const std::string& fileName) {
    // Without a product root the name alone would be read from wherever the sender was started.
    if (root.empty()) return {};
    std::ifstream file(machine::hostPath(root + fileName), std::ios::binary);
    if (!file) return {};
    return trimBlanks(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

std::string osVersionText() {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info))) return {};
    return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
}

std::string platformArchId() {
    SYSTEM_INFO info{};
    // The native call describes the machine even to a 32-bit process; anything other than AMD64
    // gives "1".
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? "2" : "1";
}
