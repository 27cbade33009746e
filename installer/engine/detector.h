// The detection rule: one way to read a value from the machine (a service, a file's version, a
// Windows Installer product, the registry, a command's XML output, a new password). What the
// rules share: the version bounds every rule element may carry, the expansion of their
// attributes, and the guard that turns a failure while reading into "not found".
#pragma once

#include <memory>
#include <string>

#include "system/log_manager.h"
#include "system/version.h"

class MacroExpander;

namespace tinybind {
class Element;
}

namespace Detecting {

class Detector {
public:
    virtual ~Detector() = default;

    // The value read; it counts only when `found` is set (the caller clears it before).
    virtual std::string readValue(bool& found) = 0;
};

using DetectorPtr = std::shared_ptr<Detector>;

// The bounds of a rule element: "min-version" and "max-version" (empty: no bound), each bound
// included when its "-included" attribute reads as true.
VersionRange versionRangeOf(const tinybind::Element& element);

// The attribute with its macro references expanded by `macros`, as wide text; `required` raises
// tinybind::err when it is absent, else absent reads as "".
std::wstring expandedAttribute(const tinybind::Element& element, const std::string& name, bool required,
                               const MacroExpander& macros);
// The attribute as wide text, not expanded.
std::wstring wideAttribute(const tinybind::Element& element, const std::string& name, bool required);

// The four 16-bit parts of the file's fixed version, most significant first, joined by ".".
// Raises as getDllVersion does.
std::string fileVersionString(const std::wstring& path);

// Runs `read`; any exception is logged at level 1 with a frame of `context` and `function`, and
// the rule finds nothing.
template <class Read>
std::string guardedRead(bool& found, const wchar_t* context, const char* function, Read read) {
    try {
        return read(found);
    } catch (...) {
        LogManager::instance().logException(1, caughtAsVException(VExceptionFrame{context, function, 0}));
        found = false;
        return std::string();
    }
}

}  // namespace Detecting
