// The filters of the catalogue's release list and the warnings for the user.
#include <boost/format.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "installer/catalog/build_manager.h"
#include "installer/catalog/catalog_error_places.h"
#include "system/error.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/translate.h"

namespace {

// The installed version of each product, as BuildManager::getInstalledVersion answers it: that of
// its first actual release that knows one. One pass, where asking per product walks every release.
std::map<std::string, std::string> installedVersions(const BuildManager::ReleaseList& releases) {
    // try_emplace leaves an existing entry alone, so the order of the release list decides which
    // version is kept.
    std::map<std::string, std::string> installed;
    for (const ReleasePtr& release : releases)
        if (release->isActual() && !release->getInstalledVersion().empty())
            installed.try_emplace(release->getProduct()->getId(), release->getInstalledVersion());
    return installed;
}

// Marks the releases that conflict with an installed product: the first remaining release of
// each installed product marks every release of a product either side declares incompatible.
class to_remove {
public:
    // Works in two phases: visit is called for every release and fills marked_, then the object
    // serves as the predicate that tells which releases to drop. The catalogue is held by
    // reference and its list must not change during the visits.
    explicit to_remove(const BuildManager& catalogue)
        : catalogue_(catalogue), installed_(installedVersions(catalogue.getReleases())) {}

    void visit(const ReleasePtr& release) {
        const std::string& productId = release->getProduct()->getId();
        // Only installed products mark others: the releases of the rest are passed over at once.
        const auto installed = installed_.find(productId);
        if (installed == installed_.end()) return;
        // One release per product is enough, because the incompatibility test compares products
        // and not versions.
        if (!productsSeen_.insert(productId).second) return;
        for (const ReleasePtr& other : catalogue_.getReleases()) {
            if (other->getProduct()->getId() == productId) continue;
            // Each side is asked because isIncompatibleWith reads only the list of its own
            // product.
            if (!release->isIncompatibleWith(*other) && !other->isIncompatibleWith(*release)) continue;
            // A release marked by several products is logged once, under the first that marked it.
            if (!marked_.insert(other).second) continue;
            LogLine(3) << "DEBUG: drop " << other->getId() << " because version " << installed->second
                       << " of conflicting product '" << productId << "' is already installed.";
        }
    }

    bool operator()(const ReleasePtr& release) const { return marked_.count(release) != 0; }

private:
    const BuildManager& catalogue_;
    const std::map<std::string, std::string> installed_;
    // Filled by visit and read by operator(); releases are matched by pointer, not by id.
    std::set<ReleasePtr> marked_;
    std::set<std::string> productsSeen_;
};

}  // namespace

// Keeps, for each product, the first release that shows each requested tag, plus installed
// releases and those named in `keep`. With "beta" and "stable" requested and releases tagged beta,
// then beta and stable, then stable, the first takes "beta", the second "stable", and the third
// finds no open tag and is cropped.
void BuildManager::cropReleasesByTags(const std::list<std::string>& requestedTags, const std::list<std::string>& keep) {
    {
        LogLine line(3);
        line << "DEBUG: Cropping releases by tags (";
        for (const std::string& tag : requestedTags) line << " '" << tag << "'";
        line << ")";
    }
    if (!keep.empty()) {
        LogLine line(3);
        line << "DEBUG: Keep releases (";
        for (const std::string& id : keep) line << " '" << id << "'";
        line << ")";
    }
    // Without requested tags nothing is cropped and no display tag changes.
    if (requestedTags.empty()) return;
    // The requested tags each product has yet to show, looked up once per release.
    std::unordered_map<std::string, std::list<std::string>> openTags;
    ReleaseList kept;
    for (const ReleasePtr& release : releases_) {
        const std::string& productId = release->getProduct()->getId();
        // The product's first release gets a full copy of the requested tags; later ones see what
        // is left of it.
        auto open = openTags.try_emplace(productId, requestedTags).first;
        bool counted = false;
        for (auto tag = open->second.begin(); tag != open->second.end();) {
            if (!release->getTags().contains(*tag)) {
                ++tag;
                continue;
            }
            // Only the first match, in the order of the request, becomes the display tag; further
            // matches are just ticked off.
            if (!counted) release->setDisplayTag(*tag);
            counted = true;
            // erase returns the next position, so the iterator is advanced by hand only when the
            // tag did not match.
            tag = open->second.erase(tag);
        }
        // isInstalled raises before the state check, so the releases must have been checked by
        // now. Cropped releases are added to croppedReleases_, not discarded.
        if (counted || release->isInstalled() || std::find(keep.begin(), keep.end(), release->getId()) != keep.end())
            kept.push_back(release);
        else
            croppedReleases_.push_back(release);
    }
    releases_.swap(kept);
}

// Drops releases that are not actual, then those that conflict with an installed product. Unlike
// cropping by tags, it does not record the dropped ones.
void BuildManager::removeNotActualReleases() {
    LogLine(3) << "DEBUG: Removing not actual releases...";
    ReleaseList actual;
    for (const ReleasePtr& release : releases_)
        if (release->isActual()) actual.push_back(release);
    // Has to come before to_remove is built, which takes the installed versions from the
    // catalogue's list and later walks it.
    releases_.swap(actual);
    to_remove conflicting(*this);
    for (const ReleasePtr& release : releases_) conflicting.visit(release);
    // Runs after all visits, since each visit walks the list. std::cref keeps remove_if from
    // copying the predicate with its map and sets.
    releases_.erase(std::remove_if(releases_.begin(), releases_.end(), std::cref(conflicting)), releases_.end());
    LogLine(3) << "DEBUG: Removing not actual releases: done";
}

// Has to run after removeNotActualReleases, because getUpdateMode raises for a release that is not
// actual. The list is swapped in last, so an error leaves it unchanged.
void BuildManager::removeHiddenForCleanInstall() {
    LogLine(3) << "DEBUG: Removing releases of products that are hidden for clean installation...";
    ReleaseList kept;
    for (const ReleasePtr& release : releases_) {
        int mode = release->getUpdateMode();
        if (mode == Release::kModeNotCalculated) throw internalError(internal_errors::kActualReleaseWithoutMode) << ".";
        // Only a first installation is hidden: with an older version installed the mode is update,
        // and the release stays.
        if (mode == Release::kModeInstall && release->getProduct()->isHiddenForInstallation()) continue;
        kept.push_back(release);
    }
    releases_.swap(kept);
    LogLine(3) << "DEBUG: Removing releases of products that are hidden for clean installation: done";
}

void BuildManager::checkUpgradeRestrictions(const std::list<std::string>& requestedTags) {
    warnings_.clear();
    // The flag set lets the empty architecture of this description match any.
    if (Opsys("Windows-server", "Microsoft", "5.2", "", "").matches(Opsys(), true))
        warnings_.push_back(translate("os_win2003_not_supported"));
    std::set<std::string> handled;
    for (const ReleasePtr& installedRelease : releases_) {
        const std::string& installedText = installedRelease->getInstalledVersion();
        const ProductPtr& product = installedRelease->getProduct();
        // Each product is handled once, through its first release with an installed version; the
        // empty test comes first so that a release without one does not use up the product.
        if (installedText.empty() || !handled.insert(product->getId()).second) continue;
        const Version installed(installedText);
        bool allReachable = true;
        // Stands for "no reachable release found"; if it is still "0" after the loop, there is
        // nothing to recommend and no warning is given.
        Version best("0");
        for (const ReleasePtr& candidate : releases_) {
            if (candidate->getProduct()->getId() != product->getId() || !(candidate->getVersion() > installed))
                continue;
            bool tagged = std::any_of(requestedTags.begin(), requestedTags.end(),
                                      [&](const std::string& tag) { return candidate->getTags().contains(tag); });
            if (!tagged) continue;
            if (installed < candidate->getUpgradeAllowedFrom()) allReachable = false;
            if (candidate->isActual() && candidate->getVersion() > best) best = candidate->getVersion();
        }
        if (allReachable || !(best > Version("0"))) continue;
        warnings_.push_back((boost::format(translate("upgrade_from_not_supported_versions")) %
                             (product->getName() + " " + installedText) % (product->getName() + " " + best.version()) %
                             product->upgradeFromUnsupportedArticle)
                                .str());
    }
}
