/*
 * Turns a status and a message into the answer of a run, as plain text or as a one-line XML
 * document. In XML mode put hands over to putXml without a payload, and derived reporters call
 * putXml with their own element. Passwords are masked on both paths: put masks the message it
 * prints, putXml the finished tree.
 */
#include "installer/report/reporter.h"

#include <tinyxml.h>

#include <iostream>

#include "system/error.h"
#include "system/secret_masking.h"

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

}  // namespace

Reporter::Reporter(int status, const std::string& message, const char* errorClass)
    : status_(status), message_(message), errorClass_(errorClass ? errorClass : "") {}

// A null message becomes an empty one, since a std::string must not be built from a null pointer.
Reporter::Reporter(int status, const char* message) : status_(status), message_(message ? message : "") {}

std::ostream& Reporter::put(std::ostream& out) const {
    // Error texts may quote a source location or a command with its password.
    const std::string shown = maskUrlPasswords(message_);
    if (!xmlOutputMode()) {
        out << textPrefix(status_) << shown << "\n";
        out.flush();
        return out;
    }
    // Only errors are repeated on standard error; a busy answer is not.
    if (status_ == STATUS_ERROR) {
        std::cerr << "ERROR: " << shown << "\n";
        std::cerr.flush();
    }
    return putXml(out, nullptr);
}

std::ostream& Reporter::putXml(std::ostream& out, const TiXmlElement* payload) const {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    // The document takes ownership when the root is linked below, so it is not deleted here.
    auto* root = new TiXmlElement("zolvane");
    root->SetAttribute("status", statusPrefix() + statusWord(status_));
    if (!message_.empty()) {
        root->SetAttribute("error_message", message_);
        if (!errorClass_.empty()) root->SetAttribute("error_class", errorClass_);
    }
    // This inserts a copy, so the masking that follows leaves the caller's element unchanged.
    if (payload) root->InsertEndChild(*payload);
    // Messages and payload texts come from catalogues, feeds, errors and the command line.
    maskXmlSecrets(*root);
    document.LinkEndChild(root);

    out << printXml(document, XmlLayout::compact) << "\n";
    out.flush();
    return out;
}

std::string answeredErrorClass(const error& failure) {
    const int errorClass = failure.getClass();
    // The range test relies on the class codes between these two being consecutive; a class
    // numbered outside them is answered as "".
    return errorClass >= kErrorRepository && errorClass <= kErrorPackages ? failure.className() : "";
}
