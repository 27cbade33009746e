/*
 * Keeps what is known of one build and picks the build that suits a system. The rarely needed
 * parts sit in a separate block that the setters create on demand, while the getters fall back to
 * a shared empty one. A build that is loaded again must have its bootstrapper lists cleared first,
 * because both are filled by appending.
 */
#include "installer/catalog/build.h"

#include "system/error.h"
#include "system/log.h"
#include "system/opsys.h"

Build::Build(std::shared_ptr<Release> release, std::string osName, std::string osVendor, std::string osVersion,
             std::string osArch, std::string osReleaseName, std::string environment, std::string config,
             const std::string& deprecated)
    : Build(std::move(release), Opsys(osName, osVendor, osVersion, osArch, environment), std::move(osReleaseName),
            std::move(config), deprecated) {}

Build::Build(std::shared_ptr<Release> release, Opsys system, std::string osReleaseName, std::string config,
             const std::string& deprecated)
    : system_(std::move(system)),
      osReleaseName_(std::move(osReleaseName)),
      config_(std::move(config)),
      deprecated_(deprecated == "true"),
      release_(std::move(release)) {}

Build::Loaded& Build::loaded() {
    if (!loaded_) loaded_ = std::make_unique<Loaded>();
    return *loaded_;
}

// Reading never allocates. A reference obtained before the first setter call points into the
// shared empty set, so it does not show values stored later; fetch it again after loading.
const Build::Loaded& Build::loadedOrNone() const {
    static const Loaded kNone;
    return loaded_ ? *loaded_ : kNone;
}

void Build::setBootstrapper(const std::vector<Package*>& packages) {
    std::vector<Package*>& known = loaded().bootstrapperPackages;
    known.insert(known.end(), packages.begin(), packages.end());
}

void Build::readBootstrapperActions(const tinybind::Element& bootstrapper, const std::string& parentName) {
    Bootstrapper::readActions(loaded().bootstrapperActions, bootstrapper, parentName);
}

void Build::clearBootstrapper() {
    // With nothing loaded there is nothing to drop, and returning here avoids creating the block.
    // The other loaded parts, such as patch files and examinations, are kept.
    if (!loaded_) return;
    loaded_->bootstrapperPackages.clear();
    loaded_->bootstrapperActions.clear();
}

const BuildInfFile& Build::getBuildInfFile() const {
    // Reaching this means the caller asked before `setDescription` attached a description;
    // `getDescription` is the way to test for one.
    if (!description_) throw ZO_INTERNAL_ERROR();
    return *description_;
}

bool Build::isCompatible(const Opsys& system) const { return system_.matches(system, false); }

void Build::print(std::ostream& out) const {
    out << "build for " << getOsName() << " " << getOsVendor() << " " << getOsVersion() << " " << getOsArch();
    if (!getEnvironment().empty()) out << " under " << getEnvironment();
    if (!config_.empty()) out << " (" << config_ << ")";
}

std::ostream& operator<<(std::ostream& out, const Build& build) {
    build.print(out);
    return out;
}

BuildPtr BuildList::getBestBuild(const Opsys& system) const {
    LogLine(3) << "DEBUG: BuildList::getBestBuild for " << system;
    BuildPtr best;
    for (const BuildPtr& build : builds_) {
        if (!build->isCompatible(system)) {
            LogLine(3) << "DEBUG: " << *build << " is not compatible";
            continue;
        }
        if (!best)
            best = build;
        else if (build->getOsVersion() == system.version() && build->getEnvironment() == system.environment())
            best = build;
    }
    return best;
}
