// The installer version an update source requires. The catalogue, a product description and a
// build description may each name, in a `required_zolvane` (else `required_installer`) element,
// the lowest installer that can read them. A newer requirement is the self-upgrade's business:
// the self-upgrade code lives above the catalogue, and the program's wiring (installer/app/wiring.h)
// installs its recorder here, which keeps the element (where to get the newer installer); until
// then a newer requirement is refused rather than silently ignored.
#pragma once

#include <string>

namespace tinybind {
class Element;
}

namespace SelfUpgrade {

// Raised when the run must restart into a newer installer; the recorded requirement says which.
struct NeedSelfUpgrade {};

// Keeps a required-installer element (its version may be empty); raises `error` for one that
// names its installer in a way that could not be used safely.
using RequirementRecorder = void (*)(const tinybind::Element& required);
void setRequirementRecorder(RequirementRecorder recorder);

// Without a required-installer child of `root`, returns at once. Otherwise hands it to the
// installed recorder; an empty `version` then ends the check. A version that is not made of
// digits and dots raises `error`. A version not above this program's is logged; a newer one with
// self-upgrade disabled is logged too; with it enabled, NeedSelfUpgrade is raised, or the internal
// error when no recorder is installed. An `error` inside gets the line "err_self_upgrade_failed"
// pushed on top.
void check_required_ZO_version(const tinybind::Element& root);

}  // namespace SelfUpgrade
