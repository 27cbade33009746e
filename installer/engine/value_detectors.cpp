/*
 * Two detectors produce a value when asked instead of looking one up. One turns its length
 * attribute into a random string; the other runs a command, parses what it printed as XML and
 * takes one attribute of the root element. Constructors only store what the rule element holds,
 * and the work happens in readValue, which tells through its flag whether the returned text
 * counts.
 */
#include "installer/engine/value_detectors.h"

#include <tinyxml.h>

#include <algorithm>
#include <sstream>

#include "packages/macro_expansion.h"
#include "system/command_line_expansion.h"
#include "system/command_line_masking.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/random.h"
#include "system/tinybind.h"
#include "system/vexception.h"

namespace Detecting {

namespace {

constexpr int kDefaultPasswordLength = 12;
constexpr int kShortestPassword = 5;
// Far beyond any password a setting may take; keeps a mistyped length from exhausting memory.
constexpr int kLongestPassword = 4096;

// The cap is applied after each digit, so a long run of digits cannot overflow: "12ab" gives 12,
// "-8" gives 0, and "99999" reaches 999, then is held at 4096.
int lengthOf(const std::string& text) {
    if (text.empty()) return kDefaultPasswordLength;
    long long length = 0;
    for (size_t at = 0; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        length = std::min<long long>(kLongestPassword, length * 10 + (text[at] - '0'));
    return static_cast<int>(length);
}

}  // namespace

RandomPasswordDetector::RandomPasswordDetector(const tinybind::Element& element, const MacroExpander&)
    : length_(lengthOf(element.attribute("length"))) {}

std::string RandomPasswordDetector::readValue(bool& found) {
    found = length_ >= kShortestPassword;
    return found ? randomString(length_) : std::string();
}

ExecXmlOutputDetector::ExecXmlOutputDetector(const tinybind::Element& element, const MacroExpander& macros)
    : valueAttribute_(element.requiredAttribute("value-attr")),
      commandLine_(element.requiredAttribute("command-line")),
      macros_(macros) {}

std::string ExecXmlOutputDetector::run(std::string& output) const {
    const ExpandedCommandLine command = expandMacroCommandLine(commandLine_, macros_, CommandSyntax::interpreter);
    std::istringstream noInput;
    std::ostringstream standardOutput, errors;
    POpen child(command.line, maskCommandLine(command.shown), noInput, standardOutput, errors, std::string());
    const DWORD exitCode = child.communicate(false);
    // Stored before the exit code is checked, so readValue can still log what the command printed
    // when this method throws.
    output = standardOutput.str();
    if (exitCode != 0)
        throw error() << "Command (" << maskCommandLine(command.shown) << ") exited with non-zero status (" << exitCode
                      << ").";
    TiXmlDocument document;
    document.Parse(output.c_str());
    const TiXmlElement* root = document.RootElement();
    if (!root) throw error() << "no XML root node in output";
    const char* value = root->Attribute(valueAttribute_.c_str());
    // An absent attribute comes back as null and becomes empty text, which readValue treats as not
    // found rather than as a failure.
    return value ? value : "";
}

std::string ExecXmlOutputDetector::readValue(bool& found) {
    std::string output;
    std::string failure;
    try {
        const std::string value = run(output);
        found = !value.empty();
        return value;
    } catch (const error& raised) {
        failure = raised.text();
        // A trailing line break would split the log line below, which continues with the output.
        if (!failure.empty() && failure.back() == '\n') failure.pop_back();
    } catch (const vexception& raised) {
        failure = raised.narrowText();
    } catch (...) {
        failure = "unexpected error";
    }
    LogLine(3) << "Execution of " + maskCommandLine(commandLine_) + " failed: " + failure + ". Output: " + output;
    return std::string();
}

}  // namespace Detecting
