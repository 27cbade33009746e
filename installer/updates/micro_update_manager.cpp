#include "installer/updates/micro_update_manager.h"

#include "installer/catalog/build.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/release.h"
#include "installer/home/installer_home.h"
#include "installer/updates/micro_update_host.h"
#include "installer/updates/mu_installed_db.h"
#include "system/error.h"
#include "system/log.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

// Patch contents and configurations are downloaded here, below the installer home directory
// whose access list lets only Administrators and LocalSystem in.
std::string stagingDirectory() { return getInstallerHomeDir() + "\\patch-downloads"; }

std::string productText(const ProductPatches& entry) { return entry.productId + "-" + entry.productVersion; }

// The release the base component was loaded for.
ReleasePtr releaseOf(const PatchComponent& base) {
    auto build = base.getBuild();
    ReleasePtr release = build ? build->getRelease() : nullptr;
    if (!release) throw ZO_INTERNAL_ERROR() << "the base component " << base.getId() << " has no release";
    return release;
}

class Mark : public MicroUpdateManager::Visitor {
public:
    void visit(const MUPatchPtr&, PatchComponent& base, int) override {
        LogLine(3) << "DEBUG: MicroUpdateManager::markComponentsWithMicroUpdates: mark " << base.getId() << " "
                   << base.getDescription();
        base.setMicroUpdateAvailable();
    }
};

class Prepare : public MicroUpdateManager::Visitor {
public:
    explicit Prepare(const MacroExpander& macros) : macros_(macros) {}
    void visit(const MUPatchPtr& patch, PatchComponent&, int) override { patch->prepare(macros_); }

private:
    const MacroExpander& macros_;
};

class Apply : public MicroUpdateManager::Visitor {
public:
    void visit(const MUPatchPtr& patch, PatchComponent& base, int) override {
        patch->apply(base);
        if (patch->failedItems() > 0) itemsFailed = true;
    }
    bool itemsFailed = false;
};

// The selected releases that are installed, for the database.
class InstalledReleases : public BuildManager::Visitor {
public:
    void visit(Build&) override {}
    void visit(Addon&) override {}
    void visit(const ReleasePtr& release) override {
        if (release->isSelected() && release->isInstalled())
            MUInstalledDB::instance().addProduct(release->getProduct()->getId(), release->getVersion().version());
    }
};

}  // namespace

void MicroUpdateManager::PatchesCheck::visit(const MUPatchPtr&, PatchComponent&, int decision) {
    switch (decision) {
        case kNewPatch: newPatch = true; break;
        case kSamePatchAgain: samePatch = true; break;
        case kOlderPatchAgain: olderPatch = true; break;
        default: break;
    }
}

MicroUpdateManager::MicroUpdateManager(const FileFetcher& fetcher, MicroUpdateHost& host, PatchChoices choices)
    : fetcher_(fetcher, stagingDirectory()), host_(host), skipPatches_(choices.skip) {
    if (choices.reinstall) setForceReinstall(true);
}

MicroUpdateManager::~MicroUpdateManager() {
    LogLine(3) << "MicroUpdateManager::~MicroUpdateManager entry";
    try {
        MUInstalledDB::instance().flush();
    } catch (const error& failure) {
        LogLine(1) << "Error: failed to read or save microupdates.xml: " << failure.text();
    } catch (const tinybind::err& failure) {
        LogLine(1) << "Error: failed to read or save microupdates.xml: " << failure.message;
    } catch (...) {
        LogLine(1) << "Error: failed to read or save microupdates.xml: unexpected error";
    }
}

void MicroUpdateManager::setForceReinstall(bool forceOld) {
    LogLine(3) << "DEBUG: set force reinstall patches flag" << (forceOld ? " (force_old)" : "");
    forceReinstall_ = true;
    if (forceOld) forceOld_ = true;
}

void MicroUpdateManager::accept(Visitor& visitor, const std::string& productFilter) {
    LogLine(3) << "DEBUG: MicroUpdateManager::accept entry: iterate patches";
    const MUInstalledDB& db = MUInstalledDB::instance();
    for (const ProductPatches& entry : products_) {
        if (!productFilter.empty() && productFilter != entry.productId) continue;
        PatchComponent& base = host_.getBaseComponent(entry.productId);
        ReleasePtr release = releaseOf(base);
        if (!(Version(entry.productVersion) == release->getVersion())) {
            LogLine(2) << "Skip patches for product " << productText(entry)
                       << " because loaded components for release version " << release->getVersion();
            continue;
        }
        LogLine(3) << "DEBUG: MicroUpdateManager::accept: iterate patches for " << productText(entry);
        for (const MUPatchPtr& patch : entry.patches) {
            int decision = kNewPatch;
            if (!db.isInstalled(patch->getProductId(), patch->getProductVersion(), patch->getVersion())) {
                LogLine(3) << "DEBUG: patch " << patch->name() << " not installed, accept.";
            } else if (!forceReinstall_) {
                LogLine(3) << "DEBUG: patch " << patch->name() << " is already installed, skip it.";
                continue;
            } else if (db.isInstalledExactly(patch->getProductId(), patch->getProductVersion(), patch->getVersion())) {
                LogLine(3) << "DEBUG: accept patch " << patch->name() << " because force_reinstall.";
                decision = kSamePatchAgain;
            } else if (forceOld_) {
                LogLine(3) << "DEBUG: accept patch " << patch->name()
                           << " because --reinstall-patch forces reinstallation of old patches";
                decision = kOlderPatchAgain;
            } else {
                LogLine(3) << "DEBUG: patch " << patch->name() << " is older than already installed, skip it";
                continue;
            }
            if (!patch->getItems().empty() && patch != *entry.patches.rbegin())
                LogLine(3) << "DEBUG: Warning: product " << productText(entry) << " contains non-empty patch "
                           << patch->getVersion().toString() << " that is not last (among " << entry.patches.size()
                           << " patches). Will process it anyway.";
            visitor.visit(patch, base, decision);
        }
    }
}

bool MicroUpdateManager::needsPatch(const std::string& productId) {
    LogLine(3) << "DEBUG: MicroUpdateManager::needsPatch entry";
    PatchesCheck check;
    accept(check, productId);
    bool needed = check.newPatch || check.samePatch || check.olderPatch;
    LogLine(3) << "DEBUG: MicroUpdateManager::needsPatch(" << productId << "): exited with " << needed;
    return needed;
}

bool MicroUpdateManager::isPatchUnsafe() {
    const bool forceOld = forceOld_;
    forceOld_ = true;
    PatchesCheck check;
    try {
        accept(check, "");
    } catch (...) {
        forceOld_ = forceOld;
        throw;
    }
    forceOld_ = forceOld;
    LogLine(3) << "DEBUG: MicroUpdateManager::isPatchUnsafe: exited with " << check.olderPatch;
    return check.olderPatch;
}

void MicroUpdateManager::markComponentsWithMicroUpdates() {
    LogLine(3) << "DEBUG: MicroUpdateManager::markComponentsWithMicroUpdates entry";
    if (products_.empty()) LogLine(3) << "No any patches";
    Mark mark;
    accept(mark, "");
    LogLine(3) << "DEBUG: MicroUpdateManager::markComponentsWithMicroUpdates exit";
}

bool MicroUpdateManager::installPatches() {
    if (skipPatches_) {
        LogLine(1) << "Patches will not be installed since --skip-patch option was specified.";
        return false;
    }
    bool any = false;
    itemsFailed_ = false;
    for (const ProductPatches& entry : products_) {
        PatchComponent& base = host_.getBaseComponent(entry.productId);
        ReleasePtr release = releaseOf(base);
        if (!(Version(entry.productVersion) == release->getVersion())) {
            LogLine(2) << "Skip patches for product " << productText(entry)
                       << " because components were loaded for other product version or not loaded at all.";
            continue;
        }
        const std::string local = base.getLocalVersion();
        const std::string server = base.getServerVersion();
        const bool upgrading = base.isMarkedForInstall();
        LogLine(3) << "DEBUG: " << base.getId() << " v." << local << " was installed, and we "
                   << (upgrading ? "did" : "did not") << " upgrade to v." << server;
        const bool installed = release->isInstalled();
        const bool current = upgrading || local == server;
        if (installed && current && needsPatch(entry.productId)) {
            LogLine(1) << "Patch for " << entry.productId << " " << entry.productVersion << " will be installed.";
            if (!any) LogLine(0) << translate("process_install_patches");
            apply(entry.productId);
            any = true;
            applyPostPatchActions(entry, base.getBuild());
            continue;
        }
        LogLine(1) << "Patch for " << entry.productId << " " << entry.productVersion << " will not be installed since "
                   << (!installed              ? "the product is not installed."
                       : !current              ? "the product is not up-to-date."
                       : entry.patches.empty() ? "there are no patches available."
                                               : "it is already applied.");
    }
    if (!any) return false;
    MUInstalledDB::instance().flush();
    if (itemsFailed_)
        LogLine(0) << "Patches were installed, but some of their items failed: see the log for which.";
    else
        LogLine(0) << translate("process_patches_installed");
    return true;
}

void MicroUpdateManager::apply(const std::string& productId) {
    for (const ProductPatches& entry : products_) {
        for (const MUPatchPtr& patch : entry.patches) {
            if (!patch->getItems().empty() && patch != *entry.patches.rbegin()) {
                LogLine(2) << "Warning: patch for product " << productText(entry) << " is not cumulative";
                break;
            }
        }
    }
    Prepare prepare(host_.macros());
    accept(prepare, productId);
    Apply applying;
    accept(applying, productId);
    if (applying.itemsFailed) itemsFailed_ = true;
}

void MicroUpdateManager::applyPostPatchActions(const ProductPatches& entry, const std::shared_ptr<Build>& build) {
    ReleasePtr release = build->getRelease();
    if (!release) throw ZO_INTERNAL_ERROR() << "a build without its release";
    const auto* last =
        MUInstalledDB::instance().getLastInstalledPatch(entry.productId, release->getVersion().version());
    MicroUpdateHost::Substitutions substitutions;
    if (last)
        substitutions.emplace_back("$MICROUPDATE_VERSION", last->version.toString());
    else
        LogLine(2) << "Warning: apply post-mu actions for product " << entry.productId << " but patch was not found";
    host_.runPostPatchActions(*build, substitutions);
}

void MicroUpdateManager::cleanInstalledMUDB(BuildManager& buildManager) {
    InstalledReleases visitor;
    buildManager.accept(visitor);
    MUInstalledDB::instance().flush();
}

MUPatchPtr MicroUpdateManager::getLastPatch(const std::string& productId, const std::string& productVersion) const {
    for (const ProductPatches& entry : products_)
        if (entry.productId == productId && entry.productVersion == productVersion && !entry.patches.empty())
            return *entry.patches.rbegin();
    return nullptr;
}

PatchSet MicroUpdateManager::getPatches(const std::string& productId, const std::string& productVersion) const {
    PatchSet patches;
    for (const ProductPatches& entry : products_)
        if (entry.productId == productId && entry.productVersion == productVersion)
            patches.insert(entry.patches.begin(), entry.patches.end());
    return patches;
}

ProductPatches& MicroUpdateManager::getProductEntry(const std::string& productId, const std::string& productVersion) {
    for (ProductPatches& entry : products_)
        if (entry.productId == productId && entry.productVersion == productVersion) return entry;
    products_.push_back(ProductPatches{productId, productVersion, {}});
    return products_.back();
}
