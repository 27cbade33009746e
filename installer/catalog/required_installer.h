// The installer version an update source requires. The catalogue, a product description and a
// build description may each name, in a `required_zolvane` (else `required_installer`) element,
// the lowest installer that can read them. A newer requirement is the self-upgrade's business:
// the self-upgrade code lives above the catalogue and hands its recorder in with the catalogue
// reading (catalog_reading.h), which keeps the element (where to get the newer installer); without
// one a newer requirement is refused rather than silently ignored.
#pragma once

#include <string>

#include "installer/catalog/catalog_reading.h"

namespace tinybind {
class Element;
}

namespace SelfUpgrade {

// Raised when the run must restart into a newer installer; the recorded requirement says which.
struct NeedSelfUpgrade {};

// Without a required-installer child of `root`, returns at once. Otherwise hands it to the
// reading's recorder (which keeps it, or raises `error` for one naming its installer in a way that
// could not be used safely); an empty `version` then ends the check. A version that is not made of
// digits and dots raises `error`. A version not above this program's is logged; a newer one with
// the reading's self-upgrade off is logged too; with it on, NeedSelfUpgrade is raised, or the
// internal error when the reading has no recorder. An `error` inside gets the line
// "err_self_upgrade_failed" pushed on top.
void check_required_ZO_version(const tinybind::Element& root, const CatalogReading& reading);

}  // namespace SelfUpgrade
