/*
 * Puts into words why a package was black-listed, and writes the entry and exit lines of a traced
 * function. Each reason builds its wording twice, for a stream and for a string, and text() uses
 * the string form, so a change to one wording must be made in the other too.
 */
#include "packages/resolver_reason.h"

#include <sstream>

#include "packages/package.h"
#include "system/log.h"

// --- Reasons ---------------------------------------------------------------------------------------

Reason::~Reason() = default;

std::string Reason::text() const {
    std::string text;
    appendText(text);
    return text;
}

void ReasonUnresolved::print(std::ostream& out) const {
    out << "dependency '";
    dependency_->print(out);
    out << "' is unresolved";
}

void ReasonClash::print(std::ostream& out) const {
    package_->print(out);
    out << " is conflicting with newly installed ";
    other_->print(out);
}

void ReasonUnresolved::appendText(std::string& text) const {
    text += "dependency '";
    dependency_->appendPrinted(text);
    text += "' is unresolved";
}

void ReasonClash::appendText(std::string& text) const {
    package_->appendPrinted(text);
    text += " is conflicting with newly installed ";
    other_->appendPrinted(text);
}

// --- Function tracer -------------------------------------------------------------------------------

void FunctionTracer::enter() { LogLine(3) << "DEBUG: function entry [" << *text_ << "]"; }

void FunctionTracer::leave() noexcept {
    try {
        // Compared with the count saved at the start, not with zero: a tracer made while another
        // exception already unwinds saves 1, still sees 1 on a normal return, and so logs a
        // return.
        bool unwinding = std::uncaught_exceptions() > exceptions_;
        LogLine(3) << (unwinding ? "DEBUG: function exception [" : "DEBUG: function return [") << *text_ << "]";
    } catch (...) {
        // A trace line that cannot be written must not end the program while unwinding.
    }
}
