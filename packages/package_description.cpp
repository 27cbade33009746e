#include "packages/package_description.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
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

// The texts a packed byte stands for, by the byte's value less 0x80. Those that start with the same
// two characters stand together, the most frequent first (none is the start of another). Besides
// the package's own vocabulary, the rule that detects its installed version, which most packages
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

// The first characters of packed texts, numbered; kNoStart for the others.
constexpr std::uint8_t kNoStart = 0xff;
constexpr std::array<std::uint8_t, 0x100> startNumbers() {
    std::array<std::uint8_t, 0x100> numbers{};
    for (std::uint8_t& number : numbers) number = kNoStart;
    std::uint8_t next = 0;
    for (std::string_view text : kPackedTexts)
        if (numbers[static_cast<unsigned char>(text[0])] == kNoStart)
            numbers[static_cast<unsigned char>(text[0])] = next++;
    return numbers;
}
constexpr std::array<std::uint8_t, 0x100> kStartNumbers = startNumbers();
constexpr std::size_t kStarts = 3;

// For the first character's number and the second character, the packed texts that start with
// them: [first, end) in kPackedTexts.
struct PackedGroup {
    std::uint8_t first = 0;
    std::uint8_t end = 0;
};
using PackedGroups = std::array<std::array<PackedGroup, 0x80>, kStarts>;
constexpr PackedGroups packedGroups() {
    PackedGroups groups{};
    for (std::size_t index = 0; index < kPackedCount; ++index) {
        const std::string_view text = kPackedTexts[index];
        PackedGroup& group =
            groups[kStartNumbers[static_cast<unsigned char>(text[0])]][static_cast<unsigned char>(text[1])];
        if (group.end == 0) group.first = static_cast<std::uint8_t>(index);
        group.end = static_cast<std::uint8_t>(index + 1);
    }
    return groups;
}
constexpr PackedGroups kPackedGroups = packedGroups();

// What the look-up above takes for granted of the texts.
constexpr bool packedTextsFit() {
    for (std::size_t index = 0; index < kPackedCount; ++index) {
        const std::string_view text = kPackedTexts[index];
        if (text.size() < 2 || static_cast<unsigned char>(text[0]) >= 0x80 ||
            static_cast<unsigned char>(text[1]) >= 0x80 ||
            kStartNumbers[static_cast<unsigned char>(text[0])] >= kStarts)
            return false;
        for (std::size_t other = 0; other < kPackedCount; ++other) {
            const std::string_view second = kPackedTexts[other];
            if (other != index && second.substr(0, text.size()) == text) return false;
            // Texts of one group stand together.
            if (other > index + 1 && second.substr(0, 2) == text.substr(0, 2) &&
                kPackedTexts[index + 1].substr(0, 2) != text.substr(0, 2))
                return false;
        }
    }
    return true;
}
static_assert(packedTextsFit());

// The packed text at `at`, with `left` bytes from there to the end; kPackedCount when none is.
// `at` starts a packed text's first character.
std::size_t packedTextAt(const char* at, std::size_t left) {
    if (left < 2 || static_cast<unsigned char>(at[1]) >= 0x80) return kPackedCount;
    const PackedGroup group =
        kPackedGroups[kStartNumbers[static_cast<unsigned char>(at[0])]][static_cast<unsigned char>(at[1])];
    for (std::size_t index = group.first; index < group.end; ++index) {
        const std::string_view candidate = kPackedTexts[index];
        if (candidate.size() > left) continue;
        std::size_t same = 2;
        while (same < candidate.size() && at[same] == candidate[same]) ++same;
        if (same == candidate.size()) return index;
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
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x80) return std::nullopt;
        const std::size_t found =
            kStartNumbers[c] == kNoStart ? kPackedCount : packedTextAt(at, static_cast<std::size_t>(end - at));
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
    places.tag = text.substr(1, text.find_first_of(" \t\r\n/>", 1) - 1);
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
            const std::string_view name = text.substr(open + 1, text.find_first_of(" \t\r\n/>", open + 1) - open - 1);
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
