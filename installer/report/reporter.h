// Printers of a run's result on standard output: plain text, or the XML status document when the
// XML output mode is on ("--enable-xml-output").
#pragma once

#include <ostream>
#include <string>

#include "installer/options/output_mode.h"
#include "installer/report/xml_output.h"

class TiXmlElement;
class error;

class Reporter {
public:
    enum Status { STATUS_OK = 0, STATUS_ERROR = 1, STATUS_BUSY = 2 };

    Reporter(int status, const std::string& message, const char* errorClass);
    Reporter(int status, const char* message);
    virtual ~Reporter() = default;

    // Prints the report as text or as the status document without payload; returns `out`.
    // An error in XML form is also written to standard error as "ERROR: " and the message. The
    // passwords of URLs in the message are masked wherever it is printed.
    virtual std::ostream& put(std::ostream& out) const;

    // Prints the status document with a copy of `payload` (may be null) as the root's only
    // child, on one line; the caller keeps its element. The document is well-formed whatever its
    // texts hold, and the passwords of URLs in them are masked.
    std::ostream& putXml(std::ostream& out, const TiXmlElement* payload) const;

    int status() const { return status_; }
    const std::string& message() const { return message_; }
    const std::string& errorClass() const { return errorClass_; }

private:
    int status_;
    std::string message_;
    std::string errorClass_;
};

// The error class an answer names for `failure` ("user", "system", ...); "" for an error raised
// without codes or with a class the system does not know, whose answer names none.
std::string answeredErrorClass(const error& failure);
