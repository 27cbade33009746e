/*
 * Looks up registry values for detection rules and tells through `found` whether a rule matched.
 * Construction expands the key and value names and fixes root and view, so readValue has only the
 * lookup left to do, inside guardedRead. For text and DWORD rules a failed lookup is an ordinary
 * answer, not an exception: `found` is false and the result empty. The version rule lets its range
 * decide instead.
 */
#include "installer/engine/registry_detectors.h"

#include <cstdint>

#include "system/error.h"
#include "system/text.h"
#include "system/tinybind.h"

namespace Detecting {

namespace {

constexpr const wchar_t* kRegistryReadFailure = L"Error occurs while registry reading";

HKEY rootKeyOf(const std::string& root) {
    if (root == "HKLM") return HKEY_LOCAL_MACHINE;
    if (root == "HKCU") return HKEY_CURRENT_USER;
    if (root == "HKCR") return HKEY_CLASSES_ROOT;
    // Refused with the description, rather than found missing each time the rule is read.
    throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
        << "Unexpected detection 'root' attribute value: " << root;
}

// "system" has no case of its own here, unlike in the actions that write the registry: it falls to
// the native view.
RegistryView viewOf(const std::string& context) {
    if (context == "x86") return RegistryView::bits32;
    if (context == "x64") return RegistryView::bits64;
    return RegistryView::native;
}

}  // namespace

RegistryLocation RegistryLocation::of(const tinybind::Element& element, const MacroExpander& macros) {
    RegistryLocation location;
    location.view = viewOf(element.attribute("context"));
    location.key = expandedAttribute(element, "key", true, macros);
    location.root = rootKeyOf(element.requiredAttribute("root"));
    return location;
}

long RegistryLocation::readText(const std::wstring& valueName, std::wstring& text) const {
    return registry::getValueAsText(root, key, valueName, text, view);
}

RegistryDetector::RegistryDetector(const tinybind::Element& element, const MacroExpander& macros)
    : valueName_(expandedAttribute(element, "value", true, macros)), location_(RegistryLocation::of(element, macros)) {}

std::string RegistryStringDetector::readValue(bool& found) {
    // The lambda's own `found` hides the outer one, so what is set inside reaches the caller by
    // way of guardedRead.
    return guardedRead(found, kRegistryReadFailure, "Detecting::RegistryStringDetector::readValue", [&](bool& found) {
        std::wstring text;
        found = location_.readText(valueName_, text) == ERROR_SUCCESS;
        return found ? cstr(text) : std::string();
    });
}

std::string RegistryDWORDDetector::readValue(bool& found) {
    return guardedRead(found, kRegistryReadFailure, "Detecting::RegistryDWORDDetector::readValue", [&](bool& found) {
        DWORD value = 0;
        found = registry::lookup(location_.root, location_.key, valueName_, value, location_.view) == ERROR_SUCCESS;
        // The cast to signed makes a stored 0xFFFFFFFF read as "-1".
        return found ? std::to_string(static_cast<std::int32_t>(value)) : std::string();
    });
}

RegistryVersionDetector::RegistryVersionDetector(const tinybind::Element& element, const MacroExpander& macros)
    : RegistryDetector(element, macros), range_(versionRangeOf(element)) {}

std::string RegistryVersionDetector::readValue(bool& found) {
    return guardedRead(found, kRegistryReadFailure, "Detecting::RegistryVersionDetector::readValue", [&](bool& found) {
        std::wstring text;
        // A failed read becomes an empty version and still goes through the range, so it is
        // `contains` that decides whether a missing value counts as found.
        const std::string version = location_.readText(valueName_, text) == ERROR_SUCCESS ? cstr(text) : "";
        found = range_.contains(version);
        return found ? version : std::string();
    });
}

}  // namespace Detecting
