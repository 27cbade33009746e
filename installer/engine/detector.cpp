/*
 * Stateless helpers through which rules read their attributes and format a file's version; errors
 * from the calls they make pass out.
 */
#include "installer/engine/detector.h"

#include "packages/macro_expansion.h"
#include "system/dll_version.h"
#include "system/text.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"

namespace Detecting {

VersionRange versionRangeOf(const tinybind::Element& element) {
    const bool maxIncluded = toBool(element.attribute("max-version-included"));
    const bool minIncluded = toBool(element.attribute("min-version-included"));
    const std::string max = element.attribute("max-version");
    const std::string min = element.attribute("min-version");
    // The lower bound goes before the upper one, in the texts and in the flags; the compiler would
    // not notice a swapped pair.
    return VersionRange(min, max, minIncluded, maxIncluded);
}

std::wstring wideAttribute(const tinybind::Element& element, const std::string& name, bool required) {
    return wstr(required ? element.requiredAttribute(name) : element.attribute(name));
}

std::wstring expandedAttribute(const tinybind::Element& element, const std::string& name, bool required,
                               const MacroExpander& macros) {
    // Macros are expanded in the narrow text first, so their values are widened together with the
    // rest.
    return wstr(macros.expand(required ? element.requiredAttribute(name) : element.attribute(name)));
}

std::string fileVersionString(const std::wstring& path) {
    const uint64_t version = getDllVersion(path);
    return std::to_string(version >> 48) + "." + std::to_string((version >> 32) & 0xFFFF) + "." +
           std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

}  // namespace Detecting
