// The detection rules that read the registry: a value as text, a DWORD, a version within
// bounds. Their root ("HKLM", "HKCU", "HKCR") is checked when the rule is built; their context
// chooses the view: "x86" the 32-bit one, "x64" the 64-bit one, anything else the native one.
#pragma once

#include <string>

#include "installer/engine/detector.h"
#include "system/registry.h"

namespace Detecting {

// Where a registry rule reads: root, key (expanded) and view.
struct RegistryLocation {
    // Reads "context", "key" and "root"; a root other than the three raises the internal-class
    // `error` "Unexpected detection 'root' attribute value: " + the root.
    static RegistryLocation of(const tinybind::Element& element, const MacroExpander& macros);

    // The value as text (strings as stored, expandable ones expanded, DWORDs in decimal,
    // multi-strings as lines); the Win32 code of the read, 0 for success.
    long readText(const std::wstring& valueName, std::wstring& text) const;

    HKEY root = nullptr;
    std::wstring key;
    RegistryView view = RegistryView::native;
};

// The common part of the rules that read one value ("value", expanded) at one location.
class RegistryDetector : public Detector {
protected:
    explicit RegistryDetector(const tinybind::Element& element, const MacroExpander& macros);

    std::wstring valueName_;
    RegistryLocation location_;
};

// "read-registry-string": found when the value can be read, an empty one included.
class RegistryStringDetector : public RegistryDetector {
public:
    explicit RegistryStringDetector(const tinybind::Element& element, const MacroExpander& macros)
        : RegistryDetector(element, macros) {}
    std::string readValue(bool& found) override;
};

// "read-registry-dword": a REG_DWORD of four bytes, its 32 bits read as a signed number, in decimal.
class RegistryDWORDDetector : public RegistryDetector {
public:
    explicit RegistryDWORDDetector(const tinybind::Element& element, const MacroExpander& macros)
        : RegistryDetector(element, macros) {}
    std::string readValue(bool& found) override;
};

// "read-registry-version": the value as text, found when it lies within the version bounds.
class RegistryVersionDetector : public RegistryDetector {
public:
    explicit RegistryVersionDetector(const tinybind::Element& element, const MacroExpander& macros);
    std::string readValue(bool& found) override;

private:
    VersionRange range_;
};

}  // namespace Detecting
