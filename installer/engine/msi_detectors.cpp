/*
 * Answers detection rules by asking the Windows Installer which products of an upgrade code are
 * present. Both readValue methods do their work in a lambda run through guardedRead and share
 * bestProduct, which filters the products and keeps the one with the greatest version text. The
 * rule's target then decides which text about that product is returned. The registry variant asks
 * the Installer only after its registry value has matched. `found` and the returned text are
 * separate answers: a chosen product can come with an empty text.
 */
#include "installer/engine/msi_detectors.h"

#include <algorithm>
#include <cwctype>
#include <optional>

#include "system/msi_installer.h"
#include "system/msi_products.h"
#include "system/text.h"
#include "system/tinybind.h"

namespace Detecting {

namespace {

// INSTALLSTATE values of an installed feature: advertised, local, from the source.
constexpr int kInstallStateAdvertised = 1;
constexpr int kInstallStateLocal = 3;
constexpr int kInstallStateSource = 4;

// The product-name filter as a regular expression: "*" is any text, and the characters that
// product names often hold (".", "(", ")") stand for themselves.
std::string filterPattern(const std::string& filter) {
    // An empty filter still needs a pattern that compiles, because the constructor always builds
    // filter_; readValue does not consult it in that case.
    if (filter.empty()) return ".";
    std::string pattern;
    for (char c : filter) {
        // For example, "App (x64)*" becomes "App \(x64\).*". Characters other than these four pass
        // through unchanged, so "+" or "[" keeps its regular-expression meaning.
        if (c == '.' || c == '(' || c == ')')
            pattern += std::string("\\") + c;
        else if (c == '*')
            pattern += ".*";
        else
            pattern += c;
    }
    return pattern;
}

// Among the products of the upgrade code that `acceptsCode` and `acceptsVersion` let through,
// the one with the greatest version text, compared character by character; the first of equals.
template <class AcceptsCode, class AcceptsVersion>
std::optional<BestProduct> bestProduct(const std::wstring& upgradeCode, AcceptsCode acceptsCode,
                                       AcceptsVersion acceptsVersion) {
    std::optional<BestProduct> best;
    for (const std::wstring& code : vmsi::GetProductsList(upgradeCode)) {
        // The code is tested before the version is read, so a rejected product costs no version
        // query.
        if (!acceptsCode(code)) continue;
        const std::string version = cstr(vmsi::GetProductVersion(code));
        if (!acceptsVersion(version)) continue;
        // The comparison is by text, not by number: "9.1" wins over "10.0" because "9" sorts after
        // "1". The strict "<" keeps the earlier product when two versions are equal.
        if (!best || best->version < version) best = BestProduct{code, version};
    }
    return best;
}

// The sizes must be compared first: this form of std::equal reads as many characters from `b` as
// `a` has and would run past the end of a shorter `b`.
bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// An advertised feature counts as installed too, although its files may not be on the machine yet.
// Any state other than these three counts as not installed.
bool featureInstalled(const std::wstring& productCode, const std::wstring& feature) {
    const int state = vmsi::QueryFeatureState(productCode, feature);
    return state == kInstallStateAdvertised || state == kInstallStateLocal || state == kInstallStateSource;
}

}  // namespace

// Members are initialised in the order the class declares them, so productNameFilter_ must stay
// declared before filter_, whose pattern is built from it. The name filter is read without macro
// expansion, unlike the other text attributes here.
MSIInfoDetector::MSIInfoDetector(const tinybind::Element& element, const MacroExpander& macros)
    : featureValue_(expandedAttribute(element, "value", false, macros)),
      feature_(expandedAttribute(element, "feature", false, macros)),
      productNameFilter_(element.attribute("product-name-filter")),
      upgradeCode_(expandedAttribute(element, "upgrade-code", false, macros)),
      target_(expandedAttribute(element, "target", true, macros)),
      range_(versionRangeOf(element)),
      filter_(filterPattern(productNameFilter_)) {}

std::string MSIInfoDetector::readValue(bool& found) {
    return guardedRead(found, L"Error occurs while requests to msi", "Detecting::MSIInfoDetector::readValue",
                       [&](bool& found) {
                           const auto best = bestProduct(
                               upgradeCode_,
                               [&](const std::wstring& code) {
                                   // With no filter the test ends here, and the product's name is
                                   // not requested from the Installer.
                                   return productNameFilter_.empty() ||
                                          filter_.match(cstr(vmsi::GetProductInfo(code, L"ProductName")));
                               },
                               [&](const std::string& version) { return range_.contains(version); });
                           // This is set before the target is looked at, so a feature that is not
                           // installed, or an unknown target, gives an empty text with `found`
                           // still true.
                           found = best.has_value();
                           if (!best) return std::string();
                           if (target_ == L"VersionString") return best->version;
                           if (target_ == L"ProductCode") return cstr(best->code);
                           // The feature's state is queried only for the target "Feature", and
                           // only for the chosen product; a lower version that has the feature is
                           // not considered.
                           if (target_ != L"Feature" || !featureInstalled(best->code, feature_)) return std::string();
                           return featureValue_.empty() ? best->version : cstr(featureValue_);
                       });
}

// The expected data and the value name are read without the macros, while the location, upgrade
// code and target are given them.
MSIandRegistryInfoDetector::MSIandRegistryInfoDetector(const tinybind::Element& element, const MacroExpander& macros)
    : expectedData_(wideAttribute(element, "value", true)),
      valueName_(wideAttribute(element, "name", true)),
      location_(RegistryLocation::of(element, macros)),
      upgradeCode_(expandedAttribute(element, "upgrade-code", true, macros)),
      target_(expandedAttribute(element, "target", true, macros)) {}

std::string MSIandRegistryInfoDetector::readValue(bool& found) {
    return guardedRead(
        found, L"Error occurs while requests to msi or registry", "Detecting::MSIandRegistryInfoDetector::readValue",
        [&](bool& found) {
            std::wstring data;
            // A failed read and different data are treated alike: the lambda returns before it
            // asks the Installer and does not touch `found`.
            if (location_.readText(valueName_, data) != ERROR_SUCCESS || !equalsIgnoringCase(data, expectedData_))
                return std::string();
            // Both tests accept everything, so the greatest version text among all products of the
            // upgrade code decides, without name filter or version bounds.
            const auto best = bestProduct(
                upgradeCode_, [](const std::wstring&) { return true; }, [](const std::string&) { return true; });
            found = best.has_value();
            if (!best) return std::string();
            if (target_ == L"VersionString") return best->version;
            if (target_ == L"ProductCode") return cstr(best->code);
            return std::string();
        });
}

}  // namespace Detecting
