// One change of the installed components, straight through from the update source to the machine,
// as the non-interactive mode runs it: the catalogue read, the chosen releases loaded, the
// installed packages and components found, the change resolved among the components, the
// settings exported, the resolved packages installed by the Installer, and the patches of the
// installed, up-to-date releases applied.
#pragma once

#include <string>
#include <vector>

#include "installer/catalog/catalog_reading.h"

class Options;

struct ComponentChange {
    enum class Kind {
        // Installs `components` (and what they need).
        kInstall,
        // Upgrades every installed component that the loaded builds offer newer.
        kUpgrade,
        // Removes `components`, or every installed component when none is named.
        kRemove,
    };

    Kind kind = Kind::kInstall;
    // The releases to load, by id; the components come from their best builds.
    std::vector<std::string> releaseIds;
    // Component ids (of any loaded product; the first match counts).
    std::vector<std::string> components;
};

struct ComponentChangeResult {
    // The resolved packages of the run, printed ("name-version.arch"), in installation-list order:
    // installed, upgraded or (dummy removers) removing.
    std::vector<std::string> packages;
};

// Runs `change` on the update source and target of `options`, with their settings, resolver and
// patch choices, reading the update source with `reading`. Raises `error` for an unknown release
// or component, a dependency conflict, and every failure of loading, resolving, installing and
// patching; a failure while installing runs the builds' "pkgs" rollback first.
ComponentChangeResult runComponentChange(const ComponentChange& change, const Options& options,
                                         const CatalogReading& reading);
