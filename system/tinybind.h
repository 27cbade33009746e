// A thin reading layer over TinyXML: a document loaded from a file with clear errors, element
// handles, and the four kinds of access readers need (required and optional attribute,
// required child, the single text of an element). Every failure is a tinybind::err.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

namespace tinybind {

// How deep elements may nest in a document (the root is at depth 1). TinyXML reads, copies and
// frees a document recursively: a deeper one would exhaust the stack.
inline constexpr std::size_t kMaxElementDepth = 256;
// How many attributes one element may hold. TinyXML compares each attribute with all before it:
// an element of very many would take minutes.
inline constexpr std::size_t kMaxElementAttributes = 1024;

// Every failure of this layer. Codes: 1 missing attribute, child, text or root-name mismatch;
// 0 an empty handle used; -1 a missing file or a directory; else the parser's error number.
struct err {
    err(int code, std::string message) : code(code), message(std::move(message)) {}
    virtual ~err() = default;
    int code;
    std::string message;
};

// A required child element is missing (code 1).
struct notfound : err {
    explicit notfound(std::string message) : err(1, std::move(message)) {}
};

// The file is not well-formed XML; row and column count from 1, as an editor shows them.
struct parse_err : err {
    parse_err(int code, std::string message, int row, int column)
        : err(code, std::move(message)), row(row), column(column) {}
    int row;
    int column;
};

class XmlElementIterator;

// TinyXML finds attributes and children by name with a strcmp call for each candidate; these
// give the same answers comparing lengths first, which settles most candidates at once.

// The value of `element`'s attribute `name`; null when it has none (as TiXmlElement::Attribute).
const char* attributeValue(const TiXmlElement& element, std::string_view name);
// The values of `element`'s attributes named `names`, into `values` (null for each it lacks), as
// attributeValue gives them, in one walk over the attributes: for an element read for many.
void attributeValues(const TiXmlElement& element, const std::string_view* names, const char** values,
                     std::size_t count);
// The first child element of `parent` whose tag is `name`; null when none (as FirstChildElement).
TiXmlElement* firstChildElement(TiXmlNode& parent, std::string_view name);
// The next sibling element of `node` whose tag is `name`; null when none (as NextSiblingElement).
TiXmlElement* nextSiblingElement(TiXmlNode& node, std::string_view name);

// A handle on one element of a Document, or an empty handle that remembers why a lookup found
// nothing. Cheap to copy; valid while its Document lives.
class Element {
public:
    Element() = default;
    explicit Element(TiXmlElement* element, std::string error = "") : element_(element), error_(std::move(error)) {}

    // True when the handle holds no element.
    bool empty() const { return element_ == nullptr; }
    // Why a failed lookup left the handle empty ("" otherwise).
    const std::string& error() const { return error_; }
    // The TinyXML element, null for an empty handle.
    TiXmlElement* get() const { return element_; }

    // The tag name. Raises err (0, "no element pointer") on an empty handle.
    std::string name() const;

    // The attribute's value, "" when absent. Raises err (0, ...) on an empty handle.
    std::string attribute(std::string_view name) const;

    // The attribute's value. Raises err (1, ...) naming the attribute, the tag, row and column
    // when absent; err (0, ...) on an empty handle.
    std::string requiredAttribute(const std::string& name) const;

    // The first child element with tag `name`. Raises notfound naming the child, the tag and
    // where the tag stands; err (0, ...) on an empty handle.
    Element child(const std::string& name) const;

    // The first child with tag `name` (and, when `attributeName` is not empty, whose attribute
    // has exactly `attributeValue`). Never raises: when none matches the handle is empty and
    // error() says what was looked for; an empty handle is returned unchanged.
    Element find(const std::string& name, const std::string& attributeName = "",
                 const std::string& attributeValue = "") const;

    // find with no attribute condition.
    Element findChild(const std::string& name) const { return find(name); }

    // Iteration over the child elements with tag `name`, or over all of them for "".
    XmlElementIterator children(const std::string& name = "") const;
    XmlElementIterator childrenEnd() const;

    // Where the element starts in its file, counted from 1; 0 for an empty handle.
    int row() const;
    int column() const;

    // The element as a pointer of its own, valid after its Document is gone: it shares the
    // Document's tree, which lives as long as such a pointer does. For an element no Document
    // holds (a text parsed by parseText), a copy of it. Raises err (0, ...) on an empty handle.
    std::shared_ptr<TiXmlElement> shared() const;

private:
    TiXmlElement* element_ = nullptr;
    std::string error_;
};

// Walks sibling elements that pass a tag filter ("" passes all). Equal to childrenEnd() when done.
class XmlElementIterator {
public:
    XmlElementIterator() = default;
    XmlElementIterator(std::string filter, TiXmlElement* current) : filter_(std::move(filter)), current_(current) {}

    // Moves to the next sibling element that passes the filter (the end when none).
    void next();

    Element operator*() const { return Element(current_); }
    XmlElementIterator& operator++() {
        next();
        return *this;
    }
    bool operator==(const XmlElementIterator& other) const { return current_ == other.current_; }
    bool operator!=(const XmlElementIterator& other) const { return !(*this == other); }

private:
    std::string filter_;
    TiXmlElement* current_ = nullptr;
};

// Parses `text` into `document` as TiXmlDocument::Parse does (line breaks as they are, the
// encoding from the text), but never reads past the text's end, and leaves a text whose
// elements nest deeper than kMaxElementDepth, or where an element holds more than
// kMaxElementAttributes attributes, unparsed with the parser's own error for a bad element
// (TIXML_ERROR_PARSING_ELEMENT). The caller checks document.Error().
void parseText(TiXmlDocument& document, const std::string& text);

// The element `text` holds, parsed as parseText does, with the row and column of every node as
// in the file it comes from, where its '<' stood at `row` and `column` (counted from 1). The text
// must be printable ASCII and line breaks only (no tabs): then the columns of its first line
// are its own plus the start's. Raises err with the parser's number when it is not one element.
std::shared_ptr<TiXmlElement> parseElementAt(std::string_view text, int row, int column);

// The text of one element and where its '<' stood in the file (rows and columns from 1).
struct PlacedElementText {
    std::string_view text;
    int row = 1;
    int column = 1;
};

// A new element `tag` without attributes, standing at `row` and `column`, whose children are the
// elements `children` hold, in order, each with its nodes where parseElementAt(text, row, column)
// puts them. For a reader that needs a few children of a large element. The texts must be as
// parseElementAt requires; raises err with the parser's number when one is not one element.
std::shared_ptr<TiXmlElement> parseChildrenAt(const std::string& tag, int row, int column,
                                              const std::vector<PlacedElementText>& children);

// Rewrites a document's text before it is parsed (see Document). Returns true when it read the
// whole text and found no element nested deeper than kMaxElementDepth or holding more than
// kMaxElementAttributes attributes, false (with the text unchanged) when it did not vouch for that.
using TextRewriter = std::function<bool(std::string& text)>;
// As TextRewriter, for a text others read too: leaves `text` as it is and, when it returns true,
// has put the text to parse into `rewritten`.
using SharedTextRewriter =
    std::function<bool(const std::shared_ptr<const std::string>& text, std::string& rewritten)>;

// A parsed XML file. Owns every element its handles point to, together with the pointers
// Element::shared gave out. Read without a rewriter, its nodes get their rows and columns when
// one is first asked for through this layer (Element::row, column, an error naming a place,
// Element::shared): code holding a bare TinyXML node of it reads them only after one of those.
class Document {
public:
    // Loads and parses `path` (a Windows or host path) as TiXmlDocument::LoadFile does, through
    // parseText. Raises err (-1, "File <path> not exists"), err (-1, "<path> is directory, xml
    // file expected.") or parse_err with the parser's number, description, row and column (for
    // a document nested too deep or an element of too many attributes, where the first such
    // element starts; for a document that declares entities, which are not read, where the first
    // declaration starts; for one without a root element otherwise, at its start).
    explicit Document(const std::string& path);
    // As above; `rewrite` may first replace the text, and the parse reads the rewritten text; the
    // checks of nesting and attributes are left to it when it vouches for them. A rewrite must keep
    // what the parser accepts and every position.
    Document(const std::string& path, const TextRewriter& rewrite);
    // As above, for `bytes` read from `path` already (which is asked only as the read above asks
    // it, and named by the errors): parses them as it parses the file's content, and leaves them
    // as they are.
    Document(const std::string& path, std::shared_ptr<const std::string> bytes, const SharedTextRewriter& rewrite);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // The root element; with a non-empty `name` its tag must be exactly that. Raises err with
    // the parser's number when there is no root, err (1, "Root element name not match").
    Element root(const std::string& name = "") const;

private:
    static void askFirstWhereLogged(const std::string& path);
    // Parses the text read (with its padding appended), raising as the constructors say.
    void parse(std::string& text, bool boundsVouched, bool withPositions);

    std::shared_ptr<TiXmlDocument> document_;
};

// The text of the element's single text node (child elements and comments are skipped).
// Raises err (1, "There is not only text node ...") for two text nodes, err (1, "Text node not
// found ...") for none unless `allowEmpty`, which then gives "".
std::string getElementText(const Element& element, bool allowEmpty = false);

}  // namespace tinybind
