#include "installer/report/reporter.h"

#include <tinyxml.h>

#include <iostream>

namespace {

const char* statusWord(int status) {
    switch (status) {
        case Reporter::STATUS_OK: return "ok";
        case Reporter::STATUS_ERROR: return "error";
        case Reporter::STATUS_BUSY: return "busy";
    }
    return "";
}

const char* textPrefix(int status) {
    switch (status) {
        case Reporter::STATUS_ERROR: return "\nERROR: ";
        case Reporter::STATUS_BUSY: return "\nBUSY: ";
    }
    return "\n";
}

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
    if ((lead & 0xe0) == 0xc0)
        length = 2;
    else if ((lead & 0xf0) == 0xe0)
        length = 3;
    else if ((lead & 0xf8) != 0xf0)
        return {0, 0};
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t codePoint = lead & (0x7f >> length);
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

// Messages and payload texts come from catalogues, feeds, errors and the command line: clean
// every attribute and text node.
void makeXmlSafe(TiXmlNode* node) {
    if (TiXmlElement* element = node->ToElement()) {
        for (TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) a->SetValue(xmlSafeText(a->ValueStr()));
    } else if (TiXmlText* text = node->ToText()) {
        text->SetValue(xmlSafeText(text->ValueStr()));
    }
    for (TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) makeXmlSafe(child);
}

}  // namespace

Reporter::Reporter(int status, const std::string& message, const char* errorClass)
    : status_(status), message_(message), errorClass_(errorClass ? errorClass : "") {}

Reporter::Reporter(int status, const char* message) : status_(status), message_(message ? message : "") {}

std::ostream& Reporter::put(std::ostream& out) const {
    if (!xmlOutputMode()) {
        out << textPrefix(status_) << message_ << "\n";
        out.flush();
        return out;
    }
    if (status_ == STATUS_ERROR) {
        std::cerr << "ERROR: " << message_ << "\n";
        std::cerr.flush();
    }
    return putXml(out, nullptr);
}

std::ostream& Reporter::putXml(std::ostream& out, const TiXmlElement* payload) const {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement("zolvane");
    root->SetAttribute("status", statusPrefix() + statusWord(status_));
    if (!message_.empty()) {
        root->SetAttribute("error_message", message_);
        if (!errorClass_.empty()) root->SetAttribute("error_class", errorClass_);
    }
    if (payload) root->InsertEndChild(*payload);
    makeXmlSafe(root);
    document.LinkEndChild(root);

    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    document.Accept(&printer);
    out << printer.Str() << "\n";
    out.flush();
    return out;
}

std::string xmlSafeText(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Character character = readUtf8Character(text, at);
        if (character.length == 0) {
            safe += kReplacementCharacter;
            ++at;
            continue;
        }
        const char32_t c = character.codePoint;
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
