#include "system/tinybind.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "system/file_ops.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/xml_nesting.h"

namespace tinybind {

namespace {

const char* const kNoElement = "no element pointer";

// TinyXML keeps where each node starts but lets only its parser set it.
struct CursorAccess : TiXmlBase {
    static TiXmlCursor& of(TiXmlBase& node) { return node.*(&CursorAccess::location); }
};

// Gives every node of `to` the position of its counterpart in `from`, a tree of the same shape.
void copyPositions(TiXmlNode& from, TiXmlNode& to) {
    CursorAccess::of(to) = CursorAccess::of(from);
    TiXmlElement* fromElement = from.ToElement();
    TiXmlElement* toElement = to.ToElement();
    if (fromElement && toElement)
        for (TiXmlAttribute *a = fromElement->FirstAttribute(), *b = toElement->FirstAttribute(); a && b;
             a = a->Next(), b = b->Next())
            CursorAccess::of(*b) = CursorAccess::of(*a);
    for (TiXmlNode *a = from.FirstChild(), *b = to.FirstChild(); a && b; a = a->NextSibling(), b = b->NextSibling())
        copyPositions(*a, *b);
}

// The tree of a Document: elements handed out by Element::shared keep it alive. Counting rows
// and columns is a good part of the parser's work, and a catalogue's descriptions are read many
// at a time but asked for a position only to report a fault: such a tree is parsed without
// them and keeps its text, until a position is first asked for.
class SharedDocument : public TiXmlDocument, public std::enable_shared_from_this<SharedDocument> {
public:
    // Parses `text` (padded at its end) as TiXmlDocument::Parse does, the nodes left without
    // their positions; a failed parse is repeated with them, for the error's.
    void parseWithoutPositions(const std::string& text) {
        const int tabSize = TabSize();
        SetTabSize(0);  // the parser's sign to count nothing
        Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        SetTabSize(tabSize);
        if (Error()) {
            Clear();
            Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
            return;
        }
        unlocatedText_ = text;
    }

    // Gives every node its position, from a second parse of the kept text; once.
    void locate() {
        if (unlocatedText_.empty()) return;
        TiXmlDocument located;
        located.SetTabSize(TabSize());
        located.Parse(unlocatedText_.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        copyPositions(located, *this);
        std::string().swap(unlocatedText_);
    }

private:
    std::string unlocatedText_;
};

// Gives the nodes of `node`'s Document their positions, when they wait for them.
void locate(TiXmlNode& node) {
    if (auto* owner = dynamic_cast<SharedDocument*>(node.GetDocument())) owner->locate();
}

// `element`, its position given.
TiXmlElement& located(TiXmlElement& element) {
    locate(element);
    return element;
}

TiXmlElement* checked(TiXmlElement* element) {
    if (!element) throw err(0, kNoElement);
    return element;
}

// " (row:R col:C)": where an element starts, as an editor counts.
std::string positionOf(TiXmlElement* element) {
    const TiXmlElement& at = located(*element);
    return " (row:" + std::to_string(at.Row()) + " col:" + std::to_string(at.Column()) + ")";
}

// The first child element, of any tag for an empty `name`.
TiXmlElement* firstChildElementOrAny(TiXmlElement* parent, const std::string& name) {
    return name.empty() ? parent->FirstChildElement() : firstChildElement(*parent, name);
}

bool hasAttributeValue(const TiXmlElement* element, const std::string& name, const std::string& value) {
    const char* found = attributeValue(*element, name);
    return found && value == found;
}

// `node` itself or its first following sibling that is an element named `name`.
TiXmlElement* elementFrom(TiXmlNode* node, std::string_view name) {
    for (; node; node = node->NextSibling())
        if (node->Type() == TiXmlNode::TINYXML_ELEMENT && node->ValueStr() == name)
            return static_cast<TiXmlElement*>(node);
    return nullptr;
}

void parseWithPositions(TiXmlDocument& document, const std::string& text) {
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
}

// Parses `text` (padded at its end) with `parse`; when it nests too deep or an element holds too
// many attributes, leaves it unparsed with the parser's error for a bad element and returns where
// the first such element starts.
template <typename Parse>
std::optional<std::size_t> parseBounded(TiXmlDocument& document, std::string& text, bool boundsVouched, Parse parse) {
    if (auto outOfBounds = boundsVouched ? std::nullopt
                                     : xml_nesting::firstElementOutOfBounds(text, kMaxElementDepth, kMaxElementAttributes)) {
        document.Clear();
        document.ClearError();
        document.SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        return outOfBounds;
    }
    // In UTF-8 the parser steps over as many bytes as a lead byte announces, also past the end
    // of a text cut short after one: the padding keeps it inside the buffer.
    text.append(3, '\0');
    parse(text);
    return std::nullopt;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The size of an open file whose reading stands at `position` (0 when it cannot be told), the
// reading left there. False when it could not be put back.
bool sizeOf(std::FILE* file, std::size_t position, std::size_t& size) {
    size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) size = static_cast<std::size_t>(std::max(std::ftell(file), 0L));
    return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

// Room for a description's text at the first read: asking a file for its size costs system
// calls of their own, which a catalogue of hundreds of small descriptions feels.
constexpr std::size_t kFirstRead = 16 * 1024;

// The whole content of the file. False when it cannot be opened or read.
bool readFileBytes(const std::string& path, std::string& bytes) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(hostPath(path).string().c_str(), "rb"));
    if (!file) return false;
    // Read straight into the text: the stream's own buffer would only copy. A file larger than
    // the first read gets room for the rest at once, which spares a description of megabytes a
    // dozen copies into ever larger buffers; should it grow meanwhile, the room doubles.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    std::size_t used = 0;
    bytes.resize(kFirstRead);
    for (;;) {
        used += std::fread(bytes.data() + used, 1, bytes.size() - used, file.get());
        if (used < bytes.size() || std::ferror(file.get())) break;
        std::size_t size = 0;
        if (!sizeOf(file.get(), used, size)) return false;
        bytes.resize(std::max(bytes.size() * 2, size + 1));
    }
    bytes.resize(used);
    return !std::ferror(file.get());
}

// Every CR LF and lone CR made LF, in place.
void normaliseLineBreaks(std::string& text) {
    std::size_t to = text.find('\r');
    if (to == std::string::npos) return;
    for (std::size_t from = to; from < text.size(); ++from, ++to) {
        if (text[from] != '\r') {
            text[to] = text[from];
            continue;
        }
        text[to] = '\n';
        if (from + 1 < text.size() && text[from + 1] == '\n') ++from;
    }
    text.resize(to);
}

// A file's bytes made the text TinyXML's LoadFile reads: cut at the first NUL, every CR LF and
// lone CR made LF.
void normaliseDocumentText(std::string& text) {
    const std::size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    normaliseLineBreaks(text);
}

// The file's bytes, normalised as above. False when the file cannot be read.
bool readDocumentText(const std::string& path, std::string& text) {
    if (!readFileBytes(path, text)) return false;
    normaliseDocumentText(text);
    return true;
}

// The buffer of a file's text while its tree is built, which then serves the thread's next file:
// a fresh one each time is a large allocation, and each of those makes the allocator sort out
// every small block the last tree freed. One much larger than a description is let go.
class TextBuffer {
public:
    TextBuffer() : text_(threadBuffer()) {}
    ~TextBuffer() {
        if (text_.capacity() > kKeptCapacity) std::string().swap(text_);
    }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    std::string& text() { return text_; }

private:
    static constexpr std::size_t kKeptCapacity = 1 << 20;
    static std::string& threadBuffer() {
        thread_local std::string buffer;
        return buffer;
    }
    std::string& text_;
};

// Row and column (from 1) of an offset of the text, as an editor counts them.
std::pair<int, int> editorPosition(const std::string& text, std::size_t offset) {
    const auto before = text.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto row = 1 + std::count(text.begin(), before, '\n');
    const std::size_t lineBreak = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
    const std::size_t column = lineBreak == std::string::npos ? offset + 1 : offset - lineBreak;
    return {static_cast<int>(row), static_cast<int>(column)};
}

// TinyXML reads no entity declarations: it stops at the first of them, or at the end of the
// document type declaration that holds them, without an error and without the root element.
parse_err rootlessDocumentError(const std::string& text) {
    const std::size_t entity = text.find("<!ENTITY");
    if (entity != std::string::npos) {
        const auto [row, column] = editorPosition(text, entity);
        return parse_err(TiXmlBase::TIXML_ERROR_PARSING_UNKNOWN,
                         "Entity declarations are not supported: the document is not read.", row, column);
    }
    return parse_err(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, "The document has no root element.", 1, 1);
}

// Moves every node of `node`'s tree by `rows`, and by `columns` those on its first row.
void shiftPositions(TiXmlNode& node, int firstRow, int rows, int columns) {
    TiXmlCursor& cursor = CursorAccess::of(node);
    if (cursor.row == firstRow) cursor.col += columns;
    cursor.row += rows;
    if (TiXmlElement* element = node.ToElement())
        for (TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
            TiXmlCursor& at = CursorAccess::of(*attribute);
            if (at.row == firstRow) at.col += columns;
            at.row += rows;
        }
    for (TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        shiftPositions(*child, firstRow, rows, columns);
}

// Raises the error of a path that is missing or a directory; returns for any other path.
void refuseMissingOrDirectory(const std::string& path) {
    bool directory = false;
    if (!fileops::exists(path, &directory)) throw err(-1, "File " + path + " not exists");
    if (directory) throw err(-1, path + " is directory, xml file expected.");
}

}  // namespace

const char* attributeValue(const TiXmlElement& element, std::string_view name) {
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
        if (attribute->NameTStr() == name) return attribute->Value();
    return nullptr;
}

void attributeValues(const TiXmlElement& element, const std::string_view* names, const char** values,
                     std::size_t count) {
    std::fill(values, values + count, nullptr);
    std::size_t missing = count;
    for (const TiXmlAttribute* attribute = element.FirstAttribute(); attribute && missing > 0;
         attribute = attribute->Next()) {
        const std::string& name = attribute->NameTStr();
        for (std::size_t i = 0; i < count; ++i)
            if (!values[i] && names[i] == name) {
                values[i] = attribute->Value();
                --missing;
                break;
            }
    }
}

TiXmlElement* firstChildElement(TiXmlNode& parent, std::string_view name) {
    return elementFrom(parent.FirstChild(), name);
}

TiXmlElement* nextSiblingElement(TiXmlNode& node, std::string_view name) {
    return elementFrom(node.NextSibling(), name);
}

void parseText(TiXmlDocument& document, const std::string& text) {
    std::string padded = text;
    parseBounded(document, padded, false, [&](const std::string& bounded) { parseWithPositions(document, bounded); });
}

std::shared_ptr<TiXmlElement> parseElementAt(std::string_view text, int row, int column) {
    auto document = std::make_shared<SharedDocument>();
    std::string padded(text);
    padded.append(3, '\0');
    document->Parse(padded.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document->Error()) throw err(document->ErrorId(), document->ErrorDesc());
    TiXmlElement* root = document->RootElement();
    if (!root) throw err(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, "Error document empty.");
    shiftPositions(*root, CursorAccess::of(*root).row, row - 1, column - 1);
    return std::shared_ptr<TiXmlElement>(document, root);
}

std::shared_ptr<TiXmlElement> parseChildrenAt(const std::string& tag, int row, int column,
                                              const std::vector<PlacedElementText>& children) {
    // One parse of the children side by side in an element of their own, each then moved to
    // where it stood.
    std::string text = "<" + tag + ">";
    for (const PlacedElementText& child : children) text.append(child.text);
    text.append("</" + tag + ">");
    text.append(3, '\0');
    auto document = std::make_shared<SharedDocument>();
    document->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    if (document->Error()) throw err(document->ErrorId(), document->ErrorDesc());
    TiXmlElement* root = document->RootElement();
    if (!root) throw err(TiXmlBase::TIXML_ERROR_DOCUMENT_EMPTY, "Error document empty.");
    const auto notOneElement = [] { return err(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, "Error parsing Element."); };
    TiXmlNode* node = root->FirstChild();
    for (const PlacedElementText& child : children) {
        if (!node || !node->ToElement()) throw notOneElement();
        TiXmlNode* next = node->NextSibling();
        const TiXmlCursor at = CursorAccess::of(*node);
        shiftPositions(*node, at.row, child.row - 1 - at.row, child.column - 1 - at.col);
        node = next;
    }
    if (node) throw notOneElement();
    CursorAccess::of(*root).row = row - 1;
    CursorAccess::of(*root).col = column - 1;
    return std::shared_ptr<TiXmlElement>(document, root);
}

std::string Element::name() const { return checked(element_)->ValueStr(); }

std::string Element::attribute(std::string_view name) const {
    const char* value = attributeValue(*checked(element_), name);
    return value ? value : "";
}

std::string Element::requiredAttribute(const std::string& name) const {
    const char* value = attributeValue(*checked(element_), name);
    if (!value)
        throw err(1, "There is no attribute '" + name + "' in element " + element_->ValueStr() + positionOf(element_));
    return value;
}

Element Element::child(const std::string& name) const {
    TiXmlElement* found = firstChildElement(*checked(element_), name);
    // The position of the parent tells a reader of a large file where to add the child.
    if (!found)
        throw notfound("There is no child element '" + name + "' in tag '" + element_->ValueStr() + "'" +
                       positionOf(element_));
    return Element(found);
}

Element Element::find(const std::string& name, const std::string& attributeName,
                      const std::string& attributeValue) const {
    if (!element_) return *this;
    if (name.empty()) return Element(nullptr, "not specified child element name");
    for (TiXmlElement* candidate = firstChildElement(*element_, name); candidate;
         candidate = nextSiblingElement(*candidate, name)) {
        if (attributeName.empty() || hasAttributeValue(candidate, attributeName, attributeValue))
            return Element(candidate);
    }
    std::string error = "not found child element " + name + " in element " + element_->ValueStr();
    if (!attributeName.empty()) error += " with attribute " + attributeName + "=\"" + attributeValue + "\"";
    return Element(nullptr, error);
}

XmlElementIterator Element::children(const std::string& name) const {
    return XmlElementIterator(name, firstChildElementOrAny(checked(element_), name));
}

XmlElementIterator Element::childrenEnd() const { return XmlElementIterator(); }

int Element::row() const { return element_ ? located(*element_).Row() : 0; }

int Element::column() const { return element_ ? located(*element_).Column() : 0; }

std::shared_ptr<TiXmlElement> Element::shared() const {
    TiXmlElement* element = checked(element_);
    // Its holder may read the positions from TinyXML itself.
    if (auto* owner = dynamic_cast<SharedDocument*>(element->GetDocument()))
        if (std::shared_ptr<SharedDocument> document = owner->weak_from_this().lock()) {
            document->locate();
            return std::shared_ptr<TiXmlElement>(document, element);
        }
    return std::make_shared<TiXmlElement>(*element);
}

void XmlElementIterator::next() {
    if (!current_) return;
    current_ = filter_.empty() ? current_->NextSiblingElement() : nextSiblingElement(*current_, filter_);
}

Document::Document(const std::string& path) : Document(path, nullptr) {}

Document::Document(const std::string& path, const TextRewriter& rewrite)
    : document_(std::make_shared<SharedDocument>()) {
    askFirstWhereLogged(path);
    TextBuffer buffer;
    std::string& text = buffer.text();
    if (!readDocumentText(path, text)) {
        refuseMissingOrDirectory(path);
        document_->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        throw parse_err(document_->ErrorId(), document_->ErrorDesc(), document_->ErrorRow(), document_->ErrorCol());
    }
    const bool boundsVouched = rewrite && rewrite(text);
    // A rewritten text is read by code that asks TinyXML's nodes for their positions.
    parse(text, boundsVouched, rewrite != nullptr);
}

Document::Document(const std::string& path, std::shared_ptr<const std::string> bytes, const SharedTextRewriter& rewrite)
    : document_(std::make_shared<SharedDocument>()) {
    askFirstWhereLogged(path);
    // Bytes that reading a file changes (a NUL, a carriage return) are parsed from a normalised
    // copy: the shared ones stay as they are.
    if (bytes->find('\0') != std::string::npos || bytes->find('\r') != std::string::npos) {
        std::string text = *bytes;
        normaliseDocumentText(text);
        bytes = std::make_shared<const std::string>(std::move(text));
    }
    std::string text;
    const bool boundsVouched = rewrite && rewrite(bytes, text);
    if (!boundsVouched) text = *bytes;
    bytes.reset();
    parse(text, boundsVouched, rewrite != nullptr);
}

void Document::askFirstWhereLogged(const std::string& path) {
    // Asking the file system first costs a system call per file, which a catalogue of hundreds
    // of descriptions feels: a failed read asks instead. Where the question leaves a line or a
    // nesting mark in the log, it is asked first as ever, so the log reads the same.
    if (logLevelReachesAnyOutput(3) || logNestingDepth() > 0) refuseMissingOrDirectory(path);
}

void Document::parse(std::string& text, bool boundsVouched, bool withPositions) {
    if (auto outOfBounds = parseBounded(*document_, text, boundsVouched, [&](const std::string& bounded) {
            if (withPositions)
                parseWithPositions(*document_, bounded);
            else
                static_cast<SharedDocument&>(*document_).parseWithoutPositions(bounded);
        })) {
        const auto [row, column] = editorPosition(text, *outOfBounds);
        throw parse_err(document_->ErrorId(), document_->ErrorDesc(), row, column);
    }
    if (document_->Error())
        throw parse_err(document_->ErrorId(), document_->ErrorDesc(), document_->ErrorRow(), document_->ErrorCol());
    if (!document_->RootElement()) throw rootlessDocumentError(text);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

Element Document::root(const std::string& name) const {
    TiXmlElement* root = document_->RootElement();
    if (!root) throw err(document_->ErrorId(), document_->ErrorDesc());
    if (!name.empty() && root->ValueStr() != name) throw err(1, "Root element name not match");
    return Element(root);
}

std::string getElementText(const Element& element, bool allowEmpty) {
    TiXmlElement* node = checked(element.get());
    const TiXmlText* text = nullptr;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        const TiXmlText* candidate = child->ToText();
        if (!candidate) continue;
        if (text) throw err(1, "There is not only text node in element '" + node->ValueStr() + "'" + positionOf(node));
        text = candidate;
    }
    if (text) return text->ValueStr();
    if (allowEmpty) return std::string();
    throw err(1, "Text node not found in element '" + node->ValueStr() + "'" + positionOf(node));
}

}  // namespace tinybind
