// The detection rules that make their value rather than read it from the system's stores:
// "random-password" (a new password) and "read-exec-xml-output" (an attribute of the XML a
// command prints).
#pragma once

#include <string>

#include "installer/engine/detector.h"

namespace Detecting {

class RandomPasswordDetector : public Detector {
public:
    // "length": absent or empty gives 12, else the decimal number at its start (none: 0).
    explicit RandomPasswordDetector(const tinybind::Element& element, const MacroExpander& macros);

    // For a length of 5 or more, a new password of that length drawn from the system's
    // cryptographic generator: digits, upper-case and lower-case letters in turn, shuffled.
    // Nothing is found for a shorter length.
    std::string readValue(bool& found) override;

    int getLength() const { return length_; }

private:
    int length_ = 12;
};

class ExecXmlOutputDetector : public Detector {
public:
    explicit ExecXmlOutputDetector(const tinybind::Element& element, const MacroExpander& macros);

    // Runs the command line through the command interpreter in the installer home directory,
    // its macro references expanded as single arguments, and returns the attribute "value-attr"
    // of the root element of its output; found when that is not empty. A failure (exit code not
    // 0, output without a root element) is logged at level 3 with the output and finds nothing.
    std::string readValue(bool& found) override;

private:
    std::string run(std::string& output) const;

    std::string valueAttribute_;
    std::string commandLine_;
    // The rule lives for one evaluation, within the run that hands the macros.
    const MacroExpander& macros_;
};

}  // namespace Detecting
