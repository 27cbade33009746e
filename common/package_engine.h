// What the package model and the package sources need of the Windows installation engine:
// action objects for a package's action list, and the detection of installed values. The engine
// installs its implementation at start-up; until it does, asking for either is an internal error.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "system/error.h"

namespace tinybind {
class Element;
}

// One step of a package's action list. Packages only keep references to actions, in the order
// they were added, and never call them.
class Action {
public:
    virtual ~Action() = default;
};

// What an "actions" element becomes: an ordered list of actions. The engine makes and runs it;
// the installed-system sources only check that an "actions" element gave one.
class ActionsSequence : public Action {
public:
    ~ActionsSequence() override = default;
};

// The answer of a detection: the first value found, or the empty text with found = false.
struct DetectionResult {
    std::string value;
    bool found = false;
};

// The engine's services, implemented by the installation engine.
class PackageEngine {
public:
    virtual ~PackageEngine() = default;

    // A new action of the kind `element` names (an "actions" element gives an ActionsSequence).
    // Raises `error` for an element it cannot read.
    virtual std::unique_ptr<Action> createAction(const tinybind::Element& element) = 0;

    // Walks the children of a `detection` element in document order and answers the first
    // value a detector finds; the empty text with found = false when none does. Detector
    // errors pass out.
    virtual DetectionResult detect(const tinybind::Element& detection) = 0;
};

namespace package_engine_detail {
std::atomic<PackageEngine*>& installed();
inline PackageEngine& require() {
    PackageEngine* engine = installed().load();
    if (!engine) throw ZO_INTERNAL_ERROR() << " (installation engine not available)";
    return *engine;
}
}  // namespace package_engine_detail

// Installs the engine whose services the functions below use; null removes it. The caller keeps
// ownership and keeps the engine alive while it is installed.
inline void setPackageEngine(PackageEngine* engine) { package_engine_detail::installed().store(engine); }

// The installed engine, or null.
inline PackageEngine* getPackageEngine() { return package_engine_detail::installed().load(); }

// PackageEngine::createAction of the installed engine; an internal error when none is installed.
inline std::unique_ptr<Action> createAction(const tinybind::Element& element) {
    return package_engine_detail::require().createAction(element);
}

// The detection of installed values.
struct Detecting {
    // PackageEngine::detect of the installed engine; an internal error when none is installed.
    static DetectionResult detect(const tinybind::Element& detection) {
        return package_engine_detail::require().detect(detection);
    }
};
