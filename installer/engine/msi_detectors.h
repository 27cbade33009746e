// The detection rules that ask the Windows Installer: "read-msi-info" (the version, product code
// or feature state of the best installed product of an upgrade code) and
// "read-msi-info-and-registry-string" (the same, when a registry value holds the expected data).
#pragma once

#include <string>

#include "installer/engine/detector.h"
#include "installer/engine/registry_detectors.h"
#include "system/regexp.h"

namespace Detecting {

// The installed product a rule chose, and its version.
struct BestProduct {
    std::wstring code;
    std::string version;
};

class MSIInfoDetector : public Detector {
public:
    // Compiles the product-name filter ("*" stands for any text; the filter may match anywhere
    // in the name); a filter that does not compile raises the regular-expression error.
    explicit MSIInfoDetector(const tinybind::Element& element, const MacroExpander& macros);

    // Among the products of the upgrade code (every product for none) whose name the filter
    // matches and whose version lies within the bounds, the one with the greatest version text
    // (compared character by character; the first of equals). Found when there is one: target
    // "VersionString" gives its version, "ProductCode" its code, "Feature" the feature value (or
    // the version when that is empty) when the feature is installed, else "".
    std::string readValue(bool& found) override;

private:
    std::wstring featureValue_;
    std::wstring feature_;
    std::string productNameFilter_;
    std::wstring upgradeCode_;
    std::wstring target_;
    VersionRange range_;
    Regexp filter_;
};

class MSIandRegistryInfoDetector : public Detector {
public:
    explicit MSIandRegistryInfoDetector(const tinybind::Element& element, const MacroExpander& macros);

    // Found when the registry value equals the expected data (without regard to case) and the
    // upgrade code has an installed product: target "VersionString" gives the best product's
    // version, "ProductCode" its code, another target "".
    std::string readValue(bool& found) override;

private:
    std::wstring expectedData_;
    std::wstring valueName_;
    RegistryLocation location_;
    std::wstring upgradeCode_;
    std::wstring target_;
};

}  // namespace Detecting
