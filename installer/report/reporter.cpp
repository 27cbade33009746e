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

// Messages and payload texts come from catalogues, feeds and errors: clean every attribute and
// text node.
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
    std::string safe = text;
    for (char& c : safe) {
        auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) c = ' ';
    }
    return safe;
}
