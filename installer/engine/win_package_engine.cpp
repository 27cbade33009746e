/*
 * Hands both engine calls on to free functions with arguments and results unchanged, so callers
 * can create actions and detect values through the PackageEngine interface alone.
 */
#include "installer/engine/win_package_engine.h"

#include "installer/engine/action_sequence.h"
#include "installer/engine/detection.h"

std::unique_ptr<Action> WinPackageEngine::createAction(const tinybind::Element& element, Package& package,
                                                       const MacroExpander& macros) {
    return createPackageAction(element, package, macros);
}

DetectionResult WinPackageEngine::detect(const tinybind::Element& detection, const MacroExpander& macros) {
    return Detecting::evaluate(detection, macros);
}
