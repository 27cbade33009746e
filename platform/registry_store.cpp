/*
 * Keeps registry hives as trees of keys and values that exist in memory only for the length of one
 * call; between calls the text files hold the state. A read or an update takes the lock, loads and
 * parses the hive file, or builds a starting tree if there is none, and hands the tree to the
 * caller's callback. An update then formats the tree and swaps the new file in, still under the
 * lock. The formatter and the parser are inverses and must change together. Lookups depend on
 * subkeys staying sorted by compareNames, so keys should be added through addSubkey.
 */
#include "platform/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/machine.h"
#include "platform/wide_text.h"
#include "platform/win_registry.h"

namespace regstore {

namespace fs = std::filesystem;

// The name also forms the hive's file name in hiveFile, so changing a string here makes loadHive
// miss an existing file and start from a fresh hive.
const char* hiveName(Hive hive) {
    switch (hive) {
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::Users: return "HKEY_USERS";
    case Hive::CurrentConfig: return "HKEY_CURRENT_CONFIG";
    }
    // Reached only by a value outside the enumeration; the switch has no default, which lets a
    // compiler warn when a new hive is not handled.
    return "HKEY_UNKNOWN";
}

// Three spellings mean 32-bit; any other setting, and the default when none is given, counts as
// 64-bit. freshHive uses the answer to decide whether Wow6432Node exists.
bool machineIs64Bit() {
    const std::string architecture = machine::config("native_architecture", "x64");
    return architecture != "x86" && architecture != "i386" && architecture != "0";
}

// ---- names ------------------------------------------------------------------------------------

int compareNames(const std::wstring& a, const std::wstring& b) {
    // Compares upper-cased characters as unsigned numbers, so the order does not depend on the
    // sign of wchar_t. When one name is the beginning of the other, the shorter comes first: "Sub"
    // against "SUBKEY" finds no difference in three characters and gives -1. The order of subkeys
    // in memory and in the hive files follows from this, so a change here affects the binary
    // searches.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto left = static_cast<uint32_t>(platform::upperCase(a[i]));
        const auto right = static_cast<uint32_t>(platform::upperCase(b[i]));
        if (left != right) return left < right ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool sameName(const std::wstring& a, const std::wstring& b) {
    // Folding maps one character to one character, so names of different length cannot match and
    // the size test saves the comparison.
    return a.size() == b.size() && compareNames(a, b) == 0;
}

// ---- the key tree -----------------------------------------------------------------------------

Key* Key::findSubkey(const std::wstring& wanted) const {
    // Binary search: lower_bound gives the first subkey not ordered before the wanted name, which
    // is either the match or the place where it would stand. It works only while subkeys is sorted
    // by compareNames, so a key must not be renamed in place.
    auto place = std::lower_bound(subkeys.begin(), subkeys.end(), wanted,
                                  [](const std::unique_ptr<Key>& key, const std::wstring& name) {
                                      return compareNames(key->name, name) < 0;
                                  });
    if (place != subkeys.end() && sameName((*place)->name, wanted)) return place->get();
    return nullptr;
}

const Value* Key::findValue(const std::wstring& wanted) const {
    // Values are kept in creation order, not sorted, hence the linear search. The pointer returned
    // points into the vector and is invalid once a value is added or removed.
    for (const Value& value : values)
        if (sameName(value.name, wanted)) return &value;
    return nullptr;
}

Key& Key::addSubkey(const std::wstring& wanted) {
    auto place = std::lower_bound(subkeys.begin(), subkeys.end(), wanted,
                                  [](const std::unique_ptr<Key>& key, const std::wstring& name) {
                                      return compareNames(key->name, name) < 0;
                                  });
    // An existing key is returned with the spelling it was created with; the wanted spelling is
    // dropped.
    if (place != subkeys.end() && sameName((*place)->name, wanted)) return **place;
    auto key = std::make_unique<Key>();
    key->name = wanted;
    // Inserting at the place found keeps the order that findSubkey searches by. The vector holds
    // unique_ptrs, so references to sibling keys stay valid when it grows.
    return **subkeys.insert(place, std::move(key));
}

bool Key::removeSubkey(const std::wstring& wanted) {
    auto place = std::find_if(subkeys.begin(), subkeys.end(),
                              [&](const std::unique_ptr<Key>& key) { return sameName(key->name, wanted); });
    if (place == subkeys.end()) return false;
    // The key owns its subkeys, so the whole subtree goes with it, and pointers to any key below
    // it become invalid.
    subkeys.erase(place);
    return true;
}

bool Key::removeValue(const std::wstring& wanted) {
    auto place = std::find_if(values.begin(), values.end(),
                              [&](const Value& value) { return sameName(value.name, wanted); });
    if (place == values.end()) return false;
    values.erase(place);
    return true;
}

void Key::setValue(const std::wstring& wanted, DWORD type, std::vector<BYTE> data) {
    // A replaced value keeps its position as well as its name, so the order of values in the file
    // does not change when data is rewritten.
    for (Value& value : values) {
        if (!sameName(value.name, wanted)) continue;
        value.type = type;
        value.data = std::move(data);
        return;
    }
    values.push_back(Value{wanted, type, std::move(data)});
}

Key* Key::find(const std::vector<std::wstring>& path) {
    // An empty path gives this key itself.
    Key* key = this;
    for (const std::wstring& name : path) {
        key = key->findSubkey(name);
        if (!key) return nullptr;
    }
    return key;
}

// ---- UTF-8 of the hive files --------------------------------------------------------------------

namespace {

// Picks the shortest form for the number: the lead byte carries the length and the top bits, and
// the following bytes carry six bits each. For 0x20AC the third branch gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The range 0xD800 to 0xDFFF is reserved for surrogates, which have no UTF-8 form; quote writes
// them as escapes and nextUtf8 refuses them.
bool isScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes one UTF-8 character at `position` and moves past it; raises on malformed input.
uint32_t nextUtf8(const std::string& text, size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) return lead;
    // The lead byte tells how many bytes follow. A byte from 0x80 to 0xBF can only continue a
    // character, so as a lead it gives -1 and is refused, as is a lead above 0xF4, which would
    // pass 0x10FFFF.
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4) throw HiveFormatError("malformed UTF-8");
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes. For C3 A9 this leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    uint32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if (position >= text.size()) throw HiveFormatError("truncated UTF-8");
        const auto next = static_cast<unsigned char>(text[position++]);
        if ((next & 0xC0) != 0x80) throw HiveFormatError("malformed UTF-8");
        c = (c << 6) | (next & 0x3F);
    }
    // Smallest number that needs each length. A lower one is an overlong form: C0 80 decodes to 0,
    // which is below 0x80, and is refused, so a character has one accepted spelling.
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || !isScalar(c)) throw HiveFormatError("malformed UTF-8");
    return c;
}

std::wstring fromUtf8(const std::string& text) {
    std::wstring wide;
    // The position is advanced by nextUtf8, not by the loop header. Each decoded character becomes
    // one wchar_t.
    for (size_t position = 0; position < text.size();)
        wide += static_cast<wchar_t>(nextUtf8(text, position));
    return wide;
}

std::string toUtf8(const std::wstring& wide) {
    std::string text;
    for (wchar_t c : wide) appendUtf8(text, static_cast<uint32_t>(c));
    return text;
}

// ---- quoted texts ---------------------------------------------------------------------------------

const char kHexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t number, int digits) {
    // Writes the highest digit first and always the given number of digits, zeros included: 0x1B
    // with two digits gives "1b". readHex relies on the fixed width, as nothing marks the end of
    // an escape.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(number >> shift) & 0xF];
}

// Control characters, NUL and code units that are no Unicode character are written as escapes,
// so that every hive file is printable UTF-8 and every wide text comes back unchanged.
std::string quote(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t wc : text) {
        const auto c = static_cast<uint32_t>(wc);
        // Each special case uses continue to go on with the next character of the for loop; only
        // the default leaves the switch for the range tests below. Escaping line breaks matters
        // beyond readability, because parseHive reads the file line by line.
        switch (c) {
        case '\\': out += "\\\\"; continue;
        case '"': out += "\\\""; continue;
        case 0: out += "\\0"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            appendHex(out, c, 2);
        } else if (!isScalar(c)) {
            // Eight digits hold the whole code unit: 0xD83D becomes \U0000d83d, and unquote turns
            // it back without the isScalar test that nextUtf8 applies.
            out += "\\U";
            appendHex(out, c, 8);
        } else {
            appendUtf8(out, c);
        }
    }
    return out + "\"";
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t readHex(const std::string& text, size_t& position, int digits) {
    uint32_t number = 0;
    for (int i = 0; i < digits; ++i) {
        // The end of the text counts as a bad digit, so a cut-off escape raises the same error as
        // a wrong character. Both letter cases are accepted, though appendHex writes lower case.
        const int digit = position < text.size() ? hexValue(text[position]) : -1;
        if (digit < 0) throw HiveFormatError("bad hexadecimal escape");
        number = (number << 4) | static_cast<uint32_t>(digit);
        ++position;
    }
    return number;
}

// Reads a quoted text starting at `position` (at its opening quote) and moves past it.
std::wstring unquote(const std::string& text, size_t& position) {
    if (position >= text.size() || text[position] != '"') throw HiveFormatError("quote expected");
    ++position;
    std::wstring out;
    for (;;) {
        if (position >= text.size()) throw HiveFormatError("unterminated text");
        const char c = text[position];
        if (c == '"') {
            ++position;
            return out;
        }
        if (c != '\\') {
            // Unescaped characters are decoded from here, at the current position, so a multi-byte
            // character is consumed whole and its bytes are not tested as quotes or backslashes.
            out += static_cast<wchar_t>(nextUtf8(text, position));
            continue;
        }
        if (++position >= text.size()) throw HiveFormatError("unterminated escape");
        const char escape = text[position++];
        switch (escape) {
        case '\\': out += L'\\'; break;
        case '"': out += L'"'; break;
        case '0': out += L'\0'; break;
        case 'n': out += L'\n'; break;
        case 'r': out += L'\r'; break;
        case 't': out += L'\t'; break;
        case 'x': out += static_cast<wchar_t>(readHex(text, position, 2)); break;
        case 'U': out += static_cast<wchar_t>(readHex(text, position, 8)); break;
        default: throw HiveFormatError("unknown escape");
        }
    }
}

// ---- values -------------------------------------------------------------------------------------

struct TypeName {
    DWORD type;
    const char* name;
};
// Shared by formatData and parseData. A type for which hasTextForm can return true must be listed
// here, otherwise its line would start with an empty type name.
const TypeName kTypeNames[] = {
    {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_DWORD, "REG_DWORD"}, {REG_QWORD, "REG_QWORD"},         {REG_BINARY, "REG_BINARY"},
};

bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// String data is written as text when it is whole wide characters ending in NUL; anything
// else (and every other type of unexpected size) keeps its exact bytes as hex(type).
bool hasTextForm(const Value& value) {
    const size_t size = value.data.size();
    if (isStringType(value.type)) {
        // Empty string data is kept as hex, since the text form always stands for at least the
        // closing NUL.
        if (size == 0 || size % sizeof(wchar_t) != 0) return false;
        wchar_t last;
        // Copied instead of read through a cast pointer, because a byte vector need not be aligned
        // or typed for wchar_t.
        std::memcpy(&last, value.data.data() + size - sizeof(wchar_t), sizeof(wchar_t));
        return last == L'\0';
    }
    if (value.type == REG_DWORD) return size == 4;
    if (value.type == REG_QWORD) return size == 8;
    return value.type == REG_BINARY;
}

std::string hexBytes(const std::vector<BYTE>& data) {
    std::string out;
    for (BYTE b : data) appendHex(out, b, 2);
    return out;
}

std::string formatData(const Value& value) {
    // For example, three bytes 61 00 62 of type 1 are no whole number of wide characters and
    // become hex(1):610062.
    if (!hasTextForm(value)) return "hex(" + std::to_string(value.type) + "):" + hexBytes(value.data);
    std::string type;
    for (const TypeName& known : kTypeNames)
        if (known.type == value.type) type = known.name;
    if (isStringType(value.type)) {
        // The last NUL is left out here and added again by parseData. With a four-byte wchar_t, 12
        // bytes holding "ab" give 12 / 4 - 1 = 2 characters. Inner NULs, as in a REG_MULTI_SZ,
        // remain and are quoted as \0.
        std::wstring text(value.data.size() / sizeof(wchar_t) - 1, L'\0');
        std::memcpy(text.data(), value.data.data(), text.size() * sizeof(wchar_t));
        return type + ":" + quote(text);
    }
    if (value.type == REG_DWORD) {
        uint32_t number;
        std::memcpy(&number, value.data.data(), 4);
        return type + ":" + std::to_string(number);
    }
    if (value.type == REG_QWORD) {
        uint64_t number;
        std::memcpy(&number, value.data.data(), 8);
        return type + ":" + std::to_string(number);
    }
    return type + ":" + hexBytes(value.data);
}

std::vector<BYTE> parseHexBytes(const std::string& text) {
    // With an even length the loop below ends exactly at the end of the text; an empty text gives
    // empty data.
    if (text.size() % 2 != 0) throw HiveFormatError("odd number of hexadecimal digits");
    std::vector<BYTE> data;
    for (size_t position = 0; position < text.size();) data.push_back(static_cast<BYTE>(readHex(text, position, 2)));
    return data;
}

uint64_t parseNumber(const std::string& text, uint64_t largest) {
    // The digit test comes first because stoull would also accept leading spaces and signs. Twenty
    // digits are the length of the largest 64-bit number; one of that length can still overflow,
    // which the catch below handles.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        throw HiveFormatError("bad number");
    unsigned long long number = 0;
    try {
        number = std::stoull(text);
    } catch (const std::out_of_range&) {
        throw HiveFormatError("number out of range");
    }
    // Refuses what would be cut off by the caller's cast, such as 4294967296 for a REG_DWORD.
    if (number > largest) throw HiveFormatError("number out of range");
    return number;
}

template <typename Number>
std::vector<BYTE> bytesOf(Number number) {
    // The width of the argument's type decides the data size, so callers cast to uint32_t or
    // uint64_t to get the 4 or 8 bytes that hasTextForm expects.
    std::vector<BYTE> data(sizeof number);
    std::memcpy(data.data(), &number, sizeof number);
    return data;
}

// Parses "TYPE:data" into the value's type and data.
void parseData(const std::string& text, Value& value) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) throw HiveFormatError("type expected");
    const std::string type = text.substr(0, colon);
    const std::string data = text.substr(colon + 1);
    if (type.rfind("hex(", 0) == 0 && type.back() == ')') {
        // The number stands between "hex(" and ")", five characters in all: for "hex(7)" this
        // takes 6 - 5 = 1 character from position 4. An empty pair of brackets is refused by
        // parseNumber.
        value.type = static_cast<DWORD>(parseNumber(type.substr(4, type.size() - 5), 0xFFFFFFFFu));
        value.data = parseHexBytes(data);
        return;
    }
    value.type = REG_NONE;
    bool known = false;
    for (const TypeName& candidate : kTypeNames)
        if (type == candidate.name) value.type = candidate.type, known = true;
    if (!known) throw HiveFormatError("unknown value type " + type);
    if (isStringType(value.type)) {
        size_t position = 0;
        std::wstring textData = unquote(data, position);
        if (position != data.size()) throw HiveFormatError("text after the closing quote");
        textData += L'\0';
        value.data.resize(textData.size() * sizeof(wchar_t));
        std::memcpy(value.data.data(), textData.data(), value.data.size());
    } else if (value.type == REG_DWORD) {
        value.data = bytesOf(static_cast<uint32_t>(parseNumber(data, 0xFFFFFFFFu)));
    } else if (value.type == REG_QWORD) {
        value.data = bytesOf(static_cast<uint64_t>(parseNumber(data, UINT64_MAX)));
    } else {
        value.data = parseHexBytes(data);
    }
}

// ---- hive text ------------------------------------------------------------------------------------

void formatKey(std::string& out, const Key& key, const std::string& path) {
    // The root has an empty path and is written as "[]", which splitKeyPath reads back as no names
    // at all. A key comes before its subkeys, and keys without values still get a header, so empty
    // keys survive a save.
    out += "[" + path + "]\n";
    for (const Value& value : key.values)
        out += (value.name.empty() ? std::string("@") : quote(value.name)) + "=" + formatData(value) + "\n";
    for (const auto& subkey : key.subkeys) {
        out += "\n";
        formatKey(out, *subkey, path.empty() ? toUtf8(subkey->name) : path + "\\" + toUtf8(subkey->name));
    }
}

std::vector<std::wstring> splitKeyPath(const std::wstring& path) {
    std::vector<std::wstring> parts;
    // Must come before the loop, which would report an empty path as an empty key name. A leading,
    // trailing or doubled backslash does raise that error.
    if (path.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(L'\\', start);
        parts.push_back(path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (parts.back().empty()) throw HiveFormatError("empty key name");
        if (end == std::wstring::npos) return parts;
        start = end + 1;
    }
}

Value parseValueLine(const std::string& line) {
    Value value;
    size_t position = 0;
    // The caller guarantees a line that is not empty. The default value is spelled only as @, so
    // an empty quoted name is refused below.
    if (line[0] == '@') {
        position = 1;
    } else {
        value.name = unquote(line, position);
        if (value.name.empty()) throw HiveFormatError("empty value name");
    }
    if (position >= line.size() || line[position] != '=') throw HiveFormatError("'=' expected");
    parseData(line.substr(position + 1), value);
    return value;
}

}  // namespace

std::string formatHive(const Key& root, Hive hive) {
    std::string out = std::string("; Registry hive ") + hiveName(hive) + " of this machine. Key names between [ ], "
                      "then their values: \"name\"=TYPE:data (@ is the default value).\n\n";
    formatKey(out, root, "");
    return out;
}

std::unique_ptr<Key> parseHive(const std::string& text) {
    auto root = std::make_unique<Key>();
    // Values listed before the first header belong to the root.
    Key* current = root.get();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        try {
            if (line[0] == '[') {
                if (line.back() != ']') throw HiveFormatError("']' expected");
                // Headers hold full paths, so each one starts again at the root. addSubkey makes
                // missing parents and reopens a key already seen, so the order of sections does
                // not matter.
                current = root.get();
                for (const std::wstring& name : splitKeyPath(fromUtf8(line.substr(1, line.size() - 2))))
                    current = &current->addSubkey(name);
            } else {
                Value value = parseValueLine(line);
                // The comparison ignores case, so "Path" and "PATH" under one key are a duplicate.
                // The error stops the load instead of letting one of them win.
                if (current->findValue(value.name)) throw HiveFormatError("value listed twice");
                current->values.push_back(std::move(value));
            }
        } catch (const HiveFormatError& failure) {
            throw HiveFormatError("line " + std::to_string(number) + ": " + failure.what());
        }
    }
    return root;
}

// ---- files and locks --------------------------------------------------------------------------------

namespace {

fs::path registryDirectory() {
    fs::path directory = machine::root() / "registry";
    std::error_code failure;
    // A directory that already exists is no error here, so this may run on every access.
    fs::create_directories(directory, failure);
    if (failure) throw HiveIoError("cannot create " + directory.string() + ": " + failure.message());
    return directory;
}

fs::path hiveFile(Hive hive) { return registryDirectory() / (std::string(hiveName(hive)) + ".reg"); }

// One lock file for the whole registry: operations are short, and a call that crosses hives
// (none does today) could not deadlock.
class RegistryLock {
public:
    // Blocks until the lock is granted. The lock has its own file because saveHive replaces hive
    // files by rename: a lock on a hive would stay with the old file while others opened the new
    // one. O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it
    // the lock.
    explicit RegistryLock(bool exclusive) {
        const fs::path path = registryDirectory() / ".lock";
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor_ < 0) throw HiveIoError("cannot open " + path.string() + ": " + std::strerror(errno));
        int result;
        do {
            result = ::flock(descriptor_, exclusive ? LOCK_EX : LOCK_SH);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            // The reason is saved first because close may change errno. The close is needed here
            // since a constructor that throws gets no destructor call.
            const int reason = errno;
            ::close(descriptor_);
            throw HiveIoError("cannot lock " + path.string() + ": " + std::strerror(reason));
        }
    }
    // Closing the descriptor releases the flock.
    ~RegistryLock() { ::close(descriptor_); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    int descriptor_ = -1;
};

// The keys a hive of a fresh machine has: HKEY_LOCAL_MACHINE and HKEY_USERS only hold the
// hives loaded into them, so these are the places where keys can be made.
std::unique_ptr<Key> freshHive(Hive hive) {
    auto root = std::make_unique<Key>();
    if (hive == Hive::LocalMachine) {
        for (const wchar_t* name : {L"HARDWARE", L"SAM", L"SECURITY", L"SYSTEM"}) root->addSubkey(name);
        Key& software = root->addSubkey(L"SOFTWARE");
        software.addSubkey(L"Classes");
        // The separate 32-bit branch exists only where there are two views of the registry.
        if (machineIs64Bit()) software.addSubkey(L"Wow6432Node");
    } else if (hive == Hive::Users) {
        root->addSubkey(L".DEFAULT");
    } else if (hive == Hive::CurrentUser) {
        root->addSubkey(L"Software").addSubkey(L"Classes");
    } else {
        root->addSubkey(L"Software");
        root->addSubkey(L"System");
    }
    return root;
}

std::unique_ptr<Key> loadHive(Hive hive) {
    const fs::path path = hiveFile(hive);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code failure;
        // Only a file known to be absent gives a fresh hive. If it exists but cannot be opened, or
        // its existence cannot be determined, an error is raised, so that an update does not
        // replace stored data with the starting keys. The fresh tree is not written until an
        // update saves it.
        if (!fs::exists(path, failure) && !failure) return freshHive(hive);
        throw HiveIoError("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw HiveIoError("cannot read " + path.string());
    try {
        return parseHive(text.str());
    } catch (const HiveFormatError& failure) {
        throw HiveFormatError(path.string() + ", " + failure.what());
    }
}

void saveHive(Hive hive, const Key& root) {
    const fs::path path = hiveFile(hive);
    // The temporary file lies beside the hive, because rename replaces a file in one step only
    // within one file system. A process that dies while writing leaves the old hive in place.
    fs::path temporary = path;
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << formatHive(root, hive);
        // Buffered output can fail late, so it is flushed before the state is tested. The
        // enclosing block closes the file before the rename.
        out.flush();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw HiveIoError("cannot write " + temporary.string());
        }
    }
    std::error_code failure;
    fs::rename(temporary, path, failure);
    if (failure) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw HiveIoError("cannot replace " + path.string() + ": " + failure.message());
    }
}

}  // namespace

void readHive(Hive hive, const std::function<void(const Key&)>& read) {
    RegistryLock lock(false);
    // The tree is freed on return; the callback must copy what it wants to keep.
    const std::unique_ptr<Key> root = loadHive(hive);
    read(*root);
}

void updateHive(Hive hive, const std::function<bool(Key&)>& update) {
    RegistryLock lock(true);
    // Loaded after the exclusive lock is held, so the change builds on the latest saved state. The
    // callback must not call readHive or updateHive: they open the lock file anew and would wait
    // for the lock held here.
    const std::unique_ptr<Key> root = loadHive(hive);
    // If the callback returns false or throws, its changes to the tree are dropped and the file
    // stays as it was.
    if (update(*root)) saveHive(hive, *root);
}

}  // namespace regstore
