// `MicroUpdateManager`: the patches (micro-updates) of a run. The build loader hands it the build
// of every release it loads; the manager reads the build's patch configuration files into
// per-product patch sets, answers the interfaces' questions (does a product need a patch, would a
// forced reinstallation bring back older ones), marks the components with pending patches,
// installs the patches of every installed, up-to-date product followed by the build's post-patch
// actions, and keeps the installed-patches database up to date.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "installer/catalog/release_patch_loader.h"
#include "installer/net/file_fetcher.h"
#include "installer/updates/mu_patch.h"

class Build;
class BuildManager;
class MicroUpdateHost;
class PatchComponent;

namespace tinybind {
class Element;
}

// Patches ordered by version, ascending; two versions that compare equal are one patch.
struct PatchVersionLess {
    bool operator()(const MUPatchPtr& first, const MUPatchPtr& second) const {
        return first->getVersion() < second->getVersion();
    }
};
using PatchSet = std::set<MUPatchPtr, PatchVersionLess>;

// The patches of one product version, keyed by the exact texts of the configuration. Every patch
// of the set carries exactly these two texts.
struct ProductPatches {
    std::string productId;
    std::string productVersion;
    PatchSet patches;
};

// What the run's options decide about patches.
struct PatchChoices {
    // "--reinstall-patch": older patches are reinstalled from the start (setForceReinstall).
    bool reinstall = false;
    // "--skip-patch": installPatches installs nothing.
    bool skip = false;
};

class MicroUpdateManager : public ReleasePatchLoader {
public:
    // Decisions handed to the visitors.
    enum Decision { kNewPatch = 0, kSamePatchAgain = 1, kOlderPatchAgain = 2 };

    class Visitor {
    public:
        virtual ~Visitor() = default;
        virtual void visit(const MUPatchPtr& patch, PatchComponent& base, int decision) = 0;
    };

    // Remembers which decisions were met.
    class PatchesCheck : public Visitor {
    public:
        void visit(const MUPatchPtr& patch, PatchComponent& base, int decision) override;
        bool newPatch = false;
        bool samePatch = false;
        bool olderPatch = false;
    };

    // `fetcher` (the run's) gives the update source; the manager downloads through a copy of it
    // into a directory of the installer home. `host` (not owned) gives the component tree and the
    // build's actions.
    MicroUpdateManager(const FileFetcher& fetcher, MicroUpdateHost& host, PatchChoices choices = {});
    // Writes the installed-patches database; failures are logged, nothing leaves.
    ~MicroUpdateManager() override;

    MicroUpdateManager(const MicroUpdateManager&) = delete;
    MicroUpdateManager& operator=(const MicroUpdateManager&) = delete;

    // Installed patches are applied again; with `forceOld` also those older than an installed one.
    // Neither flag is ever cleared.
    void setForceReinstall(bool forceOld);

    // --- Reading the patch configurations (patch_configuration.cpp) ---

    // Reads every patch configuration the build lists, in order (parseUrl).
    void loadReleasePatches(const std::shared_ptr<Build>& build) override;
    // Reads one configuration (relative to the update source) and files the patches of its
    // product sections for the build's release. A failure to fetch it or an `error` inside is
    // logged at level 0 and ends the reading of this file (what was filed stays); the XML
    // binding's errors (syntax, a root not named "patches") pass out.
    void parseUrl(const std::shared_ptr<Build>& build, const std::string& path);
    // Whether the `product` element is for the build's release; `id` and `version` receive its
    // attributes. An empty version of the release's product raises the `Version` error.
    bool isCompatibleProduct(const tinybind::Element& product, const Build& build, std::string& id,
                             std::string& version) const;
    // Creates the items of the `patch` element; `base` is the configuration's directory with "/".
    // Raises `error` (kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded) naming the
    // item's position; the internal error for child nodes without a `package`.
    void parseItems(MUPatch& patch, const tinybind::Element& element, const std::string& base);
    // The entry with exactly these texts, appended empty when there is none.
    ProductPatches& getProductEntry(const std::string& productId, const std::string& productVersion);

    // --- Deciding and installing ---

    // Hands every patch the run would apply to `visitor`, product by product (only
    // `productFilter`'s unless it is empty), in ascending version order. Raises what
    // MicroUpdateHost::getBaseComponent raises.
    void accept(Visitor& visitor, const std::string& productFilter);
    // Some patch of the product ("" for all) would be applied.
    bool needsPatch(const std::string& productId);
    // Some patch older than an installed one would be applied if older ones were forced.
    bool isPatchUnsafe();
    // Flags the base component of every product that has a patch to apply.
    void markComponentsWithMicroUpdates();
    // Unless "--skip-patch" is given: for every product that is installed and up to date and
    // needs a patch, prepares then applies its patches and runs the build's post-patch actions;
    // then writes the database. True when some product's patches were applied. Errors of the
    // patches, the actions and the database pass out at once.
    bool installPatches();
    // Records every selected, installed release of the catalogue in the database and writes it.
    void cleanInstalledMUDB(BuildManager& buildManager);

    // The last patch of the first entry with exactly these texts and some patch; null otherwise.
    MUPatchPtr getLastPatch(const std::string& productId, const std::string& productVersion) const;
    // The patches of every entry with exactly these texts.
    PatchSet getPatches(const std::string& productId, const std::string& productVersion) const;

    const std::vector<ProductPatches>& getProducts() const { return products_; }
    bool isForceReinstall() const { return forceReinstall_; }
    bool isForceOld() const { return forceOld_; }

private:
    void parse_file_entity(MUPatch& patch, const tinybind::Element& element, const std::string& base);
    void apply(const std::string& productId);
    void applyPostPatchActions(const ProductPatches& entry, const std::shared_ptr<Build>& build);

    FileFetcher fetcher_;
    MicroUpdateHost& host_;
    bool skipPatches_;
    std::vector<ProductPatches> products_;
    bool forceReinstall_ = false;
    bool forceOld_ = false;
    bool itemsFailed_ = false;
};
