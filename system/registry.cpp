#include "system/registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "system/exception_frame.h"
#include "system/file_name.h"
#include "system/handle_owners.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

// The data of a REG_SZ: the text up to its first NUL, and one terminating NUL.
std::vector<BYTE> stringData(const std::wstring& text) {
    const std::wstring terminated = text.substr(0, text.find(L'\0')) + L'\0';
    std::vector<BYTE> data(terminated.size() * sizeof(wchar_t));
    std::memcpy(data.data(), terminated.data(), data.size());
    return data;
}

// The RegGetValueW flag that opens a subkey in the view the access flag of `view` chooses.
DWORD subkeyViewFlag(RegistryView view) {
    const REGSAM access = registry::viewFlags(view);
    if (access & KEY_WOW64_64KEY) return RRF_SUBKEY_WOW6464KEY;
    if (access & KEY_WOW64_32KEY) return RRF_SUBKEY_WOW6432KEY;
    return 0;
}

// Reads one value of root\subKey whole, as stored, in `view`: in one call into a buffer that holds
// most values, and again into one of the size the first read answers when it was too small (a
// key may hold tens of thousands of values, so its largest is not looked for). Strings come with
// their terminator even when stored without it, which none of the readers below keeps. Returns
// the Win32 code.
LONG readValue(HKEY root, const std::wstring& subKey, const std::wstring& valueName, RegistryView view, DWORD& type,
               std::vector<BYTE>& data) {
    constexpr DWORD kUsualSize = 256;
    const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND | subkeyViewFlag(view);
    DWORD size = kUsualSize;
    LONG result = ERROR_MORE_DATA;
    // Another process may make the value longer between two reads.
    while (result == ERROR_MORE_DATA) {
        data.assign(size, 0);
        result = RegGetValueW(root, subKey.c_str(), valueName.c_str(), flags, &type, data.data(), &size);
    }
    data.resize(result == ERROR_SUCCESS ? size : 0);
    // A key deleted behind an open handle is absent, as opening it tells.
    return result == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : result;
}

// The wide characters of string data. A value stored without its terminating NUL is read
// whole rather than losing its last character; a partial trailing character is dropped.
std::wstring charactersOf(const std::vector<BYTE>& data) {
    std::wstring characters(data.size() / sizeof(wchar_t), L'\0');
    if (!characters.empty()) std::memcpy(characters.data(), data.data(), characters.size() * sizeof(wchar_t));
    return characters;
}

std::wstring terminatedText(const std::vector<BYTE>& data) {
    const std::wstring characters = charactersOf(data);
    return characters.substr(0, characters.find(L'\0'));
}

// The strings of REG_MULTI_SZ data (up to the first empty one), joined by line feeds.
std::wstring multiStringText(const std::vector<BYTE>& data) {
    const std::wstring characters = charactersOf(data);
    std::wstring joined;
    size_t start = 0;
    for (bool first = true; start < characters.size(); first = false) {
        const size_t end = std::min(characters.find(L'\0', start), characters.size());
        if (end == start) break;
        if (!first) joined += L'\n';
        joined += characters.substr(start, end - start);
        start = end + 1;
    }
    return joined;
}

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

bool windowsIs64Bit() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64;
}

std::wstring valuePath(const std::wstring& subKey, const std::wstring& valueName) {
    return L"'" + subKey + L"\\" + valueName + L"'";
}

}  // namespace

bool runsUnderWow64() {
    // Looked up on each call rather than once: tests change the machine (and its Windows
    // version) between runs inside one process.
    typedef BOOL(WINAPI * IsWow64ProcessFunction)(HANDLE, PBOOL);
    const HMODULE kernel = GetModuleHandleW(L"kernel32");
    const FARPROC address = kernel ? GetProcAddress(kernel, "IsWow64Process") : nullptr;
    // Through the generic function type, which converts to any other without a warning.
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void (*)()>(address));
    if (!isWow64Process) return false;
    BOOL wow64 = FALSE;
    isWow64Process(GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}

registry::registry(HKEY root, const std::wstring& subKey, REGSAM accessMask, bool openExisting) {
    if (openExisting)
        open(root, subKey, accessMask);
    else
        create(root, subKey, accessMask);
}

registry::registry(HKEY root, const wchar_t* subKey, REGSAM accessMask, bool openExisting)
    : registry(root, std::wstring(subKey ? subKey : L""), accessMask, openExisting) {}

void registry::open(HKEY root, const std::wstring& subKey, REGSAM accessMask) {
    const LONG result = RegOpenKeyExW(root, subKey.c_str(), 0, accessMask, key_.receive());
    if (result != ERROR_SUCCESS) {
        key_.release();  // a failed open leaves no key to close
        throwOsError(L"RegOpenKeyEx subKey=" + subKey, static_cast<DWORD>(result), frameOf("registry::open"));
    }
}

void registry::create(HKEY root, const std::wstring& subKey, REGSAM accessMask) {
    const LONG result = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, accessMask, nullptr,
                                        key_.receive(), nullptr);
    if (result != ERROR_SUCCESS) {
        key_.release();  // a failed create leaves no key to close
        throwOsError(L"RegCreateKeyEx subKey=" + subKey, static_cast<DWORD>(result), frameOf("registry::create"));
    }
}

void registry::set(const std::wstring& name, const std::wstring& text) {
    const std::vector<BYTE> data = stringData(text);
    const LONG result =
        RegSetValueExW(key_.get(), name.c_str(), 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
    if (result != ERROR_SUCCESS)
        throwOsError(L"RegSetValueEx valueName=" + name, static_cast<DWORD>(result), frameOf("registry::set"));
}

void registry::set(const std::wstring& name, DWORD number) {
    const LONG result =
        RegSetValueExW(key_.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    if (result != ERROR_SUCCESS)
        throwOsError(L"RegSetValueEx valueName=" + name, static_cast<DWORD>(result), frameOf("registry::set"));
}

void registry::subValues(std::list<std::wstring>& names) const {
    DWORD longestName = 0;
    const LONG result = RegQueryInfoKeyW(key_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         &longestName, nullptr, nullptr, nullptr);
    if (result != ERROR_SUCCESS)
        throwOsError(L"RegQueryInfoKey", static_cast<DWORD>(result), frameOf("registry::subValues"));
    std::vector<wchar_t> name(static_cast<size_t>(longestName) + 2);
    for (DWORD index = 0;; ++index) {
        DWORD size = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key_.get(), index, name.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return;
        names.emplace_back(name.data(), size);
    }
}

void registry::subKeys(std::list<std::wstring>& names) const {
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD size = 256;
        if (RegEnumKeyExW(key_.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return;
        names.emplace_back(name, size);
    }
}

LONG registry::lookup(HKEY root, const std::wstring& subKey, const std::wstring& valueName, DWORD& number,
                      RegistryView view) {
    RegistryKeyHandle key;
    LONG result = RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | viewFlags(view), key.receive());
    if (result != ERROR_SUCCESS) return result;
    DWORD type = REG_NONE;
    DWORD data = 0;
    DWORD size = sizeof data;
    result = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    key.close();
    if (result != ERROR_SUCCESS) return result;
    if (type != REG_DWORD)
        throw vexception(L"RegQueryValueEx invalid type of " + valuePath(subKey, valueName),
                         frameOf("registry::lookup"));
    if (size != sizeof data)
        throw vexception(L"RegQueryValueEx invalid size of " + valuePath(subKey, valueName),
                         frameOf("registry::lookup"));
    number = data;
    return ERROR_SUCCESS;
}

LONG registry::lookup(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& text,
                      DWORD expectedType, RegistryView view) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    const LONG result = readValue(root, subKey, valueName, view, type, data);
    if (result != ERROR_SUCCESS) return result;
    const bool accepted = type == expectedType || (isStringType(type) && isStringType(expectedType));
    if (!accepted)
        throw vexception(L"RegQueryValueEx invalid type of " + valuePath(subKey, valueName),
                         frameOf("registry::lookup"));
    text = terminatedText(data);
    if (type == REG_EXPAND_SZ) text = VFileName::expandEnvironmentStrings(text);
    return ERROR_SUCCESS;
}

std::wstring registry::getstr(HKEY root, const std::wstring& subKey, const std::wstring& valueName,
                              DWORD expectedType) {
    std::wstring text;
    const LONG result = lookup(root, subKey, valueName, text, expectedType, RegistryView::processDefault);
    if (result != ERROR_SUCCESS)
        throwOsError(
            L"lookup subKey=" + subKey + L" value=" + valueName + L" with type " + std::to_wstring(expectedType),
            static_cast<DWORD>(result), frameOf("registry::getstr"));
    return text;
}

LONG registry::getValueAsText(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& text,
                              RegistryView view) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    const LONG result = readValue(root, subKey, valueName, view, type, data);
    if (result != ERROR_SUCCESS) return result;
    switch (type) {
        case REG_SZ: text = terminatedText(data); break;
        case REG_EXPAND_SZ: text = VFileName::expandEnvironmentStrings(terminatedText(data)); break;
        case REG_DWORD: {
            DWORD number = 0;
            std::memcpy(&number, data.data(), std::min(data.size(), sizeof number));
            text = std::to_wstring(number);
            break;
        }
        case REG_MULTI_SZ: text = multiStringText(data); break;
        default: text.clear();
    }
    return ERROR_SUCCESS;
}

LONG registry::getStoredText(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& text) {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    const LONG result = readValue(root, subKey, valueName, RegistryView::processDefault, type, data);
    if (result == ERROR_SUCCESS) text = terminatedText(data);
    return result;
}

LONG registry::write(HKEY root, const std::wstring& subKey, const std::wstring& valueName, const std::wstring& text) {
    RegistryKeyHandle key;
    const LONG result = RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                                        nullptr, key.receive(), nullptr);
    if (result != ERROR_SUCCESS) return result;
    const std::vector<BYTE> data = stringData(text);
    return RegSetValueExW(key.get(), valueName.c_str(), 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
}

void registry::readAllValues(const std::wstring& keyPath,
                             std::map<std::string, std::map<std::string, std::string>>& values) {
    std::list<std::wstring> subkeyNames;
    {
        registry parent(HKEY_LOCAL_MACHINE, keyPath, KEY_ENUMERATE_SUB_KEYS, false);
        parent.subKeys(subkeyNames);
    }
    for (const std::wstring& subkeyName : subkeyNames) {
        const std::wstring path = VFileName::combine(keyPath, subkeyName);
        std::list<std::wstring> valueNames;
        {
            registry child(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE, false);
            child.subValues(valueNames);
        }
        for (const std::wstring& valueName : valueNames)
            values[cstr(subkeyName, CP_UTF8)][cstr(valueName, CP_UTF8)] =
                cstr(getstr(HKEY_LOCAL_MACHINE, path, valueName, REG_SZ), CP_UTF8);
    }
}

REGSAM registry::viewFlags(RegistryView view) {
    switch (view) {
        case RegistryView::bits32: return KEY_WOW64_32KEY;
        case RegistryView::bits64: return KEY_WOW64_64KEY;
        // The native registry of a 64-bit Windows is the 64-bit one, for a 32-bit process (under
        // WOW64) as for a 64-bit process (which does not run under WOW64).
        case RegistryView::native: return runsUnderWow64() || windowsIs64Bit() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
        default: return 0;
    }
}
