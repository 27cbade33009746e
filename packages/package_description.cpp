#include "packages/package_description.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "packages/packages_error_places.h"
#include "packages/dependency.h"
#include "packages/package.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/version.h"

namespace package_description {

std::string versionText(const std::string& version, const std::string& release) {
    return release.empty() ? version : version + "-" + release;
}

std::unique_ptr<Package> createFromXmlText(const std::string& text, char type) {
    TiXmlDocument document;
    tinybind::parseText(document, text);
    if (document.Error()) throw tinybind::err(document.ErrorId(), document.ErrorDesc());
    TiXmlElement* root = document.RootElement();
    if (!root || std::string(root->Value()) != "package") throw tinybind::err(1, "Root element name not match");
    return Package::createFromXml(tinybind::Element(root), type);
}

namespace {

std::optional<std::string> childText(const Package& package, const char* tag) {
    if (!mayHaveChild(package, tag)) return std::nullopt;
    TiXmlElement* child = package.getInfoElement().FirstChildElement(tag);
    if (!child) return std::nullopt;
    return tinybind::getElementText(tinybind::Element(child), true);
}

}  // namespace

namespace {

// The texts a packed byte stands for, by the byte's value less 0x80; none is the start of another.
// Besides the package's own vocabulary, the rule that detects its installed version, which most packages
// of a large description carry, most often as a registry value read.
constexpr std::string_view kPackedTexts[] = {
    "</requires>", "</provides>", "</package>", "</conflicts>", "</obsoletes>", "</detection>", "<conflicts>",
    "<obsoletes>", "<provides>", "<package name=\"", "<requires>", "<read-registry-string root=\"",
    "<detection property=\"installed.version\">",
    "\" version=\"", "\" release=\"", "\" arch=\"", "\" file=\"", "\" buildtime=\"", "\" size=\"", "\" md5=\"",
    "\" key=\"", "\" value=\"", "\" context=\"",
    "\">", "\"/>",
    " = ", " &gt;= ", " &lt;= ", " &gt; ", " &lt; "};
constexpr std::size_t kPackedCount = std::size(kPackedTexts);
static_assert(kPackedCount <= 0x80);

// What a byte of a text to pack is: a byte of its own, the first of a packed text perhaps, or one
// that leaves the text without a packed form.
enum class ByteKind : std::uint8_t { kPlain, kPackedStart, kNoPackedForm };
constexpr std::array<ByteKind, 0x100> byteKinds() {
    std::array<ByteKind, 0x100> kinds{};
    for (std::size_t byte = 0x80; byte < 0x100; ++byte) kinds[byte] = ByteKind::kNoPackedForm;
    for (std::string_view text : kPackedTexts) kinds[static_cast<unsigned char>(text[0])] = ByteKind::kPackedStart;
    return kinds;
}
constexpr std::array<ByteKind, 0x100> kByteKinds = byteKinds();

// The packed texts as little-endian words of eight bytes, the last one masked: a text's bytes are
// compared with one a word at a time.
constexpr std::size_t kMaxPackedWords = 6;
struct PackedWords {
    std::uint64_t words[kMaxPackedWords] = {};
    std::uint64_t lastMask = 0;
    std::uint8_t count = 0;
};
constexpr std::array<PackedWords, kPackedCount> packedWords() {
    std::array<PackedWords, kPackedCount> all{};
    for (std::size_t index = 0; index < kPackedCount; ++index) {
        const std::string_view text = kPackedTexts[index];
        PackedWords& words = all[index];
        words.count = static_cast<std::uint8_t>((text.size() + 7) / 8);
        for (std::size_t at = 0; at < text.size(); ++at)
            words.words[at / 8] |= std::uint64_t{static_cast<unsigned char>(text[at])} << (8 * (at % 8));
        const std::size_t tail = text.size() % 8;
        words.lastMask = tail == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * tail)) - 1;
    }
    return all;
}
constexpr std::array<PackedWords, kPackedCount> kPackedWords = packedWords();

std::uint64_t littleEndianWordAt(const char* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// True when the text at `at`, with `left` bytes from there to its end, starts with packed text
// `index`. Inlined, as the look-up below: packing calls them at every tenth byte of megabytes.
[[gnu::always_inline]] inline bool startsWithPacked(const char* at, std::size_t left, std::size_t index) {
    const PackedWords& packed = kPackedWords[index];
    if (left < std::size_t{packed.count} * 8) {
        const std::string_view text = kPackedTexts[index];
        return text.size() <= left && std::memcmp(at, text.data(), text.size()) == 0;
    }
    const std::size_t last = packed.count - 1u;
    for (std::size_t word = 0; word < last; ++word)
        if (littleEndianWordAt(at + 8 * word) != packed.words[word]) return false;
    return (littleEndianWordAt(at + 8 * last) & packed.lastMask) == packed.words[last];
}

// The packed texts of three bytes or more by a hash of their first three bytes, and those of two:
// the first two bytes alone would leave ten attribute names after "\" " to try one by one.
constexpr std::size_t kHashSlots = 256;
constexpr std::size_t slotOf(unsigned char first, unsigned char second, unsigned char third) {
    return ((first * 0x1f3u + second * 0x65u + third) * 0x9e3779b1u >> 8) % kHashSlots;
}
struct HashedTexts {
    // The texts of slot s are texts[slots[s]] up to texts[slots[s + 1]].
    std::array<std::uint8_t, kHashSlots + 1> slots{};
    std::array<std::uint8_t, kPackedCount> texts{};
    std::array<std::uint8_t, kPackedCount> pairs{};
    std::size_t pairCount = 0;
};
constexpr std::size_t slotOfText(std::string_view text) {
    return slotOf(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]),
                  static_cast<unsigned char>(text[2]));
}
constexpr HashedTexts hashedTexts() {
    HashedTexts hashed;
    std::array<std::size_t, kHashSlots + 1> ends{};
    for (std::string_view text : kPackedTexts)
        if (text.size() >= 3) ++ends[slotOfText(text) + 1];
    for (std::size_t slot = 1; slot <= kHashSlots; ++slot) ends[slot] += ends[slot - 1];
    for (std::size_t slot = 0; slot <= kHashSlots; ++slot) hashed.slots[slot] = static_cast<std::uint8_t>(ends[slot]);
    for (std::size_t index = 0; index < kPackedCount; ++index) {
        const std::string_view text = kPackedTexts[index];
        if (text.size() < 3)
            hashed.pairs[hashed.pairCount++] = static_cast<std::uint8_t>(index);
        else
            hashed.texts[ends[slotOfText(text)]++] = static_cast<std::uint8_t>(index);
    }
    return hashed;
}
constexpr HashedTexts kHashedTexts = hashedTexts();

// What the look-up below takes for granted of the texts: none is the start of another, so that at
// most one stands at a place, and each fits its words.
constexpr bool packedTextsFit() {
    for (std::size_t index = 0; index < kPackedCount; ++index) {
        const std::string_view text = kPackedTexts[index];
        if (text.size() < 2 || text.size() > 8 * kMaxPackedWords) return false;
        for (std::size_t other = 0; other < kPackedCount; ++other)
            if (other != index && kPackedTexts[other].substr(0, text.size()) == text) return false;
    }
    return true;
}
static_assert(packedTextsFit());

// The packed text at `at`, with `left` bytes from there to the end; kPackedCount when none is.
[[gnu::always_inline]] inline std::size_t packedTextAt(const char* at, std::size_t left) {
    if (left >= 3) {
        const std::size_t slot = slotOf(static_cast<unsigned char>(at[0]), static_cast<unsigned char>(at[1]),
                                        static_cast<unsigned char>(at[2]));
        for (std::size_t i = kHashedTexts.slots[slot]; i < kHashedTexts.slots[slot + 1]; ++i)
            if (startsWithPacked(at, left, kHashedTexts.texts[i])) return kHashedTexts.texts[i];
    }
    for (std::size_t i = 0; i < kHashedTexts.pairCount; ++i) {
        const std::string_view pair = kPackedTexts[kHashedTexts.pairs[i]];
        if (left >= 2 && at[0] == pair[0] && at[1] == pair[1]) return kHashedTexts.pairs[i];
    }
    return kPackedCount;
}

}  // namespace

std::optional<std::size_t> pack(std::string_view text, char* out) {
    // One pass, a table look-up for most bytes: descriptions hold megabytes of elements.
    const char* at = text.data();
    const char* const end = at + text.size();
    char* written = out;
    while (at != end) {
        const ByteKind kind = kByteKinds[static_cast<unsigned char>(*at)];
        if (kind == ByteKind::kNoPackedForm) return std::nullopt;
        const std::size_t found =
            kind == ByteKind::kPlain ? kPackedCount : packedTextAt(at, static_cast<std::size_t>(end - at));
        if (found == kPackedCount) {
            *written++ = *at++;
        } else {
            *written++ = static_cast<char>(0x80 + found);
            at += kPackedTexts[found].size();
        }
    }
    return static_cast<std::size_t>(written - out);
}

std::string unpacked(std::string_view packed) {
    // Measured first, then written in place: detection unpacks an element for each of thousands
    // of packages, and appending byte by byte checked the room at every byte.
    const auto textOf = [](char c) -> std::string_view {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte - 0x80u < kPackedCount ? kPackedTexts[byte - 0x80u] : std::string_view();
    };
    std::size_t size = 0;
    for (char c : packed) size += std::max<std::size_t>(textOf(c).size(), 1);
    std::string text(size, '\0');
    char* out = text.data();
    for (char c : packed) {
        const std::string_view piece = textOf(c);
        if (piece.empty()) {
            *out++ = c;
        } else {
            out = std::copy(piece.begin(), piece.end(), out);
        }
    }
    return text;
}

DeferredElement::DeferredElement(const std::string& document, std::size_t offset, std::size_t length, int row,
                                 int column, bool describesFile, bool packed)
    : document_(&document),
      offset_(static_cast<std::uint32_t>(offset)),
      length_(static_cast<std::uint32_t>(length) | (describesFile ? kDescribesFile : 0) | (packed ? kPacked : 0)),
      row_(row),
      column_(column) {
    if (offset >= kPacked || length >= kPacked) throw std::length_error("package element out of reach");
}

std::shared_ptr<TiXmlElement> DeferredElement::makeInfoElement() const {
    const std::string_view text = std::string_view(*document_).substr(offset_, length_ & ~kFlags);
    if ((length_ & kPacked) != 0) return tinybind::parseElementAt(unpacked(text), row_, column_);
    return tinybind::parseElementAt(text, row_, column_);
}

std::string_view DeferredElement::text() const {
    return std::string_view(*document_).substr(offset_, length_ & ~kFlags);
}

bool DeferredElement::mayHold(std::string_view tag) const { return mayHoldAny({&tag, 1}); }

namespace {

// True when `rest`, what follows a "<", names one of the elements `tags`: the reader lets blanks
// come first.
bool namesOneOf(std::string_view rest, std::span<const std::string_view> tags) {
    const std::size_t name = rest.find_first_not_of(" \t\r\n");
    if (name == std::string_view::npos) return false;
    for (const std::string_view tag : tags) {
        if (rest.substr(name, tag.size()) != tag) continue;
        if (name + tag.size() == rest.size()) return true;
        const auto next = static_cast<unsigned char>(rest[name + tag.size()]);
        if (!(std::isalnum(next) || next == '-' || next == '_' || next == '.' || next == ':')) return true;
    }
    return false;
}

// The packed bytes that stand for a start tag of one of `tags`. A reader asks the same few tags of
// each of thousands of elements: the last ones asked for are remembered, by this thread.
const std::vector<char>& packedStartsOf(std::span<const std::string_view> tags) {
    thread_local std::vector<std::string> lastTags;
    thread_local std::vector<char> starts;
    thread_local bool known = false;
    if (known && std::equal(tags.begin(), tags.end(), lastTags.begin(), lastTags.end())) return starts;
    lastTags.assign(tags.begin(), tags.end());
    starts.clear();
    for (std::size_t number = 0; number < kPackedCount; ++number) {
        const std::string_view packed = kPackedTexts[number];
        if (packed[0] == '<' && namesOneOf(packed.substr(1), tags)) starts.push_back(static_cast<char>(0x80 + number));
    }
    known = true;
    return starts;
}

}  // namespace

bool DeferredElement::mayHoldAny(std::span<const std::string_view> tags) const {
    const std::string_view text = this->text();
    // A start tag is there as it is written, or packed whole into a byte of its own: no packed text
    // ends with "<" or starts with a letter, so none takes a part of one.
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        if (namesOneOf(text.substr(at + 1), tags)) return true;
    if ((length_ & kPacked) == 0) return false;
    for (const char start : packedStartsOf(tags))
        if (text.find(start) != std::string_view::npos) return true;
    return false;
}

namespace {

// The children of an element's text that a reader asks for, and the element's tag.
struct ChildPlaces {
    std::string_view tag;
    // Offset and length of each such child in the text, in document order.
    std::vector<std::pair<std::size_t, std::size_t>> children;
};

bool startsName(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

// Where the tag name at `from` ends: the first blank, '/' or '>' after it, or the text's end. A
// loop of its own: find_first_of looks each byte up in the set with a call.
std::size_t nameEnd(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && text[at] != ' ' && text[at] != '\t' && text[at] != '\r' && text[at] != '\n' &&
           text[at] != '/' && text[at] != '>')
        ++at;
    return at;
}

// The end of the start or end tag whose "<" stands at `open` (one past its ">"), quoted attribute
// values stepped over; npos when the text ends first.
std::size_t tagEnd(std::string_view text, std::size_t open) {
    for (std::size_t at = open + 1; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"' || c == '\'') {
            at = text.find(c, at + 1);
            if (at == std::string_view::npos) return at;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// The children of the element `text` whose tags are among `tags`. Reads only the form a taken
// package's element has (elements with quoted attributes, and text: no comment, CDATA section,
// declaration or reference that could hold a "<"), in which a tag ends at the first ">" outside
// quotes and a text holds no "<"; nullopt for any other.
std::optional<ChildPlaces> childPlaces(std::string_view text, std::span<const std::string_view> tags) {
    if (text.size() < 2 || text[0] != '<' || !startsName(text[1])) return std::nullopt;
    // Rows and columns are counted as a text of printable characters and line feeds has them.
    if (text.find('\r') != std::string_view::npos || text.find('\t') != std::string_view::npos) return std::nullopt;
    ChildPlaces places;
    places.tag = text.substr(1, nameEnd(text, 1) - 1);
    std::size_t at = tagEnd(text, 0);
    if (at == std::string_view::npos) return std::nullopt;
    if (text[at - 2] == '/') return at == text.size() ? std::optional(places) : std::nullopt;
    std::size_t depth = 0;
    std::size_t childStart = 0;
    bool asked = false;
    for (;;) {
        const std::size_t open = text.find('<', at);
        if (open == std::string_view::npos || open + 1 == text.size()) return std::nullopt;
        at = tagEnd(text, open);
        if (at == std::string_view::npos) return std::nullopt;
        if (text[open + 1] == '/') {
            if (depth == 0) return at == text.size() ? std::optional(places) : std::nullopt;
            if (--depth == 0 && asked) places.children.emplace_back(childStart, at - childStart);
            continue;
        }
        if (!startsName(text[open + 1])) return std::nullopt;
        if (depth == 0) {
            const std::string_view name = text.substr(open + 1, nameEnd(text, open + 1) - open - 1);
            asked = std::find(tags.begin(), tags.end(), name) != tags.end();
            childStart = open;
        }
        if (text[at - 2] != '/')
            ++depth;
        else if (depth == 0 && asked)
            places.children.emplace_back(childStart, at - childStart);
    }
}

}  // namespace

std::shared_ptr<TiXmlElement> DeferredElement::makeChildren(std::span<const std::string_view> tags) const {
    if (!mayHoldAny(tags)) return nullptr;
    std::string unpackedText;
    std::string_view text = this->text();
    if ((length_ & kPacked) != 0) text = unpackedText = unpacked(text);
    const std::optional<ChildPlaces> places = childPlaces(text, tags);
    if (!places) return makeInfoElement();
    if (places->children.empty()) return nullptr;
    std::vector<tinybind::PlacedElementText> children;
    children.reserve(places->children.size());
    int row = row_;
    std::size_t lineStart = 0;
    std::size_t counted = 0;
    for (const auto& [offset, length] : places->children) {
        for (std::size_t lineBreak = text.find('\n', counted); lineBreak < offset;
             lineBreak = text.find('\n', lineBreak + 1)) {
            ++row;
            lineStart = lineBreak + 1;
        }
        counted = offset;
        const int column = static_cast<int>(offset - lineStart) + (lineStart == 0 ? column_ : 1);
        children.push_back({text.substr(offset, length), row, column});
    }
    return tinybind::parseChildrenAt(std::string(places->tag), row_, column_, children);
}

bool mayHaveChild(const Package& package, std::string_view tag) {
    if (!package.hasInfoElement()) return false;
    const auto* deferred = dynamic_cast<const DeferredElement*>(package.getInfoSource());
    return !deferred || deferred->mayHold(tag);
}

std::shared_ptr<TiXmlElement> readChildren(const Package& package, std::span<const std::string_view> tags) {
    if (const auto* deferred = dynamic_cast<const DeferredElement*>(package.getInfoSource()))
        return deferred->makeChildren(tags);
    return package.hasInfoElement() ? package.readInfoElement() : nullptr;
}

bool hasDescribedFile(const Package& package) {
    if (const auto* deferred = dynamic_cast<const DeferredElement*>(package.getInfoSource()))
        return deferred->describesFile();
    if (!package.hasInfoElement()) return !package.getFileName().empty();
    const char* file = package.getInfoElement().Attribute("file");
    return file && *file;
}

std::optional<std::string> installMessage(const Package& package) { return childText(package, "install-message"); }

std::optional<std::string> conflictMessage(const Package& package) { return childText(package, "conflict-message"); }

std::vector<std::pair<std::string, std::string>> propertyElements(const Package& package) {
    if (!mayHaveChild(package, "properties")) return {};
    return propertyElements(package.getInfoElement());
}

std::vector<std::pair<std::string, std::string>> propertyElements(const TiXmlElement& info) {
    std::vector<std::pair<std::string, std::string>> properties;
    for (const TiXmlElement* group = info.FirstChildElement("properties"); group;
         group = group->NextSiblingElement("properties")) {
        for (const TiXmlElement* property = group->FirstChildElement("property"); property;
             property = property->NextSiblingElement("property")) {
            const char* name = property->Attribute("name");
            const char* value = property->Attribute("value");
            const char* expression = property->Attribute("expression");
            std::string text = value && *value ? value : (expression ? expression : "");
            properties.emplace_back(name ? name : "", text);
        }
    }
    return properties;
}

}  // namespace package_description

namespace {

// The value of a required attribute of a `package` element; a missing one is logged and
// raises "err_bad_pkgtag".
std::string requiredPackageAttribute(const TiXmlElement& element, const char* name) {
    const char* value = tinybind::attributeValue(element, name);
    if (!value) {
        LogLine(1) << "No '" << name << "' attribute for tag 'package'";
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_bad_pkgtag");
    }
    return value;
}

std::string optionalAttribute(const TiXmlElement& element, const char* name) {
    const char* value = tinybind::attributeValue(element, name);
    return value ? value : "";
}

}  // namespace

namespace {

std::unique_ptr<Package> newPackage(const std::string& name, const std::string& file, const std::string& version,
                                    char type) {
    if (type == Package::kTypeExtCatalog) return std::make_unique<ExtCatalogPackage>(name, version);
    auto package = std::make_unique<WinPackage>(name, version);
    package->setFileName(file);
    return package;
}

void addDependency(Package& package, package_description::Fields::Dependency kind, std::string_view text) {
    using Kind = package_description::Fields::Dependency;
    switch (kind) {
        case Kind::kRequires: package.addRequires(text); break;
        case Kind::kProvides: package.addProvides(text); break;
        case Kind::kConflicts: package.addConflicts(text); break;
        case Kind::kObsoletes: package.addObsoletes(text); break;
    }
}

// Room in the package's lists for the fields' dependencies (and the self provide), so that a
// package's lists are allocated once rather than grown entry by entry.
void reserveLists(Package& package, const package_description::Fields& fields, bool withSelfProvide) {
    using Kind = package_description::Fields::Dependency;
    std::size_t counts[4] = {0, 0, 0, 0};
    for (const auto& dependency : fields.dependencies) ++counts[static_cast<std::size_t>(dependency.first)];
    package.reserveDependencies(counts[static_cast<std::size_t>(Kind::kRequires)],
                                counts[static_cast<std::size_t>(Kind::kProvides)] + (withSelfProvide ? 1 : 0),
                                counts[static_cast<std::size_t>(Kind::kConflicts)],
                                counts[static_cast<std::size_t>(Kind::kObsoletes)]);
}

// A package with a file, or one with actions, provides itself.
void addSelfProvide(Package& package) {
    DependencyPtr self = package.getSelfProvide();
    package.addProvides(self);
    LogLine(3) << "debug: Package " << package.getName() << "::parseRequires: add self provides "
               << static_cast<const void*>(self.get()) << " " << *self;
}

void logParseRequires(const Package& package, const std::string& fileName) {
    LogLine(3) << "debug: Package::parseRequires " << package.getName() << " filename " << fileName;
}

}  // namespace

std::unique_ptr<Package> package_description::createFromFields(const Fields& fields, char type,
                                                               std::shared_ptr<const PackageInfoSource> info) {
    std::unique_ptr<Package> package =
        newPackage(fields.name, fields.file, versionText(fields.version, fields.release), type);
    package->setInfoSource(std::move(info));
    const std::string fileName = type == Package::kTypeExtCatalog ? std::string() : fields.file;
    logParseRequires(*package, fileName);
    const bool withSelfProvide = !fileName.empty() || fields.hasActions;
    reserveLists(*package, fields, withSelfProvide);
    for (const auto& [kind, text] : fields.dependencies) addDependency(*package, kind, text);
    if (withSelfProvide) addSelfProvide(*package);
    package->setArch(fields.arch);
    if (!fields.file.empty()) {
        package->setMd5(fields.md5);
        package->setBuildTime(fields.buildTime);
        package->setSize(fields.size);
    }
    package->setType(type);
    return package;
}

std::unique_ptr<Package> Package::createFromXml(const tinybind::Element& element, char type) {
    if (element.empty()) throw ZO_INTERNAL_ERROR();
    const TiXmlElement& xml = *element.get();
    std::string name = requiredPackageAttribute(xml, "name");
    std::string file = requiredPackageAttribute(xml, "file");
    std::string version = requiredPackageAttribute(xml, "version");
    std::string release = requiredPackageAttribute(xml, "release");
    std::unique_ptr<Package> package =
        newPackage(name, file, package_description::versionText(version, release), type);
    // The description's element itself, not a copy: the package keeps the description's tree.
    package->setInfoElement(element.shared());
    package->parseRequires();
    package->setArch(requiredPackageAttribute(xml, "arch"));
    if (!file.empty()) {
        // One attribute after the other: a bad MD5 is told before a missing build time.
        package->setMd5(requiredPackageAttribute(xml, "md5"));
        package->setBuildTime(requiredPackageAttribute(xml, "buildtime"));
        package->setSize(requiredPackageAttribute(xml, "size"));
    }
    package->setType(type);
    return package;
}

void Package::parseRequires() {
    using Kind = package_description::Fields::Dependency;
    // A source not asked for its element yet counts as no element.
    if (!info_ || infoIsSource_) throw internalError(internal_errors::kPackageWithoutDescription);
    auto* element = static_cast<TiXmlElement*>(info_.get());
    logParseRequires(*this, fileName_.str());
    bool withSelfProvide = !fileName_.empty();
    for (TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        std::string tag = child->Value();
        if (tag == "actions") {
            withSelfProvide = true;
            continue;
        }
        Kind kind;
        if (tag == "requires")
            kind = Kind::kRequires;
        else if (tag == "provides")
            kind = Kind::kProvides;
        else if (tag == "conflicts")
            kind = Kind::kConflicts;
        else if (tag == "obsoletes")
            kind = Kind::kObsoletes;
        else
            continue;
        addDependency(*this, kind, tinybind::getElementText(tinybind::Element(child)));
    }
    if (withSelfProvide) addSelfProvide(*this);
}

namespace {

// Fills `package` from its information file; every failure is an `error`.
void readInfoFile(Package& package, const std::string& fileName) {
    std::string infoPath = fileName + package_description::kInfoFileSuffix;
    if (!fileExist(wstr(infoPath))) throw error() << "xml not found for " << fileName;
    try {
        tinybind::Document document(infoPath);
        tinybind::Element root = document.root("package");
        const TiXmlElement& xml = *root.get();
        package.setInfoElement(root.shared());
        package.readFileInfo();
        package.setName(optionalAttribute(xml, "name"));
        std::string version =
            package_description::versionText(optionalAttribute(xml, "version"), optionalAttribute(xml, "release"));
        package.setVersion(std::make_unique<Version>(version));
        package.setArchExactly(optionalAttribute(xml, "arch"));
        package.setBuildTime(optionalAttribute(xml, "buildtime"));
    } catch (const tinybind::err& failure) {
        throw error() << failure.message;
    }
}

}  // namespace

void WinPackage::readInfo() {
    std::string fileName = getFileName();
    try {
        readInfoFile(*this, fileName);
    } catch (error& failure) {
        failure.addContext(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_pkgread") % fileName).str();
        throw;
    }
}
