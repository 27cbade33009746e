// Package descriptions in XML: the `package` element of a build description (read by
// `Package::createFromXml`, with `Package::parseRequires` for its dependency children) and the
// package information file beside a package file (read by `WinPackage::readInfo`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "packages/package.h"

namespace package_description {

// Appended to a package file name to name its information file.
inline constexpr const char* kInfoFileSuffix = ".xmlinfo";

// `version`, then "-" + `release` when the release is not empty.
std::string versionText(const std::string& version, const std::string& release);

// What `Package::createFromXml` reads of a `package` element, read from its text: the attribute
// values and the texts of the dependency children, as the XML parser gives them.
struct Fields {
    enum class Dependency : char { kRequires, kProvides, kConflicts, kObsoletes };

    std::string name;
    std::string file;
    std::string version;
    std::string release;
    std::string arch;
    // Read only when `file` is not empty.
    std::string md5;
    std::string buildTime;
    std::string size;
    // The dependency children in document order.
    std::vector<std::pair<Dependency, std::string>> dependencies;
    // True when the element has an `actions` child.
    bool hasActions = false;
};

// The package `Package::createFromXml` makes of an element with these fields, whose info element
// `info` makes when it is asked for; the same errors in the same order.
std::unique_ptr<Package> createFromFields(const Fields& fields, char type, std::shared_ptr<const PackageInfoSource> info);

// The packed form of a package element's text, which a description's packages keep for the rest
// of a run: each of the few texts that every element repeats (its tags, its attribute names, the
// relations) stands as one byte above 0x7f. Only a text of bytes below 0x80 has a packed form.
// Writes the packed form of `text` to `out`, which has room for text.size() bytes, and answers its
// length; nullopt (`out` then holds anything) when `text` has no packed form.
std::optional<std::size_t> pack(std::string_view text, char* out);
// The text whose packed form `packed` is.
std::string unpacked(std::string_view packed);

// A `package` element kept as its text (or the packed form of it) in a text it does not own,
// parsed when its info element is first asked for. The text is printable ASCII and line breaks
// only, and its '<' stood at `row` and `column` of the description. Whoever holds the element
// keeps the text it reads.
class DeferredElement : public PackageInfoSource {
public:
    // Reads `document`, which must outlive it, at `offset` for `length` bytes: the packed form of
    // the element's text when `packed`. Raises std::length_error for an element past 1 GB of text.
    DeferredElement(const std::string& document, std::size_t offset, std::size_t length, int row, int column,
                    bool describesFile, bool packed = false);

    // The element as the description's parse would have given it. Raises tinybind::err.
    std::shared_ptr<TiXmlElement> makeInfoElement() const override;
    // True when the element's "file" attribute is not empty.
    bool describesFile() const { return (length_ & kDescribesFile) != 0; }
    // False when the element's text holds no start tag of an element named `tag`: then no such
    // element lies in it, and the element need not be made to find out.
    bool mayHold(std::string_view tag) const;
    // False when it holds no start tag of an element named one of `tags`.
    bool mayHoldAny(std::span<const std::string_view> tags) const;
    // For a reader of a few children: an element with the tag of this one, its position and none
    // of its attributes, holding only its children named one of `tags`, in order, each as
    // makeInfoElement makes it (positions included); null when it has none. Only those children
    // are parsed. An element whose text is not of the plain form a taken package has (see
    // installer/catalog/build_inf_packages.h) is made whole. Raises tinybind::err.
    std::shared_ptr<TiXmlElement> makeChildren(std::span<const std::string_view> tags) const;

private:
    // The element's text, packed or not.
    std::string_view text() const;

    // One per package of a description, by the ten thousand: 32-bit places and the flags in the
    // length's top bits keep the element small.
    static constexpr std::uint32_t kDescribesFile = 0x80000000u;
    static constexpr std::uint32_t kPacked = 0x40000000u;
    static constexpr std::uint32_t kFlags = kDescribesFile | kPacked;
    const std::string* document_;
    std::uint32_t offset_;
    std::uint32_t length_;  // with kFlags
    int row_;
    int column_;
};

// True when the package's info element has a non-empty "file" attribute, answered without making
// a deferred element; without an info element, whether the package has a file name.
bool hasDescribedFile(const Package& package);

// False when the package's info element surely has no child named `tag`: it has none, or one not
// made yet whose text holds no such element (most packages have neither detections nor actions,
// and making their elements would parse every package of a description). True otherwise.
bool mayHaveChild(const Package& package, std::string_view tag);

// The info element of `package` for one reading of its children named one of `tags`: an element
// still deferred makes those alone (DeferredElement::makeChildren), any other is as
// Package::readInfoElement gives it. Null when it surely has none of them.
std::shared_ptr<TiXmlElement> readChildren(const Package& package, std::span<const std::string_view> tags);

// `Package::createFromXml` of the root element of the XML document `text`, whose root must be
// `package`. Raises tinybind::err for a text that is not such a document, and the reader's errors.
std::unique_ptr<Package> createFromXmlText(const std::string& text, char type);

// The text of the info element's "install-message" or "conflict-message" child, which the
// resolver shows instead of its own; none without an info element or such a child. Raises
// tinybind::err when the child holds more than one text.
std::optional<std::string> installMessage(const Package& package);
std::optional<std::string> conflictMessage(const Package& package);

// The `property` elements of the info element's `properties` children, in document order: the
// "name" and the "value", or the "expression" when the value is empty, not yet expanded. Empty
// without an info element.
std::vector<std::pair<std::string, std::string>> propertyElements(const Package& package);
// The same of the info element `info`.
std::vector<std::pair<std::string, std::string>> propertyElements(const TiXmlElement& info);

}  // namespace package_description
