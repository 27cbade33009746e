// The installation engine as the package model and the package sources see it: the package
// actions of a package's "actions" elements, and the detection of installed values. Without
// state of its own; a run gives it to the repository and the settings it makes.
#pragma once

#include <memory>

#include "packages/package_engine.h"

class WinPackageEngine : public PackageEngine {
public:
    // createPackageAction: null for a tag that names no action.
    std::unique_ptr<Action> createAction(const tinybind::Element& element, Package& package,
                                         const MacroExpander& macros) override;
    // Detecting::evaluate.
    DetectionResult detect(const tinybind::Element& detection, const MacroExpander& macros) override;
};
