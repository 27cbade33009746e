// The scan follows TinyXML's own reading step by step (TiXmlDocument::Parse, TiXmlElement::Parse
// and ReadValue, the attribute, text, comment, CDATA, declaration and unknown nodes), since any
// place where the two disagreed about what is markup could hide start tags from the count.
#include "system/xml_nesting.h"

#include <tinyxml.h>

#include <array>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

namespace xml_nesting {

namespace {

enum class Encoding { unknown, utf8, legacy };

enum class Node { declaration, comment, cdata, unknown, element };

// The classification runs once per byte of a description that can be megabytes long: ASCII is
// decided by a table, as the C library decides it; other bytes ask the C library, as TinyXML does.
enum ByteClass : unsigned char { kSpace = 1, kNameStart = 2, kNameCharacter = 4 };

constexpr std::array<unsigned char, 256> byteClasses() {
    std::array<unsigned char, 256> classes{};
    for (int byte = 0; byte < 256; ++byte) {
        const bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
        const bool digit = byte >= '0' && byte <= '9';
        // TinyXML takes every byte from 127 up for a letter.
        const bool nameStart = byte >= 127 || letter || byte == '_';
        const bool nameCharacter = nameStart || digit || byte == '-' || byte == '.' || byte == ':';
        const bool space = byte == ' ' || (byte >= '\t' && byte <= '\r');
        classes[byte] = static_cast<unsigned char>((space ? kSpace : 0) | (nameStart ? kNameStart : 0) |
                                                   (nameCharacter ? kNameCharacter : 0));
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = byteClasses();

bool hasClass(char c, ByteClass byteClass) { return kByteClasses[static_cast<unsigned char>(c)] & byteClass; }

bool isWhiteSpace(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 ? hasClass(c, kSpace) : std::isspace(byte) != 0;
}

bool isNameStart(char c) { return hasClass(c, kNameStart); }

bool isNameCharacter(char c) { return hasClass(c, kNameCharacter); }

bool startsWith(const char* text, std::string_view prefix) {
    return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// `prefix` is lower case ASCII; the text ends at its NUL or with the view.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    for (size_t i = 0; i < prefix.size(); ++i)
        if (i >= text.size() || !text[i] || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool startsWithNoCase(const char* text, std::string_view prefix) {
    return startsWithNoCase(std::string_view(text, strnlen(text, prefix.size())), prefix);
}

class Scanner {
public:
    Scanner(std::string_view text, size_t maxDepth, size_t maxAttributes)
        : text_(text.data()),
          end_(text.data() + text.size()),
          at_(text.data()),
          maxDepth_(maxDepth),
          maxAttributes_(maxAttributes) {}

    std::optional<size_t> run() {
        if (startsWith(at_, "\xEF\xBB\xBF")) encoding_ = Encoding::utf8;
        for (;;) {
            skipWhiteSpace();
            if (!*at_) return std::nullopt;
            if (*at_ != '<') {
                // Text in the document itself ends TinyXML's reading.
                if (open_.empty()) return std::nullopt;
                skipText();
                continue;
            }
            if (!open_.empty() && at_[1] == '/') {
                if (!closeElement()) return countRest();
                continue;
            }
            const char* const start = at_;
            switch (identify()) {
                case Node::declaration:
                    if (!skipDeclaration()) return countRest();
                    break;
                case Node::comment: skipPast(4, "-->"); break;
                case Node::cdata: skipPast(9, "]]>"); break;
                case Node::unknown: skipPast(1, ">"); break;
                case Node::element:
                    // TinyXML descends as it starts the tag, whether the tag then opens, closes
                    // at once or fails.
                    if (open_.size() + 1 > maxDepth_) return static_cast<size_t>(start - text_);
                    switch (readStartTag()) {
                        case StartTag::read: break;
                        case StartTag::tooManyAttributes: return static_cast<size_t>(start - text_);
                        case StartTag::broken: return countRest();
                    }
                    break;
            }
        }
    }

private:
    const char* const text_;
    const char* const end_;  // the terminating NUL
    const char* at_;
    const size_t maxDepth_;
    const size_t maxAttributes_;
    Encoding encoding_ = Encoding::unknown;
    std::vector<std::string_view> open_;  // the names of the open elements, innermost last

    // Past the text's end TinyXML can no longer be followed: every start tag from here on counts
    // as an element opened inside the last, and every "=" after it as one of its attributes.
    std::optional<size_t> countRest() {
        size_t depth = open_.size();
        const char* lastStart = nullptr;
        size_t attributes = 0;
        for (; *at_; ++at_) {
            if (*at_ == '<' && isNameStart(at_[1])) {
                if (++depth > maxDepth_) return static_cast<size_t>(at_ - text_);
                lastStart = at_;
                attributes = 0;
            } else if (*at_ == '=' && lastStart && ++attributes > maxAttributes_) {
                return static_cast<size_t>(lastStart - text_);
            }
        }
        return std::nullopt;
    }

    void skipWhiteSpace() {
        for (;;) {
            if (encoding_ == Encoding::utf8 && *at_ == '\xEF' &&
                (startsWith(at_, "\xEF\xBB\xBF") || startsWith(at_, "\xEF\xBF\xBE") || startsWith(at_, "\xEF\xBF\xBF"))) {
                at_ += 3;
            } else if (*at_ && isWhiteSpace(*at_)) {
                ++at_;
            } else {
                return;
            }
        }
    }

    // One character of a text or attribute value: in UTF-8 TinyXML steps over as many bytes as
    // the lead byte announces, whatever they are, a NUL among them too (its buffer is padded);
    // never past the text's end here.
    void skipCharacter() {
        const auto lead = static_cast<unsigned char>(*at_);
        if (lead < 0x80 && at_ != end_) {
            ++at_;
            return;
        }
        const int length = encoding_ == Encoding::utf8 ? TiXmlBase::utf8ByteTable[lead] : 1;
        const auto step = static_cast<size_t>(length < 1 ? 1 : length);
        at_ = static_cast<size_t>(end_ - at_) < step ? end_ : at_ + step;
    }

    Node identify() const {
        // Every node but an element starts "<?" or "<!": most markup is decided by that byte.
        if (at_[1] != '?' && at_[1] != '!') return isNameStart(at_[1]) ? Node::element : Node::unknown;
        if (startsWithNoCase(at_, "<?xml")) return Node::declaration;
        if (startsWith(at_, "<!--")) return Node::comment;
        if (startsWith(at_, "<![CDATA[")) return Node::cdata;
        if (startsWith(at_, "<!")) return Node::unknown;
        return isNameStart(at_[1]) ? Node::element : Node::unknown;
    }

    // Comments, CDATA and unknown nodes end at their terminator, byte by byte.
    void skipPast(size_t opening, const char* terminator) {
        const char* end = std::strstr(at_ + opening, terminator);
        at_ = end ? end + std::strlen(terminator) : at_ + std::strlen(at_);
    }

    // Text up to the next '<'.
    void skipText() {
        while (*at_ && *at_ != '<') {
            if (isWhiteSpace(*at_))
                ++at_;
            else
                skipCharacter();
        }
    }

    bool skipName() {
        if (!isNameStart(*at_)) return false;
        while (isNameCharacter(*at_)) ++at_;
        return *at_ != '\0';
    }

    // name = "value", 'value' or an unquoted value; the value in `value`. False where TinyXML
    // fails.
    bool readAttribute(std::string_view& value) {
        skipWhiteSpace();
        if (!skipName()) return false;
        skipWhiteSpace();
        if (*at_ != '=') return false;
        ++at_;
        skipWhiteSpace();
        if (!*at_) return false;
        const char quote = *at_;
        if (quote == '"' || quote == '\'') {
            const char* start = ++at_;
            while (*at_ && *at_ != quote) skipCharacter();
            value = std::string_view(start, static_cast<size_t>(at_ - start));
            if (!*at_) return false;
            ++at_;
            return *at_ != '\0';
        }
        const char* start = at_;
        for (; *at_ && !isWhiteSpace(*at_) && *at_ != '/' && *at_ != '>'; ++at_)
            if (*at_ == '"' || *at_ == '\'') return false;
        value = std::string_view(start, static_cast<size_t>(at_ - start));
        return true;
    }

    // "<?xml ... >": in the document itself its encoding decides how the rest is read.
    bool skipDeclaration() {
        const bool inDocument = open_.empty();
        at_ += 5;
        std::string_view encoding;
        while (*at_) {
            if (*at_ == '>') {
                ++at_;
                if (inDocument) takeEncoding(encoding);
                return true;
            }
            skipWhiteSpace();
            if (!*at_) break;
            std::string_view value;
            if (startsWithNoCase(at_, "version") || startsWithNoCase(at_, "standalone")) {
                if (!readAttribute(value)) break;
            } else if (startsWithNoCase(at_, "encoding")) {
                if (!readAttribute(encoding)) break;
            } else {
                while (*at_ && *at_ != '>' && !isWhiteSpace(*at_)) ++at_;
            }
        }
        if (inDocument) takeEncoding(encoding);
        return false;
    }

    void takeEncoding(std::string_view name) {
        if (encoding_ != Encoding::unknown) return;
        const bool utf8 = name.empty() || startsWithNoCase(name, "utf-8") || startsWithNoCase(name, "utf8");
        encoding_ = utf8 ? Encoding::utf8 : Encoding::legacy;
    }

    enum class StartTag { read, broken, tooManyAttributes };

    // "<name attributes>" opens the element, "<name attributes/>" is one without content.
    StartTag readStartTag() {
        ++at_;
        skipWhiteSpace();
        const char* name = at_;
        if (!skipName()) return StartTag::broken;
        const std::string_view tag(name, static_cast<size_t>(at_ - name));
        for (size_t attributes = 0;; ++attributes) {
            if (attributes > maxAttributes_) return StartTag::tooManyAttributes;
            skipWhiteSpace();
            if (!*at_) return StartTag::broken;
            if (*at_ == '/') {
                if (at_[1] != '>') return StartTag::broken;
                at_ += 2;
                return StartTag::read;
            }
            if (*at_ == '>') {
                ++at_;
                open_.push_back(tag);
                return StartTag::read;
            }
            std::string_view ignored;
            if (!readAttribute(ignored) || !*at_) return StartTag::broken;
        }
    }

    // "</name>" of the innermost open element, white space allowed before '>'.
    bool closeElement() {
        const std::string_view name = open_.back();
        if (std::strncmp(at_ + 2, name.data(), name.size()) != 0) return false;
        at_ += 2 + name.size();
        skipWhiteSpace();
        if (*at_ != '>') return false;
        ++at_;
        open_.pop_back();
        return true;
    }
};

// True when the text holds more than `limit` places where a start tag can begin ("<" and a name
// start) in the whole text, past NULs too.
bool hasMoreStartTagsThan(std::string_view text, size_t limit) {
    const char* const end = text.data() + text.size();
    size_t count = 0;
    for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(at, '<', end - at))); ++at)
        if (isNameStart(at[1]) && ++count > limit) return true;
    return false;
}

// True when the text holds more than `limit` of `c`, past NULs too: memchr strides over the text
// between two of them, where a count looks at every byte.
bool holdsMoreThan(std::string_view text, char c, size_t limit) {
    const char* const end = text.data() + text.size();
    size_t count = 0;
    for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(at, c, end - at))); ++at)
        if (++count > limit) return true;
    return false;
}

}  // namespace

std::optional<size_t> firstElementDeeperThan(std::string_view text, size_t maxDepth) {
    // Every element, even one counted past the grammar's end, starts at a "<" and a name of its
    // own: a text with no more of those than the limit cannot go deeper, and most texts need no
    // step-by-step reading at all.
    if (!hasMoreStartTagsThan(text, maxDepth)) return std::nullopt;
    return Scanner(text, maxDepth, SIZE_MAX).run();
}

std::optional<size_t> firstElementOutOfBounds(std::string_view text, size_t maxDepth, size_t maxAttributes) {
    // Every attribute, even one counted past the grammar's end, holds a "=": a text with no more
    // of those than the limit has no element of more attributes.
    if (!holdsMoreThan(text, '=', maxAttributes)) return firstElementDeeperThan(text, maxDepth);
    return Scanner(text, maxDepth, maxAttributes).run();
}

}  // namespace xml_nesting
