// Printers of a run's result on standard output: plain text, or the XML status document when the
// XML output mode is on ("--enable-xml-output").
#pragma once

#include <ostream>
#include <string>

#include "installer/options/output_mode.h"

class TiXmlElement;

class Reporter {
public:
    enum Status { STATUS_OK = 0, STATUS_ERROR = 1, STATUS_BUSY = 2 };

    Reporter(int status, const std::string& message, const char* errorClass);
    Reporter(int status, const char* message);
    virtual ~Reporter() = default;

    // Prints the report as text or as the status document without payload; returns `out`.
    // An error in XML form is also written to standard error as "ERROR: " and the message.
    virtual std::ostream& put(std::ostream& out) const;

    // Prints the status document with a copy of `payload` (may be null) as the root's only
    // child, on one line; the caller keeps its element.
    std::ostream& putXml(std::ostream& out, const TiXmlElement* payload) const;

    int status() const { return status_; }
    const std::string& message() const { return message_; }
    const std::string& errorClass() const { return errorClass_; }

private:
    int status_;
    std::string message_;
    std::string errorClass_;
};

// Text for an XML attribute or element, so that the document stays well-formed whatever the text
// held: XML 1.0 allows no control characters but tab, line feed and carriage return, so the
// others become blanks; bytes that are no UTF-8 and the non-characters U+FFFE and U+FFFF become
// U+FFFD.
std::string xmlSafeText(const std::string& text);
