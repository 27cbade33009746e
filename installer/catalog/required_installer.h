// The installer version an update source requires. The catalogue, a product description and a
// build description may each name, in a `required_zolvane` (else `required_installer`) element,
// the lowest installer that can read them. A newer requirement is the self-upgrade's business:
// the self-upgrade code lives above the catalogue and installs its handler here; until it does,
// such a requirement is refused rather than silently ignored.
#pragma once

#include <string>

namespace tinybind {
class Element;
}

namespace SelfUpgrade {

// Raised (by the installed handler) when the run must restart into a newer installer.
struct NeedSelfUpgrade {};

// Handles a required-installer element whose version is above this program's; returns when
// the run may go on, raises otherwise (NeedSelfUpgrade, or an `error`).
using RequirementHandler = void (*)(const tinybind::Element& required);
void setRequirementHandler(RequirementHandler handler);

// Without a required-installer child of `root` (or with an empty `version`), returns at once.
// With one whose version is not above this program's, logs and returns. With a newer one and
// self-upgrade disabled, logs and returns; enabled, hands it to the installed handler, and
// without a handler raises the internal error. An `error` inside gets the line
// "err_self_upgrade_failed" pushed on top.
void check_required_ZO_version(const tinybind::Element& root);

}  // namespace SelfUpgrade
