// `BuildManager`: the catalogue of one run, every release (with its builds) and every addon the
// update source offers, in catalogue order. The constructor reads the catalogue file
// ("products.inf3", else "versions.inf3"), then every product and addon description it
// references. Callers then decide the release states, filter and select releases and walk the
// catalogue with visitors.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/catalog/addon.h"
#include "installer/catalog/build.h"
#include "installer/catalog/catalog_reading.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"

class FileFetcher;
class Repository;

namespace tinybind {
class Element;
}

class BuildManager {
public:
    // A walk over the catalogue: each release, its builds, the end of the release; then each
    // addon. A visitor must not change the release or addon list during the walk.
    class Visitor {
    public:
        virtual ~Visitor() = default;
        virtual void visit(Build& build) = 0;
        virtual void visit(Addon& addon) = 0;
        virtual void visit(const ReleasePtr& release) = 0;
        virtual void leave(const ReleasePtr& /*release*/) {}
    };

    using ReleaseList = std::vector<ReleasePtr>;
    using AddonList = std::vector<AddonPtr>;

    // Reads the catalogue through `fetcher`: `sourceFileName` alone when not empty, else
    // "products.inf3" then "versions.inf3". Raises `error`: "err_read_prodsinfo" with a
    // "Can't process" line per name tried when none could be fetched (a stop request passes
    // out as it is), "Unsupported config file", "Can't parse ..." for an XML binding error, the
    // description readers' errors (each naming the element's row and column), and the path
    // check's error for a referenced path that leaves the update source (before it is fetched),
    // and what the required-installer check raises with `reading` (kept for the builds' readers).
    BuildManager(FileFetcher& fetcher, const std::string& sourceFileName, CatalogReading reading = {});

    BuildManager(const BuildManager&) = delete;
    BuildManager& operator=(const BuildManager&) = delete;

    void accept(Visitor& visitor);

    // Reads every release's installed version, then settles each release's state, in order.
    void checkInstallationState(const Repository& repository);

    // The product of the first release of product `productId`; null when none.
    ProductPtr getProduct(const std::string& productId) const;
    // The first release with `releaseId`; null when none.
    ReleasePtr findRelease(const std::string& releaseId) const;
    // These raise the internal error for a release whose state was not checked.
    std::string getInstalledReleaseId(const std::string& productId) const;
    // The version part (no epoch or release) of the installed release; "" when none.
    std::string getInstalledReleaseVersion(const std::string& productId) const;
    // The installed version recorded on the first actual release of the product that has one.
    std::string getInstalledVersion(const std::string& productId) const;
    std::vector<std::string> getInstalledReleaseIds() const;
    // The id of the product's release with the highest version (the first of equals); "" when
    // no version is above "0".
    std::string getNewestReleaseId(const std::string& productId) const;
    std::vector<std::string> getSelectedReleases() const;
    bool isProductSelected(const std::string& productId) const;

    // Selects release `releaseId` of product `productId` (any product when empty) and unselects
    // the product's other releases. Raises the user error "err_no_product_id" when no release
    // belongs to the product, "err_no_release_id" when none has the id.
    void selectRelease(const std::string& productId, const std::string& releaseId);
    void unselectProductReleases(const std::string& productId);
    void clearSelection();
    // Removes the entry of the release; raises boost::bad_weak_ptr for a release that is gone.
    void removeRelease(const std::weak_ptr<Release>& release);

    // --- Filters and warnings (release_filters.cpp) ---

    // Replaces the warning list with the operating-system and upgrade-path warnings.
    void checkUpgradeRestrictions(const std::list<std::string>& requestedTags);
    // Drops releases that are not actual, then releases of products conflicting with an
    // installed product.
    void removeNotActualReleases();
    // Drops releases of hidden products that would be installed from scratch.
    void removeHiddenForCleanInstall();
    // Keeps per product the first release carrying each requested tag, installed releases and
    // releases of `keep`; nothing is removed without requested tags.
    void cropReleasesByTags(const std::list<std::string>& requestedTags, const std::list<std::string>& keep);

    const ReleaseList& getReleases() const { return releases_; }
    const AddonList& getAddons() const { return addons_; }
    const std::vector<std::string>& getWarnings() const { return warnings_; }
    // How the catalogue was read: the build descriptions are read the same way.
    const CatalogReading& reading() const { return reading_; }

private:
    void readCatalogue(FileFetcher& fetcher, const std::string& localPath, const std::string& name);
    void parseVendors(const tinybind::Element& root, std::vector<ProductRef>& products,
                      std::vector<ProductRef>& addons);
    void parseProduct(const ProductRef& entry, const std::string& localPath);
    void parseReleases(const tinybind::Element& root, const ProductPtr& product, const std::string& baseDir);
    void parseRelease(const tinybind::Element& element, const ProductPtr& product, const std::string& baseDir);
    std::uint32_t parseHideTagsPolicy(const std::string& text) const;
    BuildPtr parseBuild(const ReleasePtr& release, const tinybind::Element& element, const std::string& baseDir);
    // The system of a build whose os_name, os_vendor, os_version, os_arch and environment are
    // `texts` (null for absent, taken as ""): one Opsys for each set of texts.
    Opsys sharedSystem(const char* const* texts);
    void parseIncompatibleWith(const tinybind::Element& element, ProductRef& entry);
    void parseAddon(const ProductRef& entry, const std::string& localPath);
    void loadBuildFile(const std::string& localPath);

    CatalogReading reading_;
    ReleaseList releases_;
    // The releases that cropping by tags left out, which go with the catalogue: a listing crops
    // most releases of a large catalogue, and a run leaves its catalogue to the process's end.
    ReleaseList croppedReleases_;
    AddonList addons_;
    std::string currentFile_;
    std::vector<std::string> warnings_;
    // The systems the builds are made for, by their five texts: a catalogue names a handful of
    // systems for thousands of builds, which share their descriptions.
    std::map<std::string, Opsys, std::less<>> systems_;
    std::string systemKey_;
    // The systems last taken from that map: a release names its handful of systems in turn, and
    // these are compared text by text before a key is made for the map.
    std::vector<Opsys> recentSystems_;
    std::size_t nextRecentSystem_ = 0;
};
