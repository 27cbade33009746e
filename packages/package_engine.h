// What the package model and the package sources need of the Windows installation engine:
// action objects for a package's action list, and the detection of installed values. A run hands
// its engine to the repository it makes (Repository::setEngine), through which its sources read
// their packages, and to its settings; asking for it where none was given is an internal error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "system/error.h"

class MacroExpander;
class Package;

namespace tinybind {
class Element;
}

// One step of a package's action list. Packages only keep references to actions, in the order
// they were added, and never call them; the installer performs them.
class Action {
public:
    virtual ~Action() = default;

    // Does the action's work: 0 for success, otherwise the failure code.
    virtual std::int32_t Perform() = 0;
};

// What an "actions" element becomes: a named, ordered list of actions that runs as one. The
// engine makes it (its actions share one base, hence the virtual base); the installed-system
// sources check that an "actions" element gave one, and the installer picks a package's
// sequence by its name.
class ActionsSequence : public virtual Action {
public:
    // The name the installer's action word ("install", "remove", ...) is compared with.
    virtual const std::string& getSequence() const = 0;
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

    // A new action of the kind `element` names, read for `package` (which must outlive it) with
    // the run's macros `macros` (which must outlive it too); an "actions" element gives an
    // ActionsSequence, a tag that names no action nothing. Raises `error` (or the binding's
    // tinybind::err) for an element it cannot read.
    virtual std::unique_ptr<Action> createAction(const tinybind::Element& element, Package& package,
                                                 const MacroExpander& macros) = 0;

    // Walks the children of a `detection` element in document order, their attributes expanded
    // by `macros`, and answers the first value a detector finds; the empty text with found =
    // false when none does. Detector errors pass out.
    virtual DetectionResult detect(const tinybind::Element& detection, const MacroExpander& macros) = 0;
};

// `engine` itself; the internal error that no engine was given when it is null. For those that
// are handed their engine and must ask it.
inline PackageEngine& requireEngine(PackageEngine* engine) {
    if (!engine) throw ZO_INTERNAL_ERROR() << " (installation engine not available)";
    return *engine;
}
