// The evaluation of a "detection" element (or a setting's "read-setting-value"): its rules are
// tried in document order and the first that finds a value gives the result.
#pragma once

#include "packages/package_engine.h"
#include "installer/engine/detector.h"

namespace Detecting {

// A new rule of the kind the element's tag names, its attributes expanded by `macros`. A missing
// required attribute raises tinybind::err, an unknown tag the internal-class `error` "Unknown
// detection type '%s' has been occured", an unknown registry root and a product-name filter that
// does not compile their own errors.
DetectorPtr createDetector(const tinybind::Element& element, const MacroExpander& macros);

// Builds (with `macros`) and reads each child rule in turn and answers the first value found (an
// empty value that is found included); a rule after it is not built. Errors of building a rule
// pass out; failures while a rule reads only make it find nothing.
DetectionResult evaluate(const tinybind::Element& detection, const MacroExpander& macros);

}  // namespace Detecting
