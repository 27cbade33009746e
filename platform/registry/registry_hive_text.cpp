// The text form of a hive: a comment line, then every key as "[path]" (the hive's root is "[]")
// followed by its values, one per line: "name"=TYPE:data, @ for the default value. Data is a
// quoted text for the string types, a decimal number for REG_DWORD and REG_QWORD, hexadecimal
// bytes for REG_BINARY, and hex(type):bytes for anything else. Files are UTF-8; control
// characters and code units that are no Unicode character are escaped.
//
// Every registry call of every process reads (and every write produces) a whole hive, so both
// directions are written to work in one pass without per-line temporaries.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "platform/api/win_registry.h"
#include "platform/machine/hex_text.h"
#include "platform/machine/wide_text.h"
#include "platform/registry/registry_store.h"

namespace regstore {

namespace {

// ---- UTF-8 ----------------------------------------------------------------------------------------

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

bool isScalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Decodes one UTF-8 character at `position` and moves past it; raises on malformed input.
uint32_t nextUtf8(std::string_view text, size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4) throw HiveFormatError("malformed UTF-8");
    uint32_t c = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if (position >= text.size()) throw HiveFormatError("truncated UTF-8");
        const auto next = static_cast<unsigned char>(text[position++]);
        if ((next & 0xC0) != 0x80) throw HiveFormatError("malformed UTF-8");
        c = (c << 6) | (next & 0x3F);
    }
    static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[extra] || !isScalar(c)) throw HiveFormatError("malformed UTF-8");
    return c;
}

std::wstring fromUtf8(std::string_view text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (size_t position = 0; position < text.size();) wide += static_cast<wchar_t>(nextUtf8(text, position));
    return wide;
}

void appendUtf8Text(std::string& out, const std::wstring& wide) {
    for (wchar_t c : wide) appendUtf8(out, static_cast<uint32_t>(c));
}

// ---- quoted texts -------------------------------------------------------------------------------------

template <typename Number>
void appendDecimal(std::string& out, Number number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

// Control characters, NUL and code units that are no Unicode character are written as escapes,
// so that every hive file is printable UTF-8 and every wide text comes back unchanged.
void appendQuoted(std::string& out, const wchar_t* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<char32_t>(text[i]);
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
            platform::appendHexDigits(out, c, 2);
        } else if (!isScalar(c)) {
            out += "\\U";
            platform::appendHexDigits(out, c, 8);
        } else {
            appendUtf8(out, c);
        }
    }
    out += '"';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

uint32_t readHex(std::string_view text, size_t& position, int digits) {
    uint32_t number = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = position < text.size() ? hexValue(text[position]) : -1;
        if (digit < 0) throw HiveFormatError("bad hexadecimal escape");
        number = (number << 4) | static_cast<uint32_t>(digit);
        ++position;
    }
    return number;
}

wchar_t escapedCharacter(std::string_view text, size_t& position) {
    if (position >= text.size()) throw HiveFormatError("unterminated escape");
    switch (text[position++]) {
        case '\\': return L'\\';
        case '"': return L'"';
        case '0': return L'\0';
        case 'n': return L'\n';
        case 'r': return L'\r';
        case 't': return L'\t';
        case 'x': return static_cast<wchar_t>(readHex(text, position, 2));
        case 'U': return static_cast<wchar_t>(readHex(text, position, 8));
        default: throw HiveFormatError("unknown escape");
    }
}

// Reads a quoted text starting at `position` (at its opening quote) and moves past it.
std::wstring unquote(std::string_view text, size_t& position) {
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
        if (c == '\\') {
            ++position;
            out += escapedCharacter(text, position);
        } else {
            out += static_cast<wchar_t>(nextUtf8(text, position));
        }
    }
}

// ---- value data ---------------------------------------------------------------------------------------

struct TypeName {
    DWORD type;
    std::string_view name;
};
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
        if (size == 0 || size % sizeof(wchar_t) != 0) return false;
        wchar_t last;
        std::memcpy(&last, value.data.data() + size - sizeof(wchar_t), sizeof(wchar_t));
        return last == L'\0';
    }
    if (value.type == REG_DWORD) return size == 4;
    if (value.type == REG_QWORD) return size == 8;
    return value.type == REG_BINARY;
}

std::string_view typeName(DWORD type) {
    for (const TypeName& known : kTypeNames)
        if (known.type == type) return known.name;
    return {};
}

void appendData(std::string& out, const Value& value) {
    if (!hasTextForm(value)) {
        out += "hex(";
        appendDecimal(out, value.type);
        out += "):";
        out += platform::hexOfBytes(value.data.data(), value.data.size());
        return;
    }
    out += typeName(value.type);
    out += ':';
    if (isStringType(value.type)) {
        const size_t length = value.data.size() / sizeof(wchar_t) - 1;
        std::wstring text(length, L'\0');
        std::memcpy(text.data(), value.data.data(), length * sizeof(wchar_t));
        appendQuoted(out, text.data(), text.size());
    } else if (value.type == REG_DWORD) {
        uint32_t number;
        std::memcpy(&number, value.data.data(), 4);
        appendDecimal(out, number);
    } else if (value.type == REG_QWORD) {
        uint64_t number;
        std::memcpy(&number, value.data.data(), 8);
        appendDecimal(out, number);
    } else {
        out += platform::hexOfBytes(value.data.data(), value.data.size());
    }
}

std::vector<BYTE> parseHexBytes(std::string_view text) {
    if (text.size() % 2 != 0) throw HiveFormatError("odd number of hexadecimal digits");
    std::vector<BYTE> data;
    data.reserve(text.size() / 2);
    for (size_t position = 0; position < text.size();) data.push_back(static_cast<BYTE>(readHex(text, position, 2)));
    return data;
}

uint64_t parseNumber(std::string_view text, uint64_t largest) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        throw HiveFormatError("bad number");
    uint64_t number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failure == std::errc::result_out_of_range || number > largest) throw HiveFormatError("number out of range");
    if (failure != std::errc() || end != text.data() + text.size()) throw HiveFormatError("bad number");
    return number;
}

template <typename Number>
std::vector<BYTE> bytesOf(Number number) {
    std::vector<BYTE> data(sizeof number);
    std::memcpy(data.data(), &number, sizeof number);
    return data;
}

std::vector<BYTE> textBytes(std::string_view data) {
    size_t position = 0;
    std::wstring text = unquote(data, position);
    if (position != data.size()) throw HiveFormatError("text after the closing quote");
    text += L'\0';
    std::vector<BYTE> bytes(text.size() * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.data(), bytes.size());
    return bytes;
}

// Parses "TYPE:data" into the value's type and data.
void parseData(std::string_view text, Value& value) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) throw HiveFormatError("type expected");
    const std::string_view type = text.substr(0, colon);
    const std::string_view data = text.substr(colon + 1);
    if (type.size() > 5 && type.substr(0, 4) == "hex(" && type.back() == ')') {
        value.type = static_cast<DWORD>(parseNumber(type.substr(4, type.size() - 5), 0xFFFFFFFFu));
        value.data = parseHexBytes(data);
        return;
    }
    const auto known = std::find_if(std::begin(kTypeNames), std::end(kTypeNames),
                                    [&](const TypeName& candidate) { return candidate.name == type; });
    if (known == std::end(kTypeNames)) throw HiveFormatError("unknown value type " + std::string(type));
    value.type = known->type;
    if (isStringType(value.type))
        value.data = textBytes(data);
    else if (value.type == REG_DWORD)
        value.data = bytesOf(static_cast<uint32_t>(parseNumber(data, 0xFFFFFFFFu)));
    else if (value.type == REG_QWORD)
        value.data = bytesOf(static_cast<uint64_t>(parseNumber(data, UINT64_MAX)));
    else
        value.data = parseHexBytes(data);
}

// ---- lines ----------------------------------------------------------------------------------------------

void appendSection(std::string& out, const Key& key, const std::string& path) {
    out += '[';
    out += path;
    out += "]\n";
    out += key.valueLines();
}

// Every key, parents before their subkeys, walked with a stack of its own: no depth of tree
// can exhaust the call stack.
void appendKeys(std::string& out, const Key& root) {
    struct Level {
        const Key* key;
        size_t nextSubkey;
        size_t pathLength;  // of the parent's path, restored when the key is done
    };
    std::string path;
    std::vector<Level> levels{{&root, 0, 0}};
    appendSection(out, root, path);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.nextSubkey == level.key->subkeys.size()) {
            path.resize(level.pathLength);
            levels.pop_back();
            continue;
        }
        const Key& subkey = *level.key->subkeys[level.nextSubkey++];
        const size_t length = path.size();
        if (!path.empty()) path += '\\';
        appendUtf8Text(path, subkey.name);
        out += '\n';
        appendSection(out, subkey, path);
        levels.push_back({&subkey, 0, length});
    }
}

Value parseValueLine(std::string_view line) {
    Value value;
    size_t position = 0;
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

uint64_t foldedHash(const std::wstring& name) {
    uint64_t hash = 1469598103934665603ull;
    for (wchar_t c : name) hash = (hash ^ static_cast<uint32_t>(platform::upperCase(c))) * 1099511628211ull;
    return hash;
}

// Raises when two values of the key differ only in case (or not at all). Sorting hashes
// keeps this linear-logarithmic: keys of thousands of values are read on every call.
void checkValuesOnce(const Key& key) {
    const size_t count = key.values().size();
    if (count < 2) return;
    std::vector<std::pair<uint64_t, size_t>> hashes(count);
    for (size_t i = 0; i < count; ++i) hashes[i] = {foldedHash(key.values()[i].name), i};
    std::sort(hashes.begin(), hashes.end());
    for (size_t i = 1; i < count; ++i) {
        if (hashes[i].first != hashes[i - 1].first) continue;
        // Equal hashes are rare; compare the whole run of them.
        for (size_t j = i; j > 0 && hashes[j - 1].first == hashes[i].first; --j)
            if (sameName(key.values()[hashes[j - 1].second].name, key.values()[hashes[i].second].name))
                throw HiveFormatError("value \"" + platform::toUtf8(key.values()[hashes[i].second].name) +
                                      "\" listed twice in key [" + platform::toUtf8(key.name) + "]");
    }
}

// A section of a hive file: a "[path]" line (none for the lines before the first one) and the
// value lines after it, up to the next "[path]" line.
struct Section {
    bool hasHeader = false;
    size_t headerStart = 0;
    std::string_view header;  // without its line break
    size_t bodyStart = 0;
    size_t bodyEnd = 0;
};

class HiveParser {
public:
    HiveParser(const std::string& text, Key* previous) : text_(text), previous_(previous) {}

    std::unique_ptr<Key> parse() {
        for (size_t start = 0;;) {
            const Section section = sectionAt(start);
            readSection(section);
            if (section.bodyEnd >= text_.size()) break;
            start = section.bodyEnd;
        }
        for (const Key* key : toCheck_) checkValuesOnce(*key);
        return std::move(root_);
    }

private:
    const std::string& text_;
    Key* previous_;
    std::unique_ptr<Key> root_ = std::make_unique<Key>();
    std::unordered_set<const Key*> filled_;  // keys that had a section of their own
    std::vector<const Key*> toCheck_;        // keys whose values may name one twice

    Section sectionAt(size_t start) const {
        Section section;
        section.bodyStart = start;
        if (start < text_.size() && text_[start] == '[') {
            const size_t end = std::min(text_.find('\n', start), text_.size());
            section.hasHeader = true;
            section.headerStart = start;
            section.header = std::string_view(text_).substr(start, end - start);
            if (!section.header.empty() && section.header.back() == '\r') section.header.remove_suffix(1);
            section.bodyStart = std::min(end + 1, text_.size());
        }
        const size_t next = section.bodyStart == 0 ? text_.find("\n[") : text_.find("\n[", section.bodyStart - 1);
        section.bodyEnd = next == std::string::npos ? text_.size() : next + 1;
        return section;
    }

    [[noreturn]] void failAt(size_t offset, const HiveFormatError& failure) const {
        const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
        throw HiveFormatError("line " + std::to_string(line) + ": " + failure.what());
    }

    // The key a "[path]" line names (made with the keys on its way) and the key of that path
    // in the previous tree, if any.
    std::pair<Key*, Key*> openSection(const Section& section) const {
        std::pair<Key*, Key*> keys{root_.get(), previous_};
        if (!section.hasHeader) return keys;
        try {
            const std::string_view line = section.header;
            if (line.back() != ']') throw HiveFormatError("']' expected");
            const std::string_view path = line.substr(1, line.size() - 2);
            size_t depth = 0;
            for (size_t start = 0; !path.empty();) {
                const size_t end = std::min(path.find('\\', start), path.size());
                if (end == start) throw HiveFormatError("empty key name");
                if (++depth > ZO_REG_MAX_KEY_DEPTH) throw HiveFormatError("key deeper than 512 levels");
                const std::wstring name = fromUtf8(path.substr(start, end - start));
                if (name.size() > ZO_REG_MAX_KEY_NAME) throw HiveFormatError("key name longer than 255 characters");
                keys.first = &keys.first->addSubkey(name);
                keys.second = keys.second ? keys.second->findSubkey(name) : nullptr;
                if (end == path.size()) break;
                start = end + 1;
            }
        } catch (const HiveFormatError& failure) {
            failAt(section.headerStart, failure);
        }
        return keys;
    }

    // The value lines of a section without the blank lines that separate it from the next.
    static std::string_view withoutSeparator(std::string_view body) {
        while (body.size() >= 2 && body.substr(body.size() - 2) == "\n\n") body.remove_suffix(1);
        return body == "\n" ? std::string_view() : body;
    }

    void readSection(const Section& section) {
        const auto [key, old] = openSection(section);
        const bool repeated = section.hasHeader && !filled_.insert(key).second;
        size_t start = section.bodyStart;
        const size_t earlier = key->values().size();
        if (section.hasHeader && !repeated && old && earlier == 0) {
            // Most changes append values or leave a key alone: keep what was read before.
            const std::string_view body(text_.data() + start, section.bodyEnd - start);
            const std::string& oldLines = old->valueLines();
            if (withoutSeparator(body).substr(0, oldLines.size()) == oldLines) {
                start += oldLines.size();
                key->takeValues(*old);
            }
        }
        const size_t kept = key->values().size() - earlier;
        readValueLines(*key, start, section.bodyEnd);
        checkNewValues(*key, earlier + kept);
    }

    void readValueLines(Key& key, size_t start, size_t end) {
        while (start < end) {
            const size_t lineEnd = std::min(text_.find('\n', start), end);
            std::string_view line(text_.data() + start, lineEnd - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!line.empty() && line[0] != ';') {
                try {
                    key.appendValue(parseValueLine(line));
                } catch (const HiveFormatError& failure) {
                    failAt(start, failure);
                }
            }
            start = lineEnd + 1;
        }
    }

    // Values from `first` on are new: a few are compared with the others at once, many are
    // left to the whole check at the end.
    void checkNewValues(const Key& key, size_t first) {
        const std::vector<Value>& values = key.values();
        if (values.size() - first > 8) {
            toCheck_.push_back(&key);
            return;
        }
        for (size_t i = first; i < values.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (sameName(values[i].name, values[j].name))
                    throw HiveFormatError("value \"" + platform::toUtf8(values[i].name) + "\" listed twice in key [" +
                                          platform::toUtf8(key.name) + "]");
    }
};

}  // namespace

void appendValueLine(std::string& out, const Value& value) {
    if (value.name.empty())
        out += '@';
    else
        appendQuoted(out, value.name.data(), value.name.size());
    out += '=';
    appendData(out, value);
    out += '\n';
}

std::string formatHive(const Key& root, Hive hive) {
    std::string out;
    out += "; Registry hive ";
    out += hiveName(hive);
    out +=
        " of this machine. Key names between [ ], then their values: \"name\"=TYPE:data (@ is the default value).\n\n";
    appendKeys(out, root);
    return out;
}

std::unique_ptr<Key> parseHive(const std::string& text, Key* previous) { return HiveParser(text, previous).parse(); }

}  // namespace regstore
