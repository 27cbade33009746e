/*
 * Turns the child elements of a detection into rule objects, chosen by tag from a fixed table, and
 * reads them until one reports a value. evaluate calls createDetector for one child at a time, and
 * each rule is dropped after its single read. The table is the only state that outlasts a call,
 * and nothing changes it once built.
 */
#include "installer/engine/detection.h"

#include <boost/format.hpp>

#include <map>

#include "installer/engine/file_service_detectors.h"
#include "installer/engine/msi_detectors.h"
#include "installer/engine/registry_detectors.h"
#include "installer/engine/value_detectors.h"
#include "system/error.h"
#include "system/tinybind.h"

namespace Detecting {

namespace {

// Gives every rule class the same signature, so the table can hold plain function pointers; a
// class fits if it can be constructed from an element and a macro expander.
template <class Rule>
DetectorPtr make(const tinybind::Element& element, const MacroExpander& macros) {
    return std::make_shared<Rule>(element, macros);
}

// The rule vocabulary of detection elements.
const std::map<std::string, DetectorPtr (*)(const tinybind::Element&, const MacroExpander&)>& ruleKinds() {
    // Built on the first call and then shared; a tag without an entry here makes createDetector
    // raise.
    static const std::map<std::string, DetectorPtr (*)(const tinybind::Element&, const MacroExpander&)> kinds = {
        {"read-service-info", make<ServiceInfoDetector>},
        {"read-file-info", make<FileInfoDetector>},
        {"read-msi-info", make<MSIInfoDetector>},
        {"read-registry-version", make<RegistryVersionDetector>},
        {"read-registry-string", make<RegistryStringDetector>},
        {"read-registry-dword", make<RegistryDWORDDetector>},
        {"random-password", make<RandomPasswordDetector>},
        {"read-msi-info-and-registry-string", make<MSIandRegistryInfoDetector>},
        {"read-exec-xml-output", make<ExecXmlOutputDetector>},
    };
    return kinds;
}

}  // namespace

DetectorPtr createDetector(const tinybind::Element& element, const MacroExpander& macros) {
    const auto& kinds = ruleKinds();
    auto kind = kinds.find(element.name());
    if (kind == kinds.end())
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << (boost::format("Unknown detection type '%s' has been occured") % element.name());
    return kind->second(element, macros);
}

DetectionResult evaluate(const tinybind::Element& detection, const MacroExpander& macros) {
    for (auto child = detection.children(); child != detection.childrenEnd(); ++child) {
        // Fresh for each child, so a value returned without the flag is dropped and cannot leak
        // into the next rule's result.
        DetectionResult result;
        result.value = createDetector(*child, macros)->readValue(result.found);
        if (result.found) return result;
    }
    // Also reached when the element has no children.
    return {};
}

}  // namespace Detecting
