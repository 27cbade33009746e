#include "installer/catalog/build_inf_packages.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <string_view>
#include <utility>

#include "system/tinybind.h"

namespace build_inf_packages {

namespace {

using Fields = package_description::Fields;

constexpr std::string_view kPlaceholderStart = "<package _=\"";
constexpr std::string_view kComponentPlaceholderStart = "<component _=\"";
constexpr std::string_view kPlaceholderEnd = "\"/>";

// The classes of a byte the reader asks about for every byte it steps over, looked up at once.
enum CharClass : unsigned char {
    kSpace = 1,
    kNameStart = 2,
    kNameChar = 4,
    kEntityStart = 8,
    kSpaceOrEntity = kSpace | kEntityStart,
};

constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct CharClasses {
    unsigned char of[256] = {};
    constexpr CharClasses() {
        for (int code = 0; code < 128; ++code) {
            const char c = static_cast<char>(code);
            // As the parser's IsWhiteSpace in the C locale.
            if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') of[code] |= kSpace;
            // Names in ASCII only; the parser also takes other bytes, which leave the plain form.
            if (isLetter(c) || c == '_') of[code] |= kNameStart;
            if (isLetter(c) || isDigit(c) || c == '_' || c == '-' || c == '.' || c == ':') of[code] |= kNameChar;
            if (c == '&') of[code] |= kEntityStart;
        }
    }
};
constexpr CharClasses kCharClasses;

bool hasClass(char c, CharClass wanted) { return (kCharClasses.of[static_cast<unsigned char>(c)] & wanted) != 0; }
bool isSpace(char c) { return hasClass(c, kSpace); }
bool isNameStart(char c) { return hasClass(c, kNameStart); }
bool isNameChar(char c) { return hasClass(c, kNameChar); }

// Descriptions are megabytes of mostly plain ASCII: their bytes are checked eight at a time,
// and only a group that holds another byte is looked at byte by byte.
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t group(std::string_view text, std::size_t at) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + at, sizeof bytes);
    return bytes;
}

// True when some byte of the group is below `limit` (itself below 0x80), for a group of ASCII.
bool anyBelow(std::uint64_t bytes, unsigned limit) { return ((bytes - limit * kEachByte) & ~bytes & kHighBits) != 0; }

// True when every byte is printable ASCII or a line break.
bool isPlainAscii(std::string_view text) {
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t bytes = group(text, at);
        if ((bytes & kHighBits) == 0 && !anyBelow(bytes, 0x20) && !anyBelow(bytes ^ (0x7F * kEachByte), 1)) continue;
        break;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                       [](char c) { return c == '\n' || (c >= ' ' && c <= '~'); });
}

// The parser steps over as many bytes as a lead byte announces: where those are not all
// non-ASCII, it would read markup as part of a character.
bool charactersComplete(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (at + 8 <= text.size() && (group(text, at) & kHighBits) == 0) {
            at += 8;
            continue;
        }
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const int length = TiXmlBase::utf8ByteTable[static_cast<unsigned char>(text[at])];
        for (int next = 1; next < length; ++next)
            if (at + next >= text.size() || static_cast<unsigned char>(text[at + next]) < 0x80) return false;
        at += static_cast<std::size_t>(std::max(length, 1));
    }
    return true;
}

// The entity at `at`, which holds a '&', appended decoded: one of the five named entities; the
// parser drops any other '&' (character references leave the plain form before this is used).
void appendEntity(std::string_view raw, std::size_t& at, std::string& out) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& [entity, character] : kEntities)
        if (raw.compare(at, entity.size(), entity) == 0) {
            out += character;
            at += entity.size();
            return;
        }
    ++at;
}

// An attribute value as the parser gives it: entities decoded, white space kept. The text
// between entities is copied a run at a time.
std::string attributeText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        const std::size_t entity = std::min(raw.find('&', at), raw.size());
        out.append(raw.substr(at, entity - at));
        at = entity;
        if (at < raw.size()) appendEntity(raw, at, out);
    }
    return out;
}

// An element's text as the parser gives it: trimmed, each run of white space made one space,
// entities decoded. The text between spaces and entities is copied a run at a time.
std::string elementText(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size() && isSpace(raw[at])) ++at;
    while (at < raw.size()) {
        std::size_t runEnd = at;
        while (runEnd < raw.size() && !hasClass(raw[runEnd], kSpaceOrEntity)) ++runEnd;
        out.append(raw.substr(at, runEnd - at));
        at = runEnd;
        if (at == raw.size()) break;
        if (raw[at] == '&') {
            appendEntity(raw, at, out);
            continue;
        }
        while (at < raw.size() && isSpace(raw[at])) ++at;
        // White space before the end is trimmed, inside made one space.
        if (at < raw.size()) out += ' ';
    }
    return out;
}

// What an element is to the reader of packages.
enum class Role { other, root, section, component, keyPackages, keyName, package, dependency };

Role childRole(Role parent, std::string_view name) {
    switch (parent) {
        case Role::root:
            if (name == "component" || name == "component_1") return Role::component;
            return name == "thirdparty" || name == "updates" ? Role::section : Role::other;
        case Role::section:
            return name == "package" ? Role::package : Role::other;
        case Role::component:
            if (name == "keypackages") return Role::keyPackages;
            return name == "package" ? Role::package : Role::other;
        case Role::keyPackages:
            return name == "keypackage" || name == "nokeypackage" || name == "keyprovide" ? Role::keyName
                                                                                            : Role::other;
        case Role::package:
            return name == "requires" || name == "provides" || name == "conflicts" || name == "obsoletes"
                       ? Role::dependency
                       : Role::other;
        default:
            return Role::other;
    }
}

// The dependency elements of a package, by name.
constexpr std::pair<std::string_view, Fields::Dependency> kDependencyKinds[] = {
    {"requires", Fields::Dependency::kRequires},
    {"provides", Fields::Dependency::kProvides},
    {"conflicts", Fields::Dependency::kConflicts},
    {"obsoletes", Fields::Dependency::kObsoletes}};

Fields::Dependency dependencyKind(std::string_view name) {
    for (const auto& [known, kind] : kDependencyKinds)
        if (name == known) return kind;
    return Fields::Dependency::kObsoletes;
}

// A package element being read: its fields and whether it can still be taken. Packages that can
// be taken do not nest, so one record of fields serves them all in turn.
struct PackageRead {
    Fields* fields = nullptr;
    bool takeable = true;
};

// Empties `fields` for the next package, keeping the room its dependencies had.
void clearFields(Fields& fields) {
    for (std::string* text : {&fields.name, &fields.file, &fields.version, &fields.release, &fields.arch, &fields.md5,
                              &fields.buildTime, &fields.size})
        text->clear();
    fields.dependencies.clear();
    fields.hasActions = false;
}

// The fields of a taken package are kept as the first reading gave them, one package after the
// other in one block: its texts, each ended by a NUL (the text holds none), in the order of Fields
// (the last three only when `file` is not empty), then each dependency as a letter of its kind and
// its text, then '.', or '!' when the package has actions.
constexpr char kDependencyLetters[] = {'r', 'p', 'c', 'o'};
constexpr char kNoActions = '.';
constexpr char kActions = '!';

void storeText(const std::string& text, std::string& store) { store.append(text.c_str(), text.size() + 1); }

void storeFields(const Fields& fields, std::string& store) {
    for (const std::string* text : {&fields.name, &fields.file, &fields.version, &fields.release, &fields.arch})
        storeText(*text, store);
    if (!fields.file.empty())
        for (const std::string* text : {&fields.md5, &fields.buildTime, &fields.size}) storeText(*text, store);
    for (const auto& [kind, text] : fields.dependencies) {
        store += kDependencyLetters[static_cast<std::size_t>(kind)];
        storeText(text, store);
    }
    store += fields.hasActions ? kActions : kNoActions;
}

// The fields storeFields wrote from `at` on, into `fields`.
void readStoredFields(const char* at, Fields& fields) {
    const auto readText = [&at](std::string& text) {
        const std::size_t length = std::strlen(at);
        text.assign(at, length);
        at += length + 1;
    };
    clearFields(fields);
    for (std::string* text : {&fields.name, &fields.file, &fields.version, &fields.release, &fields.arch})
        readText(*text);
    if (!fields.file.empty())
        for (std::string* text : {&fields.md5, &fields.buildTime, &fields.size}) readText(*text);
    for (;;) {
        const char letter = *at++;
        if (letter == kNoActions || letter == kActions) {
            fields.hasActions = letter == kActions;
            return;
        }
        const auto kind = static_cast<Fields::Dependency>(
            std::find(std::begin(kDependencyLetters), std::end(kDependencyLetters), letter) -
            std::begin(kDependencyLetters));
        readText(fields.dependencies.emplace_back(kind, std::string()).second);
    }
}

// Records the dependency of `kind` whose element holds `raw`. The parser keeps no text node that
// is only white space, so such a dependency leaves the package to it.
void noteDependency(PackageRead& package, Fields::Dependency kind, std::string_view raw) {
    std::string value = elementText(raw);
    if (value.find_first_not_of(' ') == std::string::npos)
        package.takeable = false;
    else
        package.fields->dependencies.emplace_back(kind, std::move(value));
}

// A component element being read, into the last record of the taken ones (components are
// children of the root: they do not nest).
struct ComponentRead {
    TakenComponent* record = nullptr;
    bool takeable = true;
};

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

std::size_t decimalDigits(std::size_t number) {
    std::size_t digits = 1;
    for (; number >= 10; number /= 10) ++digits;
    return digits;
}

// The length of the placeholder of the packages `first` to `last`.
std::size_t placeholderLength(std::size_t first, std::size_t last) {
    return kPlaceholderStart.size() + decimalDigits(first) + 1 + decimalDigits(last) + kPlaceholderEnd.size();
}

std::size_t componentPlaceholderLength(std::size_t number) {
    return kComponentPlaceholderStart.size() + decimalDigits(number) + kPlaceholderEnd.size();
}

// True when a placeholder of `length` fits on the first line of `element`.
bool placeholderFits(std::string_view element, std::size_t length) {
    return length <= element.size() && element.substr(0, length).find('\n') == std::string_view::npos;
}

const std::string_view* find(const Attributes& attributes, std::string_view name) {
    for (const auto& [key, value] : attributes)
        if (key == name) return &value;
    return nullptr;
}

// The fields of a package's attributes; false when one the reader requires is missing.
bool readPackageAttributes(const Attributes& attributes, Fields& fields) {
    struct Wanted {
        std::string_view name;
        std::string* target;
    };
    for (const Wanted& wanted : {Wanted{"name", &fields.name}, Wanted{"file", &fields.file},
                                 Wanted{"version", &fields.version}, Wanted{"release", &fields.release},
                                 Wanted{"arch", &fields.arch}}) {
        const std::string_view* value = find(attributes, wanted.name);
        if (!value) return false;
        *wanted.target = attributeText(*value);
    }
    if (fields.file.empty()) return true;
    for (const Wanted& wanted : {Wanted{"md5", &fields.md5}, Wanted{"buildtime", &fields.buildTime},
                                 Wanted{"size", &fields.size}}) {
        const std::string_view* value = find(attributes, wanted.name);
        if (!value) return false;
        *wanted.target = attributeText(*value);
    }
    return true;
}

// Follows the text as the parser does and notes the packages it can take; every read returns
// false when the text leaves the plain form.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool readDocument();
    std::vector<Taken>& taken() { return taken_; }
    // The fields of the taken packages, as FieldsReader reads them.
    std::string& fields() { return fieldsStore_; }
    std::vector<TakenComponent>& components() { return components_; }

private:
    char peek(std::size_t ahead = 0) const { return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0'; }
    bool startsWith(std::string_view prefix) const { return text_.compare(at_, prefix.size(), prefix) == 0; }
    // True when it skipped any.
    bool skipSpace();
    bool readName(std::string_view& name);
    bool readDeclaration();
    // Skips a comment or a CDATA section at the reading place; false when it is neither.
    bool skipCommentOrCdata(bool& skipped);
    bool readAttributes(Attributes& attributes, bool& empty);
    bool readElement(std::size_t depth, Role parentRole, PackageRead* package);
    bool readContent(std::size_t depth, std::string_view name, Role role, PackageRead* package,
                     std::string_view& text);
    // True when `element`, a part of the text, is printable ASCII and line breaks only.
    bool isPlain(std::string_view element) const { return plainText_ || isPlainAscii(element); }
    // Keeps the last record as a taken package, or drops it when the element cannot be taken;
    // true when kept.
    bool takePackage(std::size_t start, const PackageRead& package);
    void startComponent(std::string_view name, const Attributes& attributes);
    // Reads what a child of a component or of its `keypackages` means to the component.
    void noteComponentChild(Role role, std::string_view name, const Attributes& attributes, bool empty);
    // Keeps the last component record as a taken component, or drops it.
    void takeComponent(std::size_t start);
    // Reads a dependency child of `package` in its usual form, "<requires>TEXT</requires>" with
    // nothing else inside, as readElement would; false, with nothing read, for any other form.
    // Most elements of a description are such: the general reading costs them several times more.
    bool readPlainDependency(PackageRead& package);

    std::string_view text_;
    // True when the whole text is printable ASCII and line breaks only, as generated descriptions
    // are: one look at the text then answers for each element in it.
    bool plainText_ = false;
    std::size_t at_ = 0;
    // Grows as packages are taken: counting the elements first, to make room once, stopped at
    // every tag of the text and cost more than moving the small records as the list grows.
    std::vector<Taken> taken_;
    std::string fieldsStore_;
    // The attributes of the element being read, used up before its content is read.
    Attributes attributes_;
    // The package being read: packages that can be taken do not nest.
    PackageRead package_;
    Fields fields_;
    std::vector<TakenComponent> components_;
    ComponentRead component_;
};

bool Reader::skipSpace() {
    const std::size_t start = at_;
    while (at_ < text_.size() && isSpace(text_[at_])) ++at_;
    return at_ != start;
}

bool Reader::readName(std::string_view& name) {
    if (!isNameStart(peek())) return false;
    const char* const start = text_.data() + at_;
    const char* const end = text_.data() + text_.size();
    const char* after = start + 1;
    while (after != end && isNameChar(*after)) ++after;
    name = std::string_view(start, static_cast<std::size_t>(after - start));
    at_ += name.size();
    return true;
}

bool Reader::readDeclaration() {
    at_ += 5;  // "<?xml"
    for (;;) {
        const bool spaced = skipSpace();
        if (startsWith("?>")) {
            at_ += 2;
            return true;
        }
        std::string_view name;
        if (!spaced || !readName(name)) return false;
        if (name != "version" && name != "encoding" && name != "standalone") return false;
        if (peek() != '=') return false;
        const char quote = peek(1);
        if (quote != '"' && quote != '\'') return false;
        at_ += 2;
        while (isLetter(peek()) || isDigit(peek()) || peek() == '.' || peek() == '_' || peek() == '-') ++at_;
        if (peek() != quote) return false;
        ++at_;
    }
}

bool Reader::skipCommentOrCdata(bool& skipped) {
    skipped = false;
    // Both start "<!": most places start an element or an end tag.
    if (peek(1) != '!') return true;
    std::string_view end;
    std::size_t from = 0;
    if (startsWith("<!--")) {
        end = "-->";
        from = at_ + 4;
    } else if (startsWith("<![CDATA[")) {
        end = "]]>";
        from = at_ + 9;
    } else {
        return true;
    }
    const std::size_t found = text_.find(end, from);
    if (found == std::string_view::npos) return false;
    at_ = found + end.size();
    skipped = true;
    return true;
}

bool Reader::readAttributes(Attributes& attributes, bool& empty) {
    for (;;) {
        const bool spaced = skipSpace();
        if (peek() == '/') {
            if (peek(1) != '>') return false;
            at_ += 2;
            empty = true;
            return true;
        }
        if (peek() == '>') {
            ++at_;
            empty = false;
            return true;
        }
        std::string_view name;
        if (!spaced || !readName(name)) return false;
        skipSpace();
        if (peek() != '=') return false;
        ++at_;
        skipSpace();
        const char quote = peek();
        if (quote != '"' && quote != '\'') return false;
        const std::size_t close = text_.find(quote, at_ + 1);
        if (close == std::string_view::npos) return false;
        // The parser's checks of an element of very many attributes take time squared: such a
        // text is left to the reader's bound.
        if (attributes.size() >= tinybind::kMaxElementAttributes || find(attributes, name)) return false;
        attributes.emplace_back(name, text_.substr(at_ + 1, close - at_ - 1));
        at_ = close + 1;
    }
}

bool Reader::readElement(std::size_t depth, Role parentRole, PackageRead* package) {
    if (depth > tinybind::kMaxElementDepth) return false;
    const std::size_t start = at_;
    ++at_;  // '<'
    std::string_view name;
    if (!readName(name)) return false;
    const Role role = depth == 1 ? Role::root : childRole(parentRole, name);
    Attributes& attributes = attributes_;
    attributes.clear();
    bool empty = false;
    if (!readAttributes(attributes, empty)) return false;
    // A placeholder must be told from every element of the text.
    if ((name == "package" || name == "component") && find(attributes, "_")) return false;

    if (role == Role::component)
        startComponent(name, attributes);
    else if (parentRole == Role::component || parentRole == Role::keyPackages)
        noteComponentChild(role, name, attributes, empty);
    if (role == Role::package) {
        package = &package_;
        taken_.emplace_back();
        clearFields(fields_);
        package_ = PackageRead{&fields_, true};
        package_.takeable = readPackageAttributes(attributes, fields_);
    } else if (parentRole == Role::package && package) {
        if (name == "actions") package->fields->hasActions = true;
        if (name == "settings") package->takeable = false;
    }
    std::string_view text;
    if (!empty && !readContent(depth, name, role, package, text)) return false;
    if (role == Role::dependency) noteDependency(*package, dependencyKind(name), text);
    if (role == Role::package && !takePackage(start, package_) && parentRole == Role::component)
        component_.takeable = false;
    if (role == Role::package && parentRole == Role::component && component_.takeable)
        component_.record->packages.push_back(taken_.size() - 1);
    if (role == Role::component) takeComponent(start);
    return true;
}

void Reader::startComponent(std::string_view name, const Attributes& attributes) {
    component_ = ComponentRead{&components_.emplace_back(), true};
    component_.record->secondFormat = name == "component_1";
    for (const auto& [key, value] : attributes) component_.record->attributes.emplace_back(key, attributeText(value));
    // Without them the component's reader raises errors that name the element's position.
    if (!find(attributes, "name") || !find(attributes, "description")) component_.takeable = false;
}

void Reader::noteComponentChild(Role role, std::string_view name, const Attributes& attributes, bool empty) {
    if (role == Role::other) {
        component_.takeable = false;
    } else if (role == Role::keyPackages) {
        component_.record->keyPackageSets.emplace_back();
    } else if (role == Role::keyName) {
        const std::string_view* value = find(attributes, "name");
        if (!value || !empty) {
            component_.takeable = false;
            return;
        }
        KeyNames& set = component_.record->keyPackageSets.back();
        std::vector<std::string>& names =
            name == "keypackage" ? set.keyPackages : name == "nokeypackage" ? set.noKeyPackages : set.keyProvides;
        names.push_back(attributeText(*value));
    }
}

void Reader::takeComponent(std::size_t start) {
    const std::string_view element = text_.substr(start, at_ - start);
    TakenComponent& record = *component_.record;
    const bool emptySet = std::any_of(record.keyPackageSets.begin(), record.keyPackageSets.end(),
                                      [](const KeyNames& set) {
                                          return set.keyPackages.empty() && set.noKeyPackages.empty() &&
                                                 set.keyProvides.empty();
                                      });
    // An empty `keypackages` is an error its reader tells.
    if (!component_.takeable || emptySet || !isPlain(element) ||
        !placeholderFits(element, componentPlaceholderLength(components_.size() - 1))) {
        components_.pop_back();
    } else {
        record.offset = start;
        record.length = element.size();
        for (std::size_t number : record.packages) taken_[number].inComponent = true;
    }
    component_ = ComponentRead();
}

bool Reader::readContent(std::size_t depth, std::string_view name, Role role, PackageRead* package,
                         std::string_view& text) {
    for (;;) {
        const std::size_t open = text_.find('<', at_);
        if (open == std::string_view::npos) return false;
        // A dependency's text counts only when it is the element's single node.
        if (text.empty()) text = text_.substr(at_, open - at_);
        at_ = open;
        if (peek(1) == '/') {
            at_ += 2;
            if (text_.compare(at_, name.size(), name) != 0) return false;
            at_ += name.size();
            skipSpace();
            if (peek() != '>') return false;
            ++at_;
            return true;
        }
        bool skipped = false;
        if (!skipCommentOrCdata(skipped)) return false;
        if (!skipped) {
            if (!isNameStart(peek(1))) return false;
            const bool plainDependency = role == Role::package && readPlainDependency(*package);
            if (!plainDependency && !readElement(depth + 1, role, package)) return false;
        }
        if (package && (skipped || role == Role::dependency)) package->takeable = false;
    }
}

bool Reader::readPlainDependency(PackageRead& package) {
    const std::string_view element = text_.substr(at_ + 1);  // after '<'
    for (const auto& [name, kind] : kDependencyKinds) {
        if (element.size() <= name.size() || element[name.size()] != '>' || element.compare(0, name.size(), name) != 0)
            continue;
        const std::size_t textStart = name.size() + 1;
        const std::size_t close = element.find('<', textStart);
        if (close == std::string_view::npos) return false;
        const std::size_t closeEnd = close + 2 + name.size();
        if (closeEnd >= element.size() || element[close + 1] != '/' || element.compare(close + 2, name.size(), name) != 0 ||
            element[closeEnd] != '>')
            return false;
        noteDependency(package, kind, element.substr(textStart, close - textStart));
        at_ += 1 + closeEnd + 1;
        return true;
    }
    return false;
}

bool Reader::takePackage(std::size_t start, const PackageRead& package) {
    const std::string_view element = text_.substr(start, at_ - start);
    const std::size_t number = taken_.size() - 1;
    if (!package.takeable || !isPlain(element) || !placeholderFits(element, placeholderLength(number, number))) {
        taken_.pop_back();
        return false;
    }
    Taken& taken = taken_.back();
    taken.offset = start;
    taken.length = element.size();
    taken.describesFile = !package.fields->file.empty();
    taken.fieldsAt = static_cast<std::uint32_t>(fieldsStore_.size());
    storeFields(*package.fields, fieldsStore_);
    for (std::size_t lineBreak = element.find('\n'); lineBreak != std::string_view::npos;
         lineBreak = element.find('\n', lineBreak + 1)) {
        ++taken.lineBreaks;
        taken.lastLineLength = static_cast<std::uint32_t>(element.size() - lineBreak - 1);
    }
    return true;
}

bool Reader::readDocument() {
    plainText_ = isPlainAscii(text_);
    // The fields of the taken packages, never longer than the text, are found by 32-bit places.
    if (text_.size() >= UINT32_MAX || text_.find("&#") != std::string_view::npos ||
        (!plainText_ && !charactersComplete(text_)))
        return false;
    if (startsWith("\xEF\xBB\xBF")) at_ = 3;
    skipSpace();
    if (startsWith("<?xml") && !readDeclaration()) return false;
    bool rootRead = false;
    for (;;) {
        skipSpace();
        if (at_ == text_.size()) return rootRead;
        bool skipped = false;
        if (startsWith("<![CDATA[") || !skipCommentOrCdata(skipped)) return false;
        if (skipped) continue;
        if (rootRead || peek() != '<' || !isNameStart(peek(1))) return false;
        if (!readElement(1, Role::other, nullptr)) return false;
        rootRead = true;
    }
}

bool onlySpaceBetween(std::string_view text, const Taken& before, const Taken& after) {
    const std::string_view gap = text.substr(before.offset + before.length, after.offset - before.offset - before.length);
    return std::all_of(gap.begin(), gap.end(), isSpace);
}

// A place of the text made blank: from `from` to `to`, the first bytes replaced by its
// placeholder (none for a blank that stands for no element of its own), the rest spaces, line
// breaks kept. A description has thousands: the placeholder is written out only when the
// shortened text is.
struct Blank {
    enum class Kind : char { kNone, kPackages, kComponent };

    std::size_t from = 0;
    std::size_t to = 0;
    Kind kind = Kind::kNone;
    // The packages `first` to `last`, or the component `first`.
    std::size_t first = 0;
    std::size_t last = 0;

    std::string placeholder() const {
        switch (kind) {
            case Kind::kPackages:
                return std::string(kPlaceholderStart) + std::to_string(first) + "-" + std::to_string(last) +
                       std::string(kPlaceholderEnd);
            case Kind::kComponent:
                return std::string(kComponentPlaceholderStart) + std::to_string(first) + std::string(kPlaceholderEnd);
            case Kind::kNone: break;
        }
        return std::string();
    }
    bool operator<(const Blank& other) const { return from < other.from; }
};
using Blanks = std::vector<Blank>;

// Each run of taken elements replaced by its placeholder, then spaces; line breaks stay. A run
// ends where its placeholder would no longer fit on the first line of its first element.
void placePlaceholders(std::string_view text, const std::vector<Taken>& taken, Blanks& blanks) {
    for (std::size_t first = 0; first < taken.size();) {
        // Its component's placeholder stands for it.
        if (taken[first].inComponent) {
            ++first;
            continue;
        }
        std::size_t room = text.substr(taken[first].offset, taken[first].length).find('\n');
        if (room == std::string_view::npos) room = taken[first].length;
        std::size_t last = first;
        while (last + 1 < taken.size() && !taken[last + 1].inComponent &&
               onlySpaceBetween(text, taken[last], taken[last + 1]) && placeholderLength(first, last + 1) <= room)
            ++last;
        blanks.push_back(
            {taken[first].offset, taken[first].offset + taken[first].length, Blank::Kind::kPackages, first, last});
        // The white space between the elements stays: a tab there moves the columns after it.
        for (std::size_t number = first + 1; number <= last; ++number)
            blanks.push_back({taken[number].offset, taken[number].offset + taken[number].length});
        first = last + 1;
    }
}

// Each taken component replaced by its placeholder, then spaces; line breaks stay.
void placeComponentPlaceholders(const std::vector<TakenComponent>& components, Blanks& blanks) {
    for (std::size_t number = 0; number < components.size(); ++number) {
        const TakenComponent& component = components[number];
        blanks.push_back({component.offset, component.offset + component.length, Blank::Kind::kComponent, number});
    }
}

// The column the parser counts (from 0, tabs to its stops of four) while text is appended, as
// long as it is known: from the start of a line on, until a byte that is not printable ASCII,
// which the parser may count otherwise.
class ColumnTracker {
public:
    void step(char c) {
        if (c == '\n') {
            column_ = 0;
            known_ = true;
        } else if (c == '\t') {
            column_ = (column_ / 4 + 1) * 4;
        } else if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) {
            known_ = false;
        } else {
            ++column_;
        }
    }
    // After spaces, or white space that ends where they would.
    void advance(std::size_t spaces) { column_ += spaces; }
    bool known() const { return known_; }
    std::size_t column() const { return column_; }

private:
    std::size_t column_ = 0;
    bool known_ = true;
};

// `spaces` columns of white space from where `columns` stands appended to `out`, as few bytes
// as bring the parser to the same column: a tab for each tab stop on the way, then spaces.
void appendWhiteSpace(std::size_t spaces, ColumnTracker& columns, std::string& out) {
    if (columns.known()) {
        const std::size_t target = columns.column() + spaces;
        const std::size_t firstStop = (columns.column() / 4 + 1) * 4;
        const std::size_t lastStop = target / 4 * 4;
        if (firstStop <= target) {
            out.append(1 + (lastStop - firstStop) / 4, '\t');
            out.append(target - lastStop, ' ');
        } else {
            out.append(spaces, ' ');
        }
    } else {
        out.append(spaces, ' ');
    }
    columns.advance(spaces);
}

// `text` with its blank places (in the order of the text) replaced, made shorter for the parser,
// which steps over white space a byte at a time: the spaces of each line of blank places that
// follow each other with only spaces between become the tabs and spaces that end on the same
// column. Rows and columns of everything else stay. Made beside `text`, which stays as it is.
std::string shortenedText(std::string_view text, const Blanks& blanks) {
    std::string out;
    // Never longer than the text: room made once, and what stays unused is never touched.
    out.reserve(text.size());
    ColumnTracker columns;
    std::size_t copied = 0;
    // Columns of blank not yet written, on the line being written.
    std::size_t pending = 0;
    const auto flush = [&] {
        appendWhiteSpace(pending, columns, out);
        pending = 0;
    };
    const auto write = [&](std::string_view piece) {
        out += piece;
        for (char c : piece) columns.step(c);
    };
    for (const Blank& place : blanks) {
        const std::string_view gap = text.substr(copied, place.from - copied);
        const std::string placeholder = place.placeholder();
        if (pending > 0 && placeholder.empty() && gap.find_first_not_of(' ') == std::string_view::npos) {
            pending += gap.size();
        } else {
            flush();
            write(gap);
            write(placeholder);
        }
        for (std::size_t at = place.from + placeholder.size(); at < place.to;) {
            const std::size_t lineEnd = at + std::min(text.substr(at, place.to - at).find('\n'), place.to - at);
            pending += lineEnd - at;
            at = lineEnd;
            if (at == place.to) break;
            flush();
            out += '\n';
            columns.step('\n');
            ++at;
        }
        copied = place.to;
    }
    flush();
    out.append(text.substr(copied));
    return out;
}

// Where the parser puts the start of the text after `text`, from where it puts `text`'s start
// (rows and columns from 0; tabs to the parser's stops of four). For plain ASCII and white space.
void stepOver(std::string_view text, int& row, int& column) {
    for (char c : text) {
        if (c == '\n') {
            ++row;
            column = 0;
        } else if (c == '\t') {
            column = (column / 4 + 1) * 4;
        } else {
            ++column;
        }
    }
}

// The packages numbered `numbers`, in document order, whose elements follow `from` in the
// original text, where the parser stood at `row` and `column` (counted from 1); their elements go
// into `into` when it has room for them all, else into a run of their own.
std::vector<DeferredPackage> deferredAt(const std::shared_ptr<const TakenPackages>& taken,
                                        const std::vector<std::size_t>& numbers, std::size_t from, int row, int column,
                                        const std::shared_ptr<DeferredRun>& into) {
    std::vector<DeferredPackage> packages;
    packages.reserve(numbers.size());
    const bool fits = into && into->elements.capacity() - into->elements.size() >= numbers.size();
    const std::shared_ptr<DeferredRun> run = fits ? into : std::make_shared<DeferredRun>(numbers.size());
    const std::string_view text = *taken->original;
    // Packed into room for the whole texts, then appended to the run's texts.
    std::size_t rawLength = 0;
    for (std::size_t number : numbers) rawLength += taken->packages.at(number).length;
    const std::unique_ptr<char[]> scratch(new char[rawLength]);
    std::size_t packedEnd = 0;
    std::vector<std::pair<std::size_t, bool>> starts;  // each element's place and whether packed
    starts.reserve(numbers.size());
    for (std::size_t number : numbers) {
        const Taken& package = taken->packages.at(number);
        const std::string_view element = text.substr(package.offset, package.length);
        const std::optional<std::size_t> packed = package_description::pack(element, scratch.get() + packedEnd);
        if (!packed) std::memcpy(scratch.get() + packedEnd, element.data(), element.size());
        starts.emplace_back(packedEnd, packed.has_value());
        packedEnd += packed ? *packed : element.size();
    }
    const std::size_t base = run->texts.size();
    run->texts.append(scratch.get(), packedEnd);
    --row;
    --column;
    for (std::size_t at = 0; at < numbers.size(); ++at) {
        const Taken& package = taken->packages.at(numbers[at]);
        stepOver(text.substr(from, package.offset - from), row, column);
        const std::size_t start = starts[at].first;
        const std::size_t length = (at + 1 < numbers.size() ? starts[at + 1].first : packedEnd) - start;
        const bool packed = starts[at].second;
        run->elements.emplace_back(run->texts, base + start, length, row + 1, column + 1, package.describesFile,
                                   packed);
        packages.emplace_back(&package,
                              std::shared_ptr<const package_description::DeferredElement>(run, &run->elements.back()));
        // The element is ASCII without tabs: its length tells where it ends.
        if (package.lineBreaks == 0) {
            column += static_cast<int>(package.length);
        } else {
            row += package.lineBreaks;
            column = static_cast<int>(package.lastLineLength);
        }
        from = package.offset + package.length;
    }
    return packages;
}

}  // namespace

std::optional<TakenPackages> take(std::string& text) {
    // The text is held once: the packages are read from the original, the parser reads a shorter copy.
    auto original = std::make_shared<std::string>(std::move(text));
    std::optional<TakenPackages> taken = take(original, text);
    if (!taken) text = std::move(*original);
    return taken;
}

std::optional<TakenPackages> take(const std::shared_ptr<const std::string>& original, std::string& rewritten) {
    Reader reader(*original);
    if (!reader.readDocument() || (reader.taken().empty() && reader.components().empty())) return std::nullopt;
    TakenPackages result{original, std::move(reader.taken()), std::move(reader.components()),
                         std::move(reader.fields())};
    Blanks blanks;
    placePlaceholders(*original, result.packages, blanks);
    const std::size_t packageBlanks = blanks.size();
    placeComponentPlaceholders(result.components, blanks);
    // Each writer notes its blanks in the order of the text.
    std::inplace_merge(blanks.begin(), blanks.begin() + static_cast<std::ptrdiff_t>(packageBlanks), blanks.end());
    rewritten = shortenedText(*original, blanks);
    return result;
}

// Each package read leaves the record's texts with their room for the next.
struct FieldsReader::State {
    const std::string& stored;
    Fields fields;
};

FieldsReader::FieldsReader(const TakenPackages& taken) : state_(new State{taken.fields, {}}) {}

FieldsReader::~FieldsReader() = default;

const Fields& FieldsReader::of(const Taken& package) {
    readStoredFields(state_->stored.c_str() + package.fieldsAt, state_->fields);
    return state_->fields;
}

bool isPlaceholder(const TiXmlElement& element) {
    return element.ValueStr() == "package" && tinybind::attributeValue(element, "_") != nullptr;
}

DeferredRun::DeferredRun(std::size_t room) { elements.reserve(room); }

std::vector<DeferredPackage> deferredPackages(const std::shared_ptr<const TakenPackages>& taken,
                                              const TiXmlElement& placeholder,
                                              const std::shared_ptr<DeferredRun>& into) {
    const std::string range = tinybind::attributeValue(placeholder, "_");
    const std::size_t dash = range.find('-');
    const std::size_t first = std::stoul(range.substr(0, dash));
    const std::size_t last = std::stoul(range.substr(dash + 1));
    std::vector<std::size_t> numbers(last - first + 1);
    std::iota(numbers.begin(), numbers.end(), first);
    return deferredAt(taken, numbers, taken->packages.at(first).offset, placeholder.Row(), placeholder.Column(), into);
}

bool isComponentPlaceholder(const TiXmlElement& element) {
    return element.ValueStr() == "component" && tinybind::attributeValue(element, "_") != nullptr;
}

const TakenComponent& takenComponent(const TakenPackages& taken, const TiXmlElement& placeholder) {
    return taken.components.at(std::stoul(tinybind::attributeValue(placeholder, "_")));
}

std::vector<DeferredPackage> deferredComponentPackages(const std::shared_ptr<const TakenPackages>& taken,
                                                       const TiXmlElement& placeholder,
                                                       const std::shared_ptr<DeferredRun>& into) {
    const TakenComponent& component = takenComponent(*taken, placeholder);
    return deferredAt(taken, component.packages, component.offset, placeholder.Row(), placeholder.Column(), into);
}

}  // namespace build_inf_packages
