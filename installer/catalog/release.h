// `Release`: one release of a product offered by the update source, with its builds, its tags
// and the facts the installation-state check writes into it: whether it is installed, actual
// for this server, and how it would be installed (install, update, upgrade or up to date).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installer/catalog/build.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release_tag_set.h"
#include "system/version.h"

class MacroExpander;
class Opsys;
class Repository;

class Release {
public:
    enum State { kNotChecked = 0, kNotActual = 1, kActual = 2 };
    enum UpdateMode { kModeNotCalculated = 0, kModeInstall = 1, kModeUpdate = 2, kModeUpgrade = 3, kModeUp2date = 4 };

    // Bits of the display-tag hide policy: the interfaces it concerns and when it hides.
    enum HidePolicy : std::uint32_t {
        kHideCli = 1,
        kHideWeb = 2,
        kHideQuery = 4,
        kHideOther = 8,
        kHideInterfaces = 0xF,
        kHideFiltered = 0x100,
        kHideNonFiltered = 0x200,
        kHideAutoAssigned = 0x400
    };

    // Parses both version texts; raises the `Version` error for an empty or unreadable one.
    Release(ProductPtr product, std::string id, std::string name, const std::string& version,
            const std::string& upgradeAllowedFrom);

    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

    const ProductPtr& getProduct() const { return product_; }
    const std::string& getId() const { return id_; }
    const std::string& getName() const { return name_; }
    const Version& getVersion() const { return version_; }
    const Version& getUpgradeAllowedFrom() const { return upgradeAllowedFrom_; }
    // The details URL with the run's macros `macros` expanded.
    std::string getDetailsUrl(const MacroExpander& macros) const;
    void setDetailsUrl(const std::string& url) { detailsUrl_ = url; }
    const std::string& getWhpApiVersion() const { return whpApiVersion_; }
    void setWhpApiVersion(const std::string& version) { whpApiVersion_ = version; }
    const std::string& getDispatcherApiVersion() const { return dispatcherApiVersion_; }
    void setDispatcherApiVersion(const std::string& version) { dispatcherApiVersion_ = version; }
    // Empty when this release is installed, else the caution text. Raises as isInstalled.
    std::string getCaution() const;
    void setCaution(const std::string& caution) { caution_ = caution; }
    const std::string& getInstalledVersion() const { return installedVersion_; }

    const BuildList& getBuilds() const { return builds_; }
    void addBuild(BuildPtr build) { builds_.add(std::move(build)); }

    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    const ReleaseTagSet& getTags() const { return tags_; }
    ReleaseTagSet& tags() { return tags_; }
    // "currently installed" for the installed release, else the display tag, else the tags.
    std::string getDisplayTag() const;
    void setDisplayTag(const std::string& tag) { displayTag_ = tag; }
    std::uint32_t getHidePolicy() const { return hidePolicy_; }
    void setHidePolicy(std::uint32_t policy) { hidePolicy_ = policy; }
    // Whether the display tag is shown in the interface of `interfaceBits` (cli 1, web 2, query 4),
    // `tierFiltering` telling whether the run filters releases by tier (Options::filtersByTier).
    bool isShownFor(std::uint32_t interfaceBits, bool tierFiltering) const;

    // Product id to version texts of the products this release works best with.
    std::multimap<std::string, std::string> bestWith;

    // True when `other`'s product is one this release's product is incompatible with.
    bool isIncompatibleWith(const Release& other) const;

    // --- Installation state ---

    // readInstalledVersion, then settleState.
    void checkInstallationState(const Repository& repository);
    // Stores the installed version, as findInstalledVersion finds it.
    void readInstalledVersion(const Repository& repository);
    // From the installed version read and the running `system`: the state and, for an actual
    // release, the update mode. It waits for nothing and takes no lock but the log's, so a
    // catalogue can settle all its releases while their lines are held.
    void settleState(const Opsys& system);
    // The installed version of the product: by its product codes, else by its upgrade codes.
    std::string findInstalledVersion(const Repository& repository) const;
    // This exact version is installed. Raises the internal error before the state check.
    bool isInstalled() const;
    // Raises the internal error before the state check.
    bool isActual() const;
    // 1 to 4. Raises the internal error before the check and for a release that is not actual.
    int getUpdateMode() const;
    // "install", "update", "upgrade" or "up2date" (or "update" with a pending change).
    std::string getUpdateModeText() const;
    // As getUpdateModeText, but an update is called "upgrade".
    std::string getUpdateModeName() const;
    // 2 with components to update, else 1 with a patch available, else 0.
    int getUpdateFlags() const;
    // Set the flag on an installed up-to-date release; each answers isInstalled.
    bool markComponentsUpdate();
    bool markPatchAvailable();
    // Records a component of the installed release that is not installed.
    void addNotInstalledComponent(const std::string& name);
    const std::vector<std::string>& getNotInstalledComponents() const { return notInstalledComponents_; }
    int getState() const { return state_; }

    // --- Builds for this system ---

    // The best build for `system`, null when none fits.
    BuildPtr SelectBestBuild(const Opsys& system) const;
    // A best build exists and is not deprecated.
    bool hasSuitableBuild(const Opsys& system) const;

private:
    void requireChecked() const;
    std::string modeText(bool updateIsUpgrade) const;

    ProductPtr product_;
    std::string id_;
    std::string name_;
    Version version_;
    Version upgradeAllowedFrom_;
    std::string detailsUrl_;
    std::string whpApiVersion_;
    std::string dispatcherApiVersion_;
    int state_ = kNotChecked;
    int updateMode_ = kModeNotCalculated;
    std::string installedVersion_;
    std::string caution_;
    BuildList builds_;
    bool selected_ = false;
    ReleaseTagSet tags_;
    std::string displayTag_;
    std::uint32_t hidePolicy_ = 0;
    std::vector<std::string> notInstalledComponents_;
    bool componentsNeedUpdate_ = false;
    bool patchAvailable_ = false;
};

using ReleasePtr = std::shared_ptr<Release>;

// The release's name, or its id when the name is empty.
std::ostream& operator<<(std::ostream& out, const Release& release);
