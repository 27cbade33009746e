/*
 * Turns a TinyXML document into text that a parser accepts, and masks URL passwords in a document
 * tree. `printXml` sends a Printer through the document, which collects the output in one string;
 * attribute values and texts get there through `escaped`, which cleans them with `xmlSafeText`
 * first. Cleaning goes by whole UTF-8 characters and escaping by single bytes, which works because
 * no byte of a multi-byte character equals an ASCII one. Masking is a separate pass that changes
 * the tree, so it has to run before printing to have an effect on the output.
 */
#include "installer/report/xml_output.h"

#include <tinyxml.h>

#include <cstdio>

#include "system/secret_masking.h"

namespace {

// U+FFFD, which stands for what cannot be shown.
constexpr const char* kReplacementCharacter = "\xef\xbf\xbd";

struct Utf8Character {
    char32_t codePoint;
    std::size_t length;  // 0: the byte at the position starts no valid character
};

// The UTF-8 character at `at`. Overlong forms, surrogates and values past U+10FFFF are no
// characters: a parser of the document would refuse them.
Utf8Character readUtf8Character(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    // The lead byte tells the length and carries the first bits of the code point.
    std::size_t length = 4;
    // A continuation byte (0x80 to 0xbf) and a byte from 0xf8 up match none of the three patterns
    // and are refused as a lead.
    if ((lead & 0xe0) == 0xc0)
        length = 2;
    else if ((lead & 0xf0) == 0xe0)
        length = 3;
    else if ((lead & 0xf8) != 0xf0)
        return {0, 0};
    // Indexed by length: the smallest code point that needs that many bytes. The bytes 0xc0 0xaf
    // decode to 0x2f, which is below 0x80, so the pair is refused as overlong.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The mask keeps the lead's payload bits: 0x1f for length 2, 0x0f for 3 and 0x07 for 4.
    char32_t codePoint = lead & (0x7f >> length);
    // A character cut off by the end of the text is invalid. This has to be tested before the
    // loop, which reads `length` bytes without looking at the size.
    if (text.size() - at < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xc0) != 0x80) return {0, 0};
        codePoint = (codePoint << 6) | (next & 0x3f);
    }
    if (codePoint < kSmallest[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return {0, 0};
    return {codePoint, length};
}

// `text` as an attribute value or element text: cleaned, then escaped as TinyXML escapes, but for
// "&", which is always written as "&amp;".
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : xmlSafeText(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // After the cleaning only tab, line feed and carriage return get here. As
                // references they survive in an attribute, where a parser would turn the bare
                // characters into blanks. The cast matters: where char is signed, bytes from 0x80
                // up are negative and would be taken for control characters.
                if (static_cast<unsigned char>(c) < 32) {
                    char reference[8];
                    std::snprintf(reference, sizeof reference, "&#x%02X;", static_cast<unsigned>(c));
                    out += reference;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// TiXmlPrinter's walk, with our escaping.
class Printer : public TiXmlVisitor {
public:
    explicit Printer(XmlLayout layout)
        : indent_(layout == XmlLayout::indented ? "    " : ""), lineBreak_(layout == XmlLayout::indented ? "\n" : "") {}

    bool Visit(const TiXmlDeclaration& declaration) override {
        text_ += "<?xml ";
        attribute("version", declaration.Version());
        attribute("encoding", declaration.Encoding());
        attribute("standalone", declaration.Standalone());
        text_ += "?>" + lineBreak_;
        return true;
    }

    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first) override {
        startLine();
        text_ += "<" + element.ValueStr();
        for (const TiXmlAttribute* a = first; a; a = a->Next())
            text_ += " " + a->NameTStr() + "=\"" + escaped(a->ValueStr()) + "\"";
        const TiXmlNode* child = element.FirstChild();
        if (!child) {
            text_ += " />" + lineBreak_;
        } else {
            text_ += ">";
            // One flag is enough despite the nesting: a text has no children, so the exit of this
            // same element is the next enter or exit call and clears it.
            textOnly_ = child->ToText() && child == element.LastChild();
            if (!textOnly_) text_ += lineBreak_;
        }
        // Also done for an element without children, because TinyXML calls VisitExit for it as
        // well, and that takes the level back.
        ++depth_;
        return true;
    }

    bool VisitExit(const TiXmlElement& element) override {
        --depth_;
        // Such an element was already closed with " />" on entry.
        if (!element.FirstChild()) return true;
        if (textOnly_)
            textOnly_ = false;
        else
            startLine();
        text_ += "</" + element.ValueStr() + ">" + lineBreak_;
        return true;
    }

    bool Visit(const TiXmlText& text) override {
        if (textOnly_) {
            text_ += escaped(text.ValueStr());
            return true;
        }
        startLine();
        text_ += escaped(text.ValueStr()) + lineBreak_;
        return true;
    }

    // Returning true keeps the walk going; false would make TinyXML skip the siblings that follow.
    bool Visit(const TiXmlComment&) override { return true; }
    bool Visit(const TiXmlUnknown&) override { return true; }

    const std::string& text() const { return text_; }

private:
    // TinyXML writes the declaration's attributes each followed by a blank, and only when set.
    void attribute(const char* name, const char* value) {
        if (value && *value) text_ += std::string(name) + "=\"" + escaped(value) + "\" ";
    }

    void startLine() {
        for (int level = 0; level < depth_; ++level) text_ += indent_;
    }

    // Indentation and line break are both empty in the compact layout, so the visiting methods
    // need no test of the layout.
    std::string indent_;
    std::string lineBreak_;
    std::string text_;
    int depth_ = 0;
    bool textOnly_ = false;
};

}  // namespace

std::string xmlSafeText(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = readUtf8Character(text, at);
        // Only one byte is given up, so reading resumes at the next possible lead: in 0xe2 0x41
        // the first byte becomes U+FFFD and the "A" is kept.
        if (character.length == 0) {
            safe += kReplacementCharacter;
            ++at;
            continue;
        }
        const char32_t c = character.codePoint;
        // U+007F is blanked as well, although XML 1.0 would accept it.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            safe += ' ';
        else if (c == 0xfffe || c == 0xffff)
            safe += kReplacementCharacter;
        else
            safe.append(text, at, character.length);
        at += character.length;
    }
    return safe;
}

// Works in place and depth first. A node that is neither element nor text, such as the document
// itself, is left as it is and only passes the call on to its children, so the whole document can
// be given.
void maskXmlSecrets(TiXmlNode& node) {
    if (TiXmlElement* element = node.ToElement()) {
        for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            a->SetValue(maskUrlPasswords(a->ValueStr()));
    } else if (TiXmlText* text = node.ToText()) {
        text->SetValue(maskUrlPasswords(text->ValueStr()));
    }
    for (TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) maskXmlSecrets(*child);
}

std::string printXml(const TiXmlDocument& document, XmlLayout layout) {
    Printer printer(layout);
    document.Accept(&printer);
    return printer.text();
}
