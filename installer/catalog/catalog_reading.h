// What reading an update source takes from the parts of the program above the catalogue: the
// self-upgrade's record of a required newer installer and the extension catalogue's reader, with
// the options that steer them. Whoever builds a BuildManager or a BuildLoader hands it in; the
// default reads a source that asks for nothing of either.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Package;

namespace tinybind {
class Element;
}

using PackageOwners = std::vector<std::unique_ptr<Package>>;

struct CatalogReading {
    // Keeps a required-installer element (where to get the newer installer). Null: a newer
    // requirement cannot be followed, and raises the internal error instead of a silent misread.
    std::function<void(const tinybind::Element& required)> recordRequirement;
    // False with "--disable-self-upgrade": a newer requirement is only logged.
    bool selfUpgrade = true;
    // The extension packages of an `ext_catalog` element whose feed is `url`, for release version
    // `version`; raises `error` when the feed cannot be read. Null: a build with such a section
    // raises (logged as the extension catalogue's failure).
    std::function<PackageOwners(const tinybind::Element& extCatalog, const std::string& url,
                                const std::string& version)>
        readExtCatalog;
    // "--ext-catalog-url": the feed read instead of the element's own; empty: the element's.
    std::string extCatalogUrl;
};
