/*
 * Walks the directories, registry keys, services and Installer products of a request and turns
 * what it finds into lines of text. describeInstallerState hands one vector to the helpers, which
 * append to it, and the final sort makes the order of those calls irrelevant. Paths are folded to
 * lower case, while file contents and registry texts are escaped so that each fact stays on one
 * line. A directory or key that cannot be opened leaves no line, whereas a service or product
 * property leaves a marker. requestArguments and parseRequest carry a request through a command
 * line and must agree on the option names.
 */
#include "tests/conformance/against_wine/installer_state.h"

#ifdef _WIN32
#include <windows.h>
#include <msi.h>
#include <winsvc.h>
#else
#include "platform/api/windows.h"
#endif

#include <algorithm>
#include <cstdio>
#include <map>

namespace conformance {

namespace {

std::string utf8(const std::wstring& text) {
    // The conversion call rejects a length of zero, so empty text must not reach it.
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    // The first call only measures. With an explicit length no terminator is counted, and zeros
    // inside the text are converted like other characters.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, &result[0], size, nullptr, nullptr);
    return result;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The cast matters where char is signed: bytes of 0x80 and up, the parts of longer UTF-8
        // sequences, would otherwise look negative and be escaped.
        if (static_cast<unsigned char>(c) >= 0x20 && c != '\\') {
            out += c;
        } else if (c == '\\') {
            // Doubling the backslash keeps the output unambiguous: a line feed becomes \x0a, while
            // those four characters in the source text become \\x0a.
            out += "\\\\";
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(c));
            out += code;
        }
    }
    return out;
}

// Key paths and value names compare without regard to case, as Windows looks them up.
std::string folded(const std::wstring& text) {
    std::string out = utf8(text);
    // Only ASCII letters change. The bytes of longer UTF-8 sequences are all 0x80 or above, so
    // this cannot damage them.
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
    return out;
}

// ---- files ------------------------------------------------------------------------------------------

std::string fileContent(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // The marker takes the place of the content, so a file that cannot be opened still gets its
    // line.
    if (file == INVALID_HANDLE_VALUE) return "(unreadable)";
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
    CloseHandle(file);
    return content;
}

void listDirectory(const std::wstring& directory, std::vector<std::string>& lines) {
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        // Following these two entries would recurse without end. The continue jumps to the loop
        // condition, so the search still advances.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = directory + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The directory has a line of its own, so an empty one shows up too.
            lines.push_back("directory " + folded(path));
            listDirectory(path, lines);
        } else {
            lines.push_back("file " + folded(path) + " = " + escaped(fileContent(path)));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// ---- registry ---------------------------------------------------------------------------------------

std::string valueText(DWORD type, const std::vector<BYTE>& data) {
    // Strings may be stored with or without terminators; stripping them at the end gives both
    // forms the same text. The size is in bytes, hence the division.
    const auto wide = [&] {
        std::wstring text(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        return escaped(utf8(text));
    };
    switch (type) {
        case REG_SZ: return "sz " + wide();
        case REG_EXPAND_SZ: return "expand_sz " + wide();
        // Zeros between the strings survive as escapes: "a", "b" and the closing terminators give
        // "multi_sz a\x00b".
        case REG_MULTI_SZ: return "multi_sz " + wide();
        case REG_DWORD: {
            DWORD number = 0;
            // Copies at most four bytes; shorter data leaves the remaining bytes of the number
            // zero.
            std::copy_n(data.begin(), std::min<std::size_t>(data.size(), sizeof number),
                        reinterpret_cast<BYTE*>(&number));
            return "dword " + std::to_string(number);
        }
        default: {
            // Other types show their number and raw bytes: type 3 with the bytes 01 and FF gives
            // "type 3 01ff".
            std::string hex = "type " + std::to_string(type) + " ";
            char digits[4];
            for (BYTE b : data) std::snprintf(digits, sizeof digits, "%02x", b), hex += digits;
            return hex;
        }
    }
}

void listKey(const std::wstring& path, REGSAM view, const std::string& viewName, std::vector<std::string>& lines) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
    // Written before the values, so that a key without values or subkeys is still seen.
    lines.push_back(viewName + " " + folded(path));
    // Holds the longest value name the registry allows, 16383 characters, and its terminator.
    WCHAR name[16384];
    std::vector<BYTE> data(65536);
    for (DWORD index = 0;; ++index) {
        // The call overwrites both sizes with the lengths it found, so they must be set to the
        // full capacities again for each value.
        DWORD nameSize = 16384, dataSize = static_cast<DWORD>(data.size()), type = 0;
        if (RegEnumValueW(key, index, name, &nameSize, nullptr, &type, data.data(), &dataSize) != ERROR_SUCCESS) break;
        // On return nameSize leaves out the terminator. A key's default value has an empty name,
        // so nothing stands between the colon and the equals sign.
        lines.push_back(viewName + " " + folded(path) + " : " + folded(std::wstring(name, nameSize)) + " = " +
                        valueText(type, std::vector<BYTE>(data.begin(), data.begin() + dataSize)));
    }
    // Subkey names are gathered first so that this key can be closed before the recursion; however
    // deep the tree, one key is open at a time.
    std::vector<std::wstring> subkeys;
    for (DWORD index = 0;; ++index) {
        // Key names have at most 255 characters, plus the terminator.
        DWORD nameSize = 256;
        if (RegEnumKeyExW(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.emplace_back(name, nameSize);
    }
    RegCloseKey(key);
    for (const std::wstring& subkey : subkeys) listKey(path + L"\\" + subkey, view, viewName, lines);
}

// ---- services ---------------------------------------------------------------------------------------

void describeService(const std::wstring& name, std::vector<std::string>& lines) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // Without a manager the service stays null too, so both failures end in the "absent" line.
    SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG) : nullptr;
    const std::string prefix = "service " + folded(name);
    if (!service) {
        lines.push_back(prefix + " absent");
    } else {
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        // The strings of the configuration lie in the same buffer and the structure points to
        // them, so the buffer must outlive every use of config.
        auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGW>(buffer.data());
        if (QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
            std::wstring dependencies;
            // The list is a run of terminated strings closed by an empty one. Each step skips a
            // string and its terminator, so "A" and "B" become "A;B;".
            for (const WCHAR* at = config->lpDependencies; at && *at; at += std::wstring(at).size() + 1)
                dependencies += std::wstring(at) + L";";
            lines.push_back(prefix + " display " + escaped(utf8(config->lpDisplayName)));
            lines.push_back(prefix + " image " + escaped(utf8(config->lpBinaryPathName)));
            lines.push_back(prefix + " start " + std::to_string(config->dwStartType));
            lines.push_back(prefix + " type " + std::to_string(config->dwServiceType));
            lines.push_back(prefix + " dependencies " + escaped(utf8(dependencies)));
        }
        CloseServiceHandle(service);
    }
    if (manager) CloseServiceHandle(manager);
}

// ---- the Installer's registration ----------------------------------------------------------------------

std::string productInfo(const std::wstring& product, const WCHAR* property) {
    WCHAR value[1024] = {};
    DWORD size = 1024;
    const UINT result = MsiGetProductInfoW(product.c_str(), property, value, &size);
    // A failure becomes part of the line, so error codes are compared as well: an unknown product
    // gives "(error 1605)".
    return result == ERROR_SUCCESS ? escaped(utf8(value)) : "(error " + std::to_string(result) + ")";
}

void describeProduct(const std::wstring& product, const std::vector<std::wstring>& features,
                     std::vector<std::string>& lines) {
    const std::string prefix = "product " + utf8(product) + " ";
    for (const WCHAR* property :
         {INSTALLPROPERTY_VERSIONSTRING, INSTALLPROPERTY_PRODUCTNAME, INSTALLPROPERTY_PUBLISHER,
          INSTALLPROPERTY_INSTALLLOCATION, INSTALLPROPERTY_INSTALLDATE, INSTALLPROPERTY_LOCALPACKAGE})
        lines.push_back(prefix + utf8(property) + " = " + productInfo(product, property));
    // The state is printed as its number, for example 3 for a feature installed locally.
    for (const std::wstring& feature : features)
        lines.push_back(prefix + "feature " + utf8(feature) + " = " +
                        std::to_string(MsiQueryFeatureStateW(product.c_str(), feature.c_str())));
    const std::wstring entry = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    // The entry lies in one view or the other depending on the package, so both are listed, under
    // prefixes that differ from those of the requested keys.
    listKey(entry, KEY_WOW64_64KEY, "entry", lines);
    listKey(entry, KEY_WOW64_32KEY, "entry32", lines);
}

}  // namespace

std::vector<std::wstring> requestArguments(const InstallerStateRequest& request) {
    std::vector<std::wstring> arguments;
    const auto add = [&](const wchar_t* option, const std::vector<std::wstring>& items) {
        // Each item repeats its option: the keys A and B become --key A --key B. An empty list
        // adds nothing.
        for (const std::wstring& item : items) arguments.insert(arguments.end(), {option, item});
    };
    add(L"--directory", request.directories);
    add(L"--key", request.keys);
    add(L"--service", request.services);
    add(L"--product", request.products);
    add(L"--upgrade-code", request.upgradeCodes);
    add(L"--feature", request.features);
    return arguments;
}

InstallerStateRequest parseRequest(const std::vector<std::wstring>& arguments) {
    InstallerStateRequest request;
    // The pointers lead into the local request, so storing through the map fills its fields
    // directly.
    const std::map<std::wstring, std::vector<std::wstring>*> lists = {
        {L"--directory", &request.directories}, {L"--key", &request.keys},
        {L"--service", &request.services},      {L"--product", &request.products},
        {L"--upgrade-code", &request.upgradeCodes}, {L"--feature", &request.features}};
    // The bound guarantees that a value follows the option; an option at the very end is ignored.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        auto list = lists.find(arguments[i]);
        // Advancing here consumes the value, so a value that looks like an option is not read as
        // one: --key --service asks for a key named "--service".
        if (list != lists.end()) list->second->push_back(arguments[++i]);
    }
    return request;
}

std::vector<std::string> describeInstallerState(const InstallerStateRequest& request) {
    std::vector<std::string> lines;
    for (const std::wstring& directory : request.directories) listDirectory(directory, lines);
    for (const std::wstring& key : request.keys) {
        listKey(key, KEY_WOW64_32KEY, "reg32", lines);
        listKey(key, KEY_WOW64_64KEY, "reg64", lines);
    }
    for (const std::wstring& service : request.services) describeService(service, lines);
    // A product code is a GUID in braces, 38 characters, plus the terminator.
    WCHAR code[39];
    for (DWORD index = 0; MsiEnumProductsW(index, code) == ERROR_SUCCESS; ++index)
        lines.push_back("installed " + utf8(code));
    for (const std::wstring& upgradeCode : request.upgradeCodes)
        for (DWORD index = 0; MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, code) == ERROR_SUCCESS; ++index)
            lines.push_back("related " + utf8(upgradeCode) + " " + utf8(code));
    for (const std::wstring& product : request.products) describeProduct(product, request.features, lines);
    // Files, values and products are enumerated in an order that may differ between systems;
    // sorting removes that difference.
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace conformance
