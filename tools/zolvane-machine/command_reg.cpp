// zolvane-machine reg: read and change the machine's registry through the registry calls.
//   reg get KEY [VALUE]            the data of a value (the default value without VALUE)
//   reg set KEY VALUE TYPE DATA..  write a value, creating the key
//   reg list KEY                   subkeys ("name\") then values ("name<TAB>TYPE<TAB>data")
//   reg delete KEY [VALUE]         remove a value, or the key with everything below it
// --32 / --64 choose the registry view. Exit 0 success, 1 failure (absent key or value), 2 usage.
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "platform/api/windows.h"
#include "platform/machine/hex_text.h"
#include "platform/machine/wide_text.h"
#include "system/handle_owners.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

// A failure of a registry call, reported with its Win32 code (exit 1).
struct RegistryFailure : std::runtime_error {
    // The code is passed in because registry calls return their error instead of leaving it for
    // GetLastError.
    RegistryFailure(const std::string& what, LONG code)
        : std::runtime_error(what + " (error " + std::to_string(code) + ")") {}
};

struct KeyName {
    // One of the predefined root handles, which are not opened here and need no closing.
    HKEY root;
    // Without the backslash after the root name; empty when the text names the root itself.
    std::wstring subKey;
};

// "HKLM\SOFTWARE\X" or "HKEY_LOCAL_MACHINE\SOFTWARE\X" (any case) into its root and subkey.
KeyName parseKeyName(const std::string& text) {
    static const struct {
        const char* shortName;
        const char* longName;
        HKEY root;
    } roots[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},   {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},     {"HKU", "HKEY_USERS", HKEY_USERS},
        {"HKCC", "HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
    };
    const std::wstring wide = platform::fromUtf8(text);
    // For "HKLM\SOFTWARE\X" this is 4, which gives the root "HKLM" and the subkey "SOFTWARE\X".
    // For a bare "HKLM" it is npos: substr then takes the whole text as the root name, and the
    // subkey stays empty.
    const size_t separator = wide.find(L'\\');
    const std::wstring rootName = wide.substr(0, separator);
    for (const auto& candidate : roots) {
        if (platform::equalsNoCase(rootName, platform::fromUtf8(candidate.shortName)) ||
            platform::equalsNoCase(rootName, platform::fromUtf8(candidate.longName)))
            return KeyName{candidate.root, separator == std::wstring::npos ? L"" : wide.substr(separator + 1)};
    }
    throw UsageError("unknown root key in '" + text + "' (HKLM, HKCU, HKCR, HKU or HKCC)");
}

// The result is an access bit that callers combine with the rights they ask for in openKey. Zero
// leaves the choice of view to the registry's default for this process.
REGSAM viewOption(const ParsedArguments& parsed) {
    if (parsed.has("32") && parsed.has("64")) throw UsageError("give --32 or --64, not both");
    if (parsed.has("32")) return KEY_WOW64_32KEY;
    if (parsed.has("64")) return KEY_WOW64_64KEY;
    return 0;
}

// The key, opened or (with `create`) created with its missing parents; raises RegistryFailure.
RegistryKeyHandle openKey(const KeyName& name, REGSAM access, bool create) {
    RegistryKeyHandle key;
    // Creating also opens a key that already exists. Only setValue asks for it; reading, listing
    // and deleting take the other branch, so an absent key is a failure there and is not created
    // by the attempt.
    const LONG result =
        create ? RegCreateKeyExW(name.root, name.subKey.c_str(), 0, nullptr, 0, access, nullptr, key.receive(), nullptr)
               : RegOpenKeyExW(name.root, name.subKey.c_str(), 0, access, key.receive());
    if (result != ERROR_SUCCESS)
        throw RegistryFailure((create ? "cannot create key " : "cannot open key ") + platform::toUtf8(name.subKey),
                              result);
    return key;
}

// ---- value types and data ---------------------------------------------------------------------

struct TypeName {
    DWORD type;
    const char* name;
};
// Read in both directions, by typeName for printing and by typeOf for parsing, so a type added
// here is known to both. dataOf and dataText still choose the format: without a case of its own a
// type is written and printed as hexadecimal.
const TypeName kTypes[] = {
    {REG_NONE, "REG_NONE"},     {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

// A type outside the table is printed by number, 8 as "REG_8". typeOf does not take that form
// back.
std::string typeName(DWORD type) {
    for (const TypeName& known : kTypes)
        if (known.type == type) return known.name;
    return "REG_" + std::to_string(type);
}

// The comparison is exact: "REG_SZ" is found, "reg_sz" is a usage error.
DWORD typeOf(const std::string& name) {
    for (const TypeName& known : kTypes)
        if (name == known.name) return known.type;
    throw UsageError("unknown value type " + name);
}

// Copies the characters as they lie in memory and adds no terminator; dataOf appends the NULs
// before it calls this.
std::vector<BYTE> bytesOf(const std::wstring& characters) {
    std::vector<BYTE> data(characters.size() * sizeof(wchar_t));
    if (!data.empty()) std::memcpy(data.data(), characters.data(), data.size());
    return data;
}

// The division drops an incomplete last character, so dataText checks that the size is a multiple
// of sizeof(wchar_t) before it gets here.
std::wstring charactersOf(const std::vector<BYTE>& data) {
    std::wstring characters(data.size() / sizeof(wchar_t), L'\0');
    if (!characters.empty()) std::memcpy(characters.data(), data.data(), characters.size() * sizeof(wchar_t));
    return characters;
}

// Accepts the whole text as a number from 0 to `largest`, or raises a usage error. Callers rely on
// that limit when they cast the result to a narrower type.
uint64_t parseNumber(const std::string& text, uint64_t largest) {
    size_t used = 0;
    unsigned long long number = 0;
    try {
        // stoull would accept a sign and wrap "-1" round to the largest 64-bit number. The
        // exception is a logic_error, so the handler below turns it into the usage error.
        if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument(text);
        // Base 0 reads the prefix: "0x10" is 16, "010" is octal 8 and "10" is ten. A number beyond
        // 64 bits raises out_of_range, also a logic_error, and is reported as not a number.
        number = std::stoull(text, &used, 0);
    } catch (const std::logic_error&) {
        throw UsageError("'" + text + "' is not a number");
    }
    // stoull stops at the first character it cannot use: "12x" gives 12 with used at 2, while the
    // text has 3 characters.
    if (used != text.size()) throw UsageError("'" + text + "' is not a number");
    if (number > largest) throw UsageError("'" + text + "' is too large");
    return number;
}

// Spaces and commas are dropped wherever they stand, so "de ad,be" gives the three bytes DE AD BE.
// An empty text passes the check and gives no bytes, which makes an empty value possible.
std::vector<BYTE> parseHex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ',') digits += c;
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw UsageError("'" + text + "' is not hexadecimal bytes");
    std::vector<BYTE> data;
    for (size_t i = 0; i < digits.size(); i += 2)
        data.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return data;
}

// The strings of a REG_MULTI_SZ: each DATA argument, each split at the two characters "\0".
std::vector<std::string> multiStrings(const std::vector<std::string>& arguments) {
    std::vector<std::string> strings;
    for (const std::string& argument : arguments) {
        size_t start = 0;
        // Steps over two characters, the backslash and the zero: "a\0b" gives "a" and "b". A
        // trailing "\0" leaves an empty string at the end, which dataOf refuses.
        for (size_t found; (found = argument.find("\\0", start)) != std::string::npos; start = found + 2)
            strings.push_back(argument.substr(start, found - start));
        strings.push_back(argument.substr(start));
    }
    return strings;
}

// Builds the bytes exactly as they are stored, terminators included. It touches no registry key,
// so setValue can call it before it creates one.
std::vector<BYTE> dataOf(DWORD type, const std::vector<std::string>& arguments) {
    if (type == REG_MULTI_SZ) {
        std::wstring characters;
        for (const std::string& text : multiStrings(arguments)) {
            // An empty string would put two NULs in a row, which marks the end of the list, and
            // readers would lose what follows.
            if (text.empty()) throw UsageError("REG_MULTI_SZ cannot hold an empty string");
            characters += platform::fromUtf8(text) + L'\0';
        }
        // Each string brought its own NUL and this one ends the list: "a" and "b" become a, NUL,
        // b, NUL, NUL. With no DATA at all only this NUL is written.
        return bytesOf(characters + L'\0');
    }
    if (arguments.size() != 1) throw UsageError(typeName(type) + " takes exactly one DATA");
    const std::string& text = arguments[0];
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: return bytesOf(platform::fromUtf8(text) + L'\0');
        case REG_DWORD: {
            // The limit keeps the cast from cutting anything off: 4294967296 is refused, not
            // stored as 0.
            const auto number = static_cast<DWORD>(parseNumber(text, 0xFFFFFFFFu));
            return std::vector<BYTE>(reinterpret_cast<const BYTE*>(&number),
                                     reinterpret_cast<const BYTE*>(&number) + 4);
        }
        case REG_QWORD: {
            const auto number = static_cast<ULONGLONG>(parseNumber(text, UINT64_MAX));
            return std::vector<BYTE>(reinterpret_cast<const BYTE*>(&number),
                                     reinterpret_cast<const BYTE*>(&number) + 8);
        }
        // REG_BINARY and REG_NONE end here.
        default: return parseHex(text);
    }
}

// The strings held by string data: up to each NUL, the last one also without its terminator.
std::vector<std::string> stringsOf(const std::vector<BYTE>& data) {
    // With the trailing NULs removed, a, NUL, b, NUL, NUL is split into "a" and "b". The last push
    // runs even when nothing is left, so the result has at least one string, and dataText may take
    // front() of it for empty data.
    std::wstring characters = charactersOf(data);
    while (!characters.empty() && characters.back() == L'\0') characters.pop_back();
    std::vector<std::string> strings;
    size_t start = 0;
    for (size_t found; (found = characters.find(L'\0', start)) != std::wstring::npos; start = found + 1)
        strings.push_back(platform::toUtf8(characters.substr(start, found - start)));
    strings.push_back(platform::toUtf8(characters.substr(start)));
    return strings;
}

// Data as `reg get` prints it; REG_MULTI_SZ strings are joined by `separator`.
std::string dataText(DWORD type, const std::vector<BYTE>& data, const std::string& separator) {
    // The stored type does not guarantee the size. A REG_DWORD that is not 4 bytes long falls
    // through to the hexadecimal form at the end, as does string data with an incomplete
    // character.
    if (type == REG_DWORD && data.size() == 4) {
        DWORD number;
        std::memcpy(&number, data.data(), 4);
        return std::to_string(number);
    }
    if (type == REG_QWORD && data.size() == 8) {
        ULONGLONG number;
        std::memcpy(&number, data.data(), 8);
        return std::to_string(number);
    }
    // Only the text up to the first NUL is shown; characters after it are not printed.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % sizeof(wchar_t) == 0) return stringsOf(data).front();
    if (type == REG_MULTI_SZ && data.size() % sizeof(wchar_t) == 0) {
        std::string joined;
        for (const std::string& text : stringsOf(data)) joined += (joined.empty() ? "" : separator) + text;
        return joined;
    }
    return platform::hexOfBytes(data.data(), data.size());
}

// ---- subcommands --------------------------------------------------------------------------------

ParsedArguments parseRegArguments(const std::vector<std::string>& arguments, size_t least, size_t most) {
    // runReg has already cut off the action, so positional[0] is KEY. The count is checked before
    // machineOption, which lets a usage error end the command first.
    ParsedArguments parsed = parseArguments(arguments, {"root"}, {"32", "64"});
    if (parsed.positional.size() < least || parsed.positional.size() > most)
        throw UsageError("wrong number of arguments");
    machineOption(parsed);
    return parsed;
}

int getValue(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseRegArguments(arguments, 1, 2);
    const RegistryKeyHandle key =
        openKey(parseKeyName(parsed.positional[0]), KEY_QUERY_VALUE | viewOption(parsed), false);
    // The empty name stands for the key's default value.
    const std::wstring name = parsed.positional.size() > 1 ? platform::fromUtf8(parsed.positional[1]) : L"";
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call reports only the type and the size, which sets the length of the
    // buffer for the second call.
    LONG result = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    // A value that grew since the first call no longer fits, and the error is reported like any
    // other.
    if (result == ERROR_SUCCESS) result = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
    if (result != ERROR_SUCCESS) throw RegistryFailure("cannot read value '" + platform::toUtf8(name) + "'", result);
    // size now holds the bytes really read, which can be fewer than were announced.
    data.resize(size);
    std::cout << dataText(type, data, "\n") << "\n";
    return kSuccess;
}

int setValue(const std::vector<std::string>& arguments) {
    // Three are enough because REG_MULTI_SZ may have no DATA; dataOf checks the count for the
    // other types.
    const ParsedArguments parsed = parseRegArguments(arguments, 3, SIZE_MAX);
    const DWORD type = typeOf(parsed.positional[2]);
    // Converted before openKey creates anything: a bad type or number leaves no new key behind.
    const std::vector<BYTE> data = dataOf(type, {parsed.positional.begin() + 3, parsed.positional.end()});
    const RegistryKeyHandle key = openKey(parseKeyName(parsed.positional[0]), KEY_SET_VALUE | viewOption(parsed), true);
    const std::wstring name = platform::fromUtf8(parsed.positional[1]);
    const LONG result = RegSetValueExW(key.get(), name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    if (result != ERROR_SUCCESS) throw RegistryFailure("cannot write value '" + parsed.positional[1] + "'", result);
    return kSuccess;
}

int listKey(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseRegArguments(arguments, 1, 1);
    const RegistryKeyHandle key = openKey(parseKeyName(parsed.positional[0]), KEY_READ | viewOption(parsed), false);
    // One more than the longest value name, for the terminating NUL. Both loops below share the
    // buffer.
    std::vector<wchar_t> name(ZO_REG_MAX_VALUE_NAME + 1);
    for (DWORD index = 0;; ++index) {
        // Goes in as the buffer's capacity and comes back as the name's length without the NUL, so
        // it is set anew for each call.
        DWORD size = static_cast<DWORD>(name.size());
        const LONG result = RegEnumKeyExW(key.get(), index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) throw RegistryFailure("cannot list subkeys", result);
        std::cout << platform::toUtf8(std::wstring(name.data(), size)) << "\\\n";
    }
    for (DWORD index = 0;; ++index) {
        DWORD size = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD dataSize = 0;
        LONG result = RegEnumValueW(key.get(), index, name.data(), &size, nullptr, &type, nullptr, &dataSize);
        if (result == ERROR_NO_MORE_ITEMS) break;
        std::vector<BYTE> data(dataSize);
        // The first call replaced the capacity with the name's length, which leaves no room for
        // the NUL; the second call would fail with it.
        size = static_cast<DWORD>(name.size());
        if (result == ERROR_SUCCESS)
            result = RegEnumValueW(key.get(), index, name.data(), &size, nullptr, &type, data.data(), &dataSize);
        if (result != ERROR_SUCCESS) throw RegistryFailure("cannot list values", result);
        data.resize(dataSize);
        // The default value has an empty name and is shown as "@".
        const std::string valueName = size == 0 ? "@" : platform::toUtf8(std::wstring(name.data(), size));
        // Strings are joined by the two characters "\0", not by line ends as in getValue. That
        // keeps the list's strings from being spread over several lines, in the form multiStrings
        // splits again.
        std::cout << valueName << "\t" << typeName(type) << "\t" << dataText(type, data, "\\0") << "\n";
    }
    return kSuccess;
}

int deleteEntry(const std::vector<std::string>& arguments) {
    const ParsedArguments parsed = parseRegArguments(arguments, 1, 2);
    const KeyName keyName = parseKeyName(parsed.positional[0]);
    // The number of arguments decides, not their content: an empty VALUE deletes the default
    // value, while leaving VALUE out deletes the whole key.
    if (parsed.positional.size() == 2) {
        const RegistryKeyHandle key = openKey(keyName, KEY_SET_VALUE | viewOption(parsed), false);
        const LONG result = RegDeleteValueW(key.get(), platform::fromUtf8(parsed.positional[1]).c_str());
        if (result != ERROR_SUCCESS)
            throw RegistryFailure("cannot delete value '" + parsed.positional[1] + "'", result);
        return kSuccess;
    }
    // The tree goes through its parent, opened in the chosen view, so the view applies to it.
    const size_t separator = keyName.subKey.find_last_of(L'\\');
    if (keyName.subKey.empty()) throw UsageError("a root key cannot be deleted");
    // "A\B\C" gives the parent "A\B" and the last part "C". For "A" alone there is no separator,
    // and the parent is the root itself with an empty subkey.
    const KeyName parentName{keyName.root, separator == std::wstring::npos ? L"" : keyName.subKey.substr(0, separator)};
    const std::wstring last = keyName.subKey.substr(separator == std::wstring::npos ? 0 : separator + 1);
    const RegistryKeyHandle parent = openKey(parentName, KEY_ALL_ACCESS | viewOption(parsed), false);
    const LONG result = RegDeleteTreeW(parent.get(), last.c_str());
    if (result != ERROR_SUCCESS) throw RegistryFailure("cannot delete key " + platform::toUtf8(keyName.subKey), result);
    return kSuccess;
}

// The action must come first: an option before it, such as --32, is taken for an unknown action.
// Each subcommand parses the rest by itself.
int runReg(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw UsageError("give get, set, list or delete");
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (arguments[0] == "get") return getValue(rest);
    if (arguments[0] == "set") return setValue(rest);
    if (arguments[0] == "list") return listKey(rest);
    if (arguments[0] == "delete") return deleteEntry(rest);
    throw UsageError("unknown reg action '" + arguments[0] + "'");
}

// The actions and type names in these texts are written by hand, so a change to runReg or kTypes
// has to be repeated here.
const CommandRegistration registration({
    "reg",
    "reg get|set|list|delete [--32|--64] [--root DIR] KEY [VALUE [TYPE DATA...]]",
    "read or change the registry: get KEY [VALUE]; set KEY VALUE TYPE DATA... (REG_SZ, REG_EXPAND_SZ, "
    "REG_DWORD, REG_QWORD, REG_MULTI_SZ with \\0-separated or repeated DATA, REG_BINARY in hex); "
    "list KEY; delete KEY [VALUE]",
    runReg,
});

}  // namespace

}  // namespace zmachine
