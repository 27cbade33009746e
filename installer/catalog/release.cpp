/*
 * Decides from a product's installed version and the release's own versions and builds whether the
 * release can be installed here, and how. The check runs in two steps: the installed version text
 * is stored, then settleState compares it and sets state and update mode. Caution, display tag and
 * update mode are answered from that result, so the check has to run first; until then isInstalled
 * and isActual raise the internal error. Components or a patch found later only turn an up-to-date
 * release into one with a pending update.
 */
#include "installer/catalog/release.h"

#include <algorithm>

#include "packages/macro_expansion.h"
#include "packages/repository.h"
#include "installer/catalog/catalog_error_places.h"
#include "system/error.h"
#include "system/log.h"
#include "system/opsys.h"

namespace {

const char* const kCurrentlyInstalled = "currently installed";

// Callers append the rest of the message with << before they throw.
error releaseInternalError(const std::string& name) {
    return error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << "release " << name;
}

}  // namespace

Release::Release(ProductPtr product, std::string id, std::string name, const std::string& version,
                 const std::string& upgradeAllowedFrom)
    : product_(std::move(product)),
      id_(std::move(id)),
      name_(std::move(name)),
      version_(version),
      upgradeAllowedFrom_(upgradeAllowedFrom) {}

std::string Release::getDetailsUrl(const MacroExpander& macros) const { return macros.expand(detailsUrl_); }

std::string Release::getCaution() const { return isInstalled() ? std::string() : caution_; }

std::string Release::getDisplayTag() const {
    // Tested before displayTag_, because cropReleasesByTags sets a display tag on installed
    // releases too.
    if (isInstalled()) return kCurrentlyInstalled;
    if (!displayTag_.empty()) return displayTag_;
    return tags_.toString();
}

// A policy needs both an interface bit and a "when" bit to hide anything. With 0x102 and interface
// 2, the first test gives 2 and the release is hidden only under tier filtering; for interface 1
// the test gives 0 and it is shown. Policy 2 alone hides nothing.
bool Release::isShownFor(std::uint32_t interfaceBits, bool tierFiltering) const {
    if (isInstalled()) return true;
    if ((hidePolicy_ & interfaceBits & kHideInterfaces) == 0) return true;
    if (tags_.empty() && (hidePolicy_ & kHideAutoAssigned)) return false;
    if (!tierFiltering && (hidePolicy_ & kHideNonFiltered)) return false;
    if (tierFiltering && (hidePolicy_ & kHideFiltered)) return false;
    return true;
}

// Reads one direction only: what the other product declares about this one is not seen, so a
// caller that needs both sides asks twice.
bool Release::isIncompatibleWith(const Release& other) const {
    for (const std::string& id : product_->incompatibleProductIds)
        if (id == other.getProduct()->getId()) return true;
    return false;
}

// --- Installation state ---

std::string Release::findInstalledVersion(const Repository& repository) const {
    // The first code with a non-empty answer wins, so the order of the codes matters; upgrade
    // codes are tried only when no product code answered.
    for (const std::string& code : product_->productCodes) {
        LogLine(3) << "Check in system product code " << code;
        std::string version = repository.getMsiProductVersion(code);
        if (!version.empty()) return version;
    }
    for (const std::string& code : product_->upgradeCodes) {
        LogLine(3) << "Check in system upgrade code " << code;
        std::string version = repository.getMsiUpgradeVersion(code);
        if (!version.empty()) return version;
    }
    return "";
}

void Release::checkInstallationState(const Repository& repository) {
    readInstalledVersion(repository);
    settleState(Opsys());
}

// Leaves state_ and updateMode_ as they were, so settleState has to follow before either is relied
// on.
void Release::readInstalledVersion(const Repository& repository) {
    installedVersion_ = findInstalledVersion(repository);
}

void Release::settleState(const Opsys& system) {
    if (!installedVersion_.empty()) {
        Version installed(installedVersion_);
        if (version_ < installed) {
            LogLine(3) << "Release " << id_ << " too old: " << installedVersion_ << " is installed.";
            state_ = kNotActual;
            return;
        }
        if (installed < upgradeAllowedFrom_) {
            LogLine(2) << "Release " << id_ << " not fit because too new: "
                       << "upgrade are allowed only begins from " << upgradeAllowedFrom_ << " version";
            state_ = kNotActual;
            return;
        }
    }
    // A release without builds ends here too, since none_of is true for an empty list.
    if (std::none_of(builds_.begin(), builds_.end(),
                     [&](const BuildPtr& build) { return build->isCompatible(system); })) {
        LogLine(2) << "Release " << id_ << " contains no any build for this OS";
        state_ = kNotActual;
        return;
    }
    LogLine(2) << "Release " << id_ << " is actual";
    // Has to be set before the isInstalled call below, which raises while the state is still
    // kNotChecked.
    state_ = kActual;
    if (installedVersion_.empty()) {
        updateMode_ = kModeInstall;
        LogLine(2) << "Release " << id_ << " no previously installed";
    } else if (isInstalled()) {
        updateMode_ = kModeUp2date;
        LogLine(2) << "Release " << id_ << " is currently installed";
    } else {
        updateMode_ = kModeUpdate;
    }
}

void Release::requireChecked() const {
    if (state_ == kNotChecked) throw releaseInternalError(name_) << " installation state not checked yet";
}

bool Release::isInstalled() const {
    requireChecked();
    // The empty test comes first because Version raises an error for an empty text.
    return !installedVersion_.empty() && Version(installedVersion_) == version_;
}

bool Release::isActual() const {
    requireChecked();
    return state_ == kActual;
}

int Release::getUpdateMode() const {
    if (!isActual()) throw internalError(internal_errors::kUpdateModeOfNotActualRelease) << ".";
    return updateMode_;
}

// updateIsUpgrade changes only the name of kModeUpdate; an up-to-date release with a pending
// change is called "update" either way.
std::string Release::modeText(bool updateIsUpgrade) const {
    switch (updateMode_) {
        case kModeNotCalculated: throw releaseInternalError(name_) << ": update mode is not calculated.";
        case kModeInstall: return "install";
        case kModeUpdate: return updateIsUpgrade ? "upgrade" : "update";
        case kModeUpgrade: return "upgrade";
        case kModeUp2date: return componentsNeedUpdate_ || patchAvailable_ ? "update" : "up2date";
        default: throw releaseInternalError(name_) << ": update mode have invalid value: " << updateMode_;
    }
}

std::string Release::getUpdateModeText() const { return modeText(false); }

std::string Release::getUpdateModeName() const { return modeText(true); }

int Release::getUpdateFlags() const {
    if (componentsNeedUpdate_) return 2;
    return patchAvailable_ ? 1 : 0;
}

// The answer can be true without the flag being set: an installed release for which no build fits
// is not actual, so its mode is not up to date.
bool Release::markComponentsUpdate() {
    bool installed = isInstalled();
    if (installed && updateMode_ == kModeUp2date) componentsNeedUpdate_ = true;
    return installed;
}

bool Release::markPatchAvailable() {
    bool installed = isInstalled();
    if (installed && updateMode_ == kModeUp2date) patchAvailable_ = true;
    return installed;
}

void Release::addNotInstalledComponent(const std::string& name) {
    if (isInstalled()) notInstalledComponents_.push_back(name);
}

// --- Builds for this system ---

BuildPtr Release::SelectBestBuild(const Opsys& system) const {
    LogLine(3) << "Select best build of " << id_ << " for current OS";
    BuildPtr best = builds_.getBestBuild(system);
    if (best)
        LogLine(2) << "The SelectBestBuild function has selected the build " << best->getConfig()
                   << " for installation.";
    return best;
}

// Looks at the best build alone: if that one is deprecated the answer is false, even when a
// lower-ranked build is not.
bool Release::hasSuitableBuild(const Opsys& system) const {
    BuildPtr best = SelectBestBuild(system);
    return best && !best->isDeprecated();
}

// Here rather than with the build: logging the releases needs the release's printed form.
void Build::changeParent(const std::shared_ptr<Release>& release) {
    // The build holds its release weakly, so the old one may be gone; the log line needs both
    // because it prints both.
    std::shared_ptr<Release> old = release_.lock();
    if (old && release)
        LogLine(3) << "DEBUG: Build (addon?) " << *this << " change parent from " << *old << " to " << *release;
    release_ = release;
}

std::ostream& operator<<(std::ostream& out, const Release& release) {
    return out << (release.getName().empty() ? release.getId() : release.getName());
}
