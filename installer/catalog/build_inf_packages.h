// The quick reading of a build description's packages. A description lists thousands of
// `package` elements, of which the loader needs a few fields and the rest of the program reads
// the whole element for a handful. Read from the text before the XML parser sees it, such a
// package costs a fraction of its parsed tree; its element is parsed when first asked for.
//
// Contract of the quick path: `take` reads a text only when the whole text stays inside a plain
// form of XML it follows exactly as the parser (TinyXML) does: an optional XML declaration of
// version, encoding and standalone, comments, elements with quoted attributes, text, CDATA
// sections, the five named entities, well-formed multi-byte characters, one root element. For
// any other text (character references, processing instructions, document type declarations,
// unquoted or repeated attributes, a `package` element with an attribute "_", ...) it takes
// nothing, and the parser reads the text as it is. It takes a `package` child of a `thirdparty`,
// `updates`, `component` or `component_1` child of the root only when the element is printable
// ASCII and line breaks only, holds no comment or CDATA section, has every attribute the reader
// of packages requires, no `settings` child, and each of its `requires`, `provides`,
// `conflicts` and `obsoletes` children holds a single non-blank text. Each run of taken
// packages with nothing but white space between them is replaced in the text by one
// placeholder element `<package _="FIRST-LAST"/>` padded with white space, line breaks kept, so
// that the parser accepts the same text and finds every other node where it stood. The padding
// is spaces, with a tab for each four where the parser's column is known (it steps over white
// space a byte at a time): the text may come out shorter, its rows and columns do not change.
//
// A `component` or `component_1` child of the root is taken whole, as one placeholder
// `<component _="NUMBER"/>` padded the same way, when it is printable ASCII and line breaks only,
// has a "name" and a "description", and holds nothing but text (CDATA sections too), comments,
// packages it takes and `keypackages` children whose children are only empty `keypackage`,
// `nokeypackage` and `keyprovide` elements with a "name", at least one each. Its packages then
// get no placeholder of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packages/package_description.h"

class TiXmlElement;

namespace build_inf_packages {

// One package taken from the text: its place, and where its fields stand in TakenPackages::fields.
struct Taken {
    // Where the element stands in the original text.
    std::size_t offset = 0;
    std::size_t length = 0;
    // The line breaks inside the element, and the length of its last line when it has some.
    std::uint32_t lineBreaks = 0;
    std::uint32_t lastLineLength = 0;
    // True when it stands inside a taken component, which reads it.
    bool inComponent = false;
    // True when its "file" attribute is not empty.
    bool describesFile = false;
    // Where its fields start in TakenPackages::fields.
    std::uint32_t fieldsAt = 0;
};

// The names of one `keypackages` element.
struct KeyNames {
    std::vector<std::string> keyPackages;
    std::vector<std::string> noKeyPackages;
    std::vector<std::string> keyProvides;
};

// One component element taken from the text.
struct TakenComponent {
    // True for a `component_1` element.
    bool secondFormat = false;
    // Its attributes in document order, as the parser gives them.
    std::vector<std::pair<std::string, std::string>> attributes;
    // The names of each `keypackages` child.
    std::vector<KeyNames> keyPackageSets;
    // Its packages in document order, by number in TakenPackages::packages.
    std::vector<std::size_t> packages;
    // Where the element stands in the original text.
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The packages taken from one description's text.
struct TakenPackages {
    // The original text, which the packages' fields and deferred elements are read from.
    std::shared_ptr<const std::string> original;
    // By placeholder number.
    std::vector<Taken> packages;
    // By component placeholder number.
    std::vector<TakenComponent> components;
    // The fields of the packages as the text's one reading gave them, in one block (FieldsReader
    // reads them): reading them again from the text would cost that reading a second time.
    std::string fields;
};

// Takes the packages of `text` and rewrites it with placeholders (see above); nullopt, with
// `text` unchanged, when it leaves the plain form or holds no package or component to take. A
// text it takes from nests no element deeper than tinybind::kMaxElementDepth and holds none of
// more than tinybind::kMaxElementAttributes attributes.
std::optional<TakenPackages> take(std::string& text);
// As above, for a text others read too: leaves `original` as it is, which the packages then hold,
// and puts the rewritten text into `rewritten` (untouched with nullopt).
std::optional<TakenPackages> take(const std::shared_ptr<const std::string>& original, std::string& rewritten);

// Reads the fields of taken packages, as they were read from the text, one package after the
// other into one record.
class FieldsReader {
public:
    // Reads packages of `taken`, which must outlive the reader.
    explicit FieldsReader(const TakenPackages& taken);
    ~FieldsReader();
    FieldsReader(const FieldsReader&) = delete;
    FieldsReader& operator=(const FieldsReader&) = delete;

    // The fields of `package`, one of the taken ones; valid until the next call.
    const package_description::Fields& of(const Taken& package);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// True when `element` is a placeholder `take` wrote. Meaningful only for an element of a text
// `take` rewrote.
bool isPlaceholder(const TiXmlElement& element);

// A package with its element, to be parsed from a packed copy of its text when asked for, with
// its position in the file.
using DeferredPackage = std::pair<const Taken*, std::shared_ptr<const package_description::DeferredElement>>;

// The deferred elements of taken packages with the packed texts they read, held whole by each
// package made from them: one run for a description's thousands of packages costs a few blocks
// where each package, or each component's packages, had blocks of their own. The run keeps the
// texts alone, so that the description's text goes once its packages are made.
struct DeferredRun {
    // Room for `room` elements, all it ever holds: an element never moves once handed out.
    explicit DeferredRun(std::size_t room);

    // May grow while elements are added (each element reads it through the run), then be trimmed.
    std::string texts;
    std::vector<package_description::DeferredElement> elements;
};

// The packages the placeholder `placeholder` stands for, in document order. Their elements go into
// `into` when it has room for them all, else into a run of their own.
std::vector<DeferredPackage> deferredPackages(const std::shared_ptr<const TakenPackages>& taken,
                                              const TiXmlElement& placeholder,
                                              const std::shared_ptr<DeferredRun>& into = nullptr);

// True when `element` is a component placeholder `take` wrote. Meaningful only for an element of
// a text `take` rewrote.
bool isComponentPlaceholder(const TiXmlElement& element);

// The component the component placeholder `placeholder` stands for.
const TakenComponent& takenComponent(const TakenPackages& taken, const TiXmlElement& placeholder);

// The packages of the component the component placeholder `placeholder` stands for, in
// document order; their elements go as deferredPackages puts them.
std::vector<DeferredPackage> deferredComponentPackages(const std::shared_ptr<const TakenPackages>& taken,
                                                       const TiXmlElement& placeholder,
                                                       const std::shared_ptr<DeferredRun>& into = nullptr);

}  // namespace build_inf_packages
