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

// A value line: the value it sets, or with `removed` the name of the value it removes ("name"=-).
Value parseValueLine(std::string_view line, bool& removed) {
    Value value;
    size_t position = 0;
    if (line[0] == '@') {
        position = 1;
    } else {
        value.name = unquote(line, position);
        if (value.name.empty()) throw HiveFormatError("empty value name");
    }
    if (position >= line.size() || line[position] != '=') throw HiveFormatError("'=' expected");
    removed = line.substr(position + 1) == "-";
    if (!removed) parseData(line.substr(position + 1), value);
    return value;
}

// Raises when two of `names` differ only in case (or not at all). Sorting hashes keeps this
// linear-logarithmic: keys of thousands of values are read on every call.
void checkNamedOnce(const std::vector<const std::wstring*>& names, const std::wstring& keyName) {
    const auto twice = [&](const std::wstring& name) {
        return HiveFormatError("value \"" + platform::toUtf8(name) + "\" listed twice in key [" +
                               platform::toUtf8(keyName) + "]");
    };
    const size_t count = names.size();
    if (count <= 8) {
        for (size_t i = 1; i < count; ++i)
            for (size_t j = 0; j < i; ++j)
                if (sameName(*names[i], *names[j])) throw twice(*names[i]);
        return;
    }
    std::vector<std::pair<uint64_t, size_t>> hashes(count);
    for (size_t i = 0; i < count; ++i) hashes[i] = {foldedNameHash(*names[i]), i};
    std::sort(hashes.begin(), hashes.end());
    for (size_t i = 1; i < count; ++i) {
        if (hashes[i].first != hashes[i - 1].first) continue;
        // Equal hashes are rare; compare the whole run of them.
        for (size_t j = i; j > 0 && hashes[j - 1].first == hashes[i].first; --j)
            if (sameName(*names[hashes[j - 1].second], *names[hashes[i].second])) throw twice(*names[hashes[i].second]);
    }
}

// Calls `name` for each key name of a "[path]" line's path, checking the limits of Windows.
template <class NameVisitor>
void forEachKeyName(std::string_view path, NameVisitor&& name) {
    size_t depth = 0;
    for (size_t start = 0; !path.empty();) {
        const size_t end = std::min(path.find('\\', start), path.size());
        if (end == start) throw HiveFormatError("empty key name");
        if (++depth > ZO_REG_MAX_KEY_DEPTH) throw HiveFormatError("key deeper than 512 levels");
        std::wstring decoded = fromUtf8(path.substr(start, end - start));
        if (decoded.size() > ZO_REG_MAX_KEY_NAME) throw HiveFormatError("key name longer than 255 characters");
        name(decoded);
        if (end == path.size()) break;
        start = end + 1;
    }
}

// The path between the brackets of "[path]" (`line` without its line break).
std::string_view bracketedPath(std::string_view line) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') throw HiveFormatError("']' expected");
    return line.substr(1, line.size() - 2);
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

// The lines of one section, applied in their order to its key: a value line sets a value
// (replacing one of that name from an earlier section), "name"=-" removes one, and "-[path]"
// removes a key with its subkeys. No value may be named twice in one section, and no value line
// may follow a removed key: a file written whole has one section per key, and the changes
// appended later each open a section of their own.
class SectionLines {
public:
    // `fresh`: the key had no values before the section, so its values are the section's own.
    // `named`: the names an earlier part of the section set or removed.
    SectionLines(Key& key, bool fresh, std::vector<std::wstring> named = {})
        : key_(&key), fresh_(fresh), named_(std::move(named)) {}

    void apply(Value value, bool removed) {
        if (!key_) throw HiveFormatError("value after a removed key");
        if (removed) {
            if (fresh_ && key_->findValue(value.name)) throw HiveFormatError("value removed after it was set");
            named_.push_back(std::move(value.name));
            if (!fresh_) key_->removeValue(named_.back());
        } else if (fresh_) {
            key_->appendValue(std::move(value));
            appended_ = true;
        } else {
            named_.push_back(value.name);
            key_->setValue(value.name, value.type, std::move(value.data));
        }
    }

    bool closed() const { return key_ == nullptr; }

    // The names the section set or removed so far.
    std::vector<std::wstring> named() const {
        std::vector<std::wstring> names = named_;
        if (fresh_ && key_)
            for (const Value& value : key_->values()) names.push_back(value.name);
        return names;
    }

    // Checks the names of the section; the key is not used after this.
    void close() {
        if (!key_) return;
        if (appended_ || !named_.empty()) {
            std::vector<const std::wstring*> names;
            if (fresh_)
                for (const Value& value : key_->values()) names.push_back(&value.name);
            for (const std::wstring& name : named_) names.push_back(&name);
            checkNamedOnce(names, key_->name);
        }
        key_ = nullptr;
    }

private:
    Key* key_;
    bool fresh_;
    bool appended_ = false;         // lines beyond the values taken from the earlier tree
    std::vector<std::wstring> named_;  // the names of the values set or removed in place
};

class HiveParser {
public:
    // Reads `text` into `root`; lines before its first "[path]" line belong to the section `end`
    // names, which is left naming the last section of `text`.
    HiveParser(std::string_view text, Key& root, Key* previous, SectionEnd& end, bool continues)
        : text_(text), root_(&root), previous_(previous), end_(end), continues_(continues) {}

    void parse() {
        for (size_t start = 0;;) {
            const Section section = sectionAt(start);
            readSection(section);
            if (section.bodyEnd >= text_.size()) break;
            start = section.bodyEnd;
        }
    }

private:
    std::string_view text_;
    Key* root_;
    Key* previous_;
    SectionEnd& end_;
    bool continues_;  // the text goes on after an earlier one read into root_

    Section sectionAt(size_t start) const {
        Section section;
        section.bodyStart = start;
        if (start < text_.size() && text_[start] == '[') {
            const size_t end = std::min(text_.find('\n', start), text_.size());
            section.hasHeader = true;
            section.headerStart = start;
            section.header = text_.substr(start, end - start);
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
    std::pair<Key*, Key*> openSection(const Section& section, std::vector<std::wstring>& path) const {
        std::pair<Key*, Key*> keys{root_, previous_};
        if (!section.hasHeader) return keys;
        try {
            forEachKeyName(bracketedPath(section.header), [&](const std::wstring& name) {
                keys.first = &keys.first->addSubkey(name);
                keys.second = keys.second ? keys.second->findSubkey(name) : nullptr;
                path.push_back(name);
            });
        } catch (const HiveFormatError& failure) {
            failAt(section.headerStart, failure);
        }
        return keys;
    }

    // Removes the key a "-[path]" line names, with its subkeys; one that is absent is no error.
    void removeKey(std::string_view line) const {
        std::vector<std::wstring> names;
        forEachKeyName(bracketedPath(line.substr(1)), [&](const std::wstring& name) { names.push_back(name); });
        if (names.empty()) throw HiveFormatError("the root of a hive cannot be removed");
        Key* parent = root_->find(std::vector<std::wstring>(names.begin(), names.end() - 1));
        if (parent) parent->removeSubkey(names.back());
    }

    // The value lines of a section without the blank lines that separate it from the next.
    static std::string_view withoutSeparator(std::string_view body) {
        while (body.size() >= 2 && body.substr(body.size() - 2) == "\n\n") body.remove_suffix(1);
        return body == "\n" ? std::string_view() : body;
    }

    void readSection(const Section& section) {
        if (!section.hasHeader && continues_) {
            continueSection(section);
            return;
        }
        std::vector<std::wstring> path;
        const auto [key, old] = openSection(section, path);
        size_t start = section.bodyStart;
        const bool fresh = key->values().empty();
        if (section.hasHeader && old && fresh) {
            // Most changes append values or leave a key alone: keep what was read before.
            const std::string_view body = text_.substr(start, section.bodyEnd - start);
            const std::string& oldLines = old->valueLines();
            if (withoutSeparator(body).substr(0, oldLines.size()) == oldLines) {
                start += oldLines.size();
                key->takeValues(*old);
            }
        }
        SectionLines lines(*key, fresh);
        readLines(lines, start, section.bodyEnd);
        finish(section, lines, std::move(path));
    }

    // The lines of a text read after an earlier one, before its first "[path]" line: they go on
    // with the last section of the earlier text.
    void continueSection(const Section& section) {
        Key* key = end_.open ? root_->find(end_.path) : nullptr;
        if (!key) {
            // Only blank lines and comments may follow a removed key.
            Key none;
            SectionLines lines(none, false);
            lines.close();
            readLines(lines, section.bodyStart, section.bodyEnd);
            return;
        }
        SectionLines lines(*key, false, std::move(end_.named));
        readLines(lines, section.bodyStart, section.bodyEnd);
        finish(section, lines, std::move(end_.path));
    }

    // Checks the section's names and, for the last one of the text, notes where the text ends.
    void finish(const Section& section, SectionLines& lines, std::vector<std::wstring> path) {
        if (section.bodyEnd >= text_.size()) {
            end_.open = !lines.closed();
            end_.named = lines.named();
            end_.path = std::move(path);
        }
        try {
            lines.close();
        } catch (const HiveFormatError& failure) {
            failAt(section.hasHeader ? section.headerStart : 0, failure);
        }
    }

    void readLines(SectionLines& lines, size_t start, size_t end) {
        while (start < end) {
            const size_t lineEnd = std::min(text_.find('\n', start), end);
            std::string_view line = text_.substr(start, lineEnd - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            try {
                if (line.empty() || line[0] == ';') {
                    // a blank line or a comment
                } else if (line[0] == '-') {
                    lines.close();
                    removeKey(line);
                } else {
                    bool removed = false;
                    Value value = parseValueLine(line, removed);
                    lines.apply(std::move(value), removed);
                }
            } catch (const HiveFormatError& failure) {
                failAt(start, failure);
            }
            start = lineEnd + 1;
        }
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

namespace {

void appendPath(std::string& out, const std::vector<std::wstring>& path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (i) out += '\\';
        appendUtf8Text(out, path[i]);
    }
}

bool samePath(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameName);
}

// A process that sets many values of one key opens a new section now and then, so that finding a
// name among those of the open section stays cheap.
constexpr size_t kMostNamesPerSection = 64;

}  // namespace

void HiveChanges::keyMade(const std::vector<std::wstring>& path) {
    if (open_ && samePath(open_->path, path)) return;
    lines_ += "\n[";
    appendPath(lines_, path);
    lines_ += "]\n";
    open_ = OpenSection{path, {}};
}

void HiveChanges::keyRemoved(const std::vector<std::wstring>& path) {
    lines_ += "-[";
    appendPath(lines_, path);
    lines_ += "]\n";
    open_.reset();  // no value line may follow in this section
}

void HiveChanges::openSection(const std::vector<std::wstring>& path, const std::wstring& name) {
    if (open_ && samePath(open_->path, path) && open_->names.size() < kMostNamesPerSection &&
        std::none_of(open_->names.begin(), open_->names.end(),
                     [&](const std::wstring& named) { return sameName(named, name); })) {
        open_->names.push_back(name);
        return;
    }
    open_.reset();
    keyMade(path);
    open_->names.push_back(name);
}

void HiveChanges::valueSet(const std::vector<std::wstring>& path, const Value& value) {
    openSection(path, value.name);
    appendValueLine(lines_, value);
}

void HiveChanges::valueRemoved(const std::vector<std::wstring>& path, const std::wstring& name) {
    openSection(path, name);
    if (name.empty())
        lines_ += '@';
    else
        appendQuoted(lines_, name.data(), name.size());
    lines_ += "=-\n";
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

std::unique_ptr<Key> parseHive(std::string_view text, Key* previous, SectionEnd* end) {
    auto root = std::make_unique<Key>();
    SectionEnd ending;
    HiveParser(text, *root, previous, ending, false).parse();
    if (end) *end = std::move(ending);
    // The tree is kept for the rest of the process: a key of tens of thousands of values would
    // keep up to half their room unused.
    std::vector<Key*> pending{root.get()};
    while (!pending.empty()) {
        Key* key = pending.back();
        pending.pop_back();
        key->compact();
        for (const auto& subkey : key->subkeys) pending.push_back(subkey.get());
    }
    return root;
}

void parseMoreHive(std::string_view more, Key& root, SectionEnd& end) {
    HiveParser(more, root, nullptr, end, true).parse();
}

SectionEnd endOfFormattedHive(const Key& root) {
    SectionEnd end;
    const Key* key = &root;
    while (!key->subkeys.empty()) {
        key = key->subkeys.back().get();
        end.path.push_back(key->name);
    }
    for (const Value& value : key->values()) end.named.push_back(value.name);
    return end;
}

}  // namespace regstore
