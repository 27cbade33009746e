// `Build`: one build of a release or addon, made for one operating system, with the path of its
// build description; and `BuildList`, the builds of a release or addon in description order.
// The build loader attaches the parsed description (`BuildInfFile`) and copies a few of its
// values into the build.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installer/catalog/bootstrapper_action.h"
#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/examine_entry.h"
#include "system/opsys.h"

class Package;
class Release;

class Build {
public:
    Build(std::shared_ptr<Release> release, std::string osName, std::string osVendor, std::string osVersion,
          std::string osArch, std::string osReleaseName, std::string environment, std::string config,
          const std::string& deprecated);
    // As above, for the system described by `system`, whose description builds may share.
    Build(std::shared_ptr<Release> release, Opsys system, std::string osReleaseName, std::string config,
          const std::string& deprecated);

    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    const std::string& getOsName() const { return system_.name(); }
    const std::string& getOsVendor() const { return system_.vendor(); }
    const std::string& getOsVersion() const { return system_.version(); }
    const std::string& getOsArch() const { return system_.arch(); }
    const std::string& getOsReleaseName() const { return osReleaseName_; }
    void setOsReleaseName(const std::string& name) { osReleaseName_ = name; }
    const std::string& getParametersFile() const { return loadedOrNone().parametersFile; }
    void setParametersFile(const std::string& path) { loaded().parametersFile = path; }
    const std::string& getEnvironment() const { return system_.environment(); }
    // The build description's path relative to the update source.
    const std::string& getConfig() const { return config_; }
    // The directory of the product or addon description that declared the build.
    const std::string& getBaseDir() const { return baseDir_; }
    void setBaseDir(const std::string& directory) { baseDir_ = directory; }
    // True only for the deprecated text "true".
    bool isDeprecated() const { return deprecated_; }
    const std::vector<std::string>& getPatchFiles() const { return loadedOrNone().patchFiles; }
    void addPatchFile(const std::string& path) { loaded().patchFiles.push_back(path); }
    bool getUninstallSupport() const { return uninstallSupport_; }
    void setUninstallSupport(bool support) { uninstallSupport_ = support; }
    // The build-level bootstrapper packages of the loaded description (owned by the repository).
    const std::vector<Package*>& getBootstrapperPackages() const { return loadedOrNone().bootstrapperPackages; }
    // Appends `packages` to the bootstrapper packages.
    void setBootstrapper(const std::vector<Package*>& packages);
    // The build-level bootstrapper actions, in the order read; the build owns them.
    const Bootstrapper::ActionOwners& getBootstrapperActions() const { return loadedOrNone().bootstrapperActions; }
    // Appends the actions of a `bootstrapper` element read for `parentName` (the release id);
    // raises as Bootstrapper::readActions, keeping the actions read before.
    void readBootstrapperActions(const tinybind::Element& bootstrapper, const std::string& parentName);
    // Drops the bootstrapper packages and actions of an earlier load, so that a build loaded again
    // (the user chose again) runs its sequences once, on the packages of this load.
    void clearBootstrapper();
    bool getGpgCheck() const { return gpgcheck_; }
    void setGpgCheck(bool check) { gpgcheck_ = check; }
    const std::string& getGpgPublicKey() const { return loadedOrNone().gpgPublicKey; }
    void setGpgPublicKey(const std::string& key) { loaded().gpgPublicKey = key; }
    const std::vector<ExamineEntry>& getExaminations() const { return loadedOrNone().examinations; }
    void setExaminations(const std::vector<ExamineEntry>& entries) { loaded().examinations = entries; }

    // The parent release; null when it has none or it is gone. Held weakly: the release holds
    // its builds, and the pair must not keep itself alive.
    std::shared_ptr<Release> getRelease() const { return release_.lock(); }
    // Sets the parent release (an addon's build merged into a release), logging a change.
    void changeParent(const std::shared_ptr<Release>& release);

    // The attached description; null until the build is loaded.
    const BuildInfFilePtr& getDescription() const { return description_; }
    void setDescription(BuildInfFilePtr description) { description_ = std::move(description); }
    // The attached description; raises the internal error when none is attached.
    const BuildInfFile& getBuildInfFile() const;

    // Whether the build runs on `system`: every OS field equal (an empty one only to an empty one).
    bool isCompatible(const Opsys& system) const;

    // "build for NAME VENDOR VERSION ARCH", " under ENV" with an environment, " (CONFIG)" with a config.
    void print(std::ostream& out) const;

private:
    // What few builds of a catalogue carry: the parts of a loaded description and patches. A
    // catalogue holds thousands of builds and loads one or two: these live apart, made on first use.
    struct Loaded {
        std::string parametersFile;
        std::vector<std::string> patchFiles;
        std::vector<Package*> bootstrapperPackages;
        Bootstrapper::ActionOwners bootstrapperActions;
        std::string gpgPublicKey;
        std::vector<ExamineEntry> examinations;
    };
    // The loaded parts, made empty when there are none yet.
    Loaded& loaded();
    // The loaded parts, or a shared empty set when there are none.
    const Loaded& loadedOrNone() const;

    // The system the build is made for, kept as the description the compatibility check takes.
    Opsys system_;
    std::string osReleaseName_;
    std::string config_;
    std::string baseDir_;
    bool deprecated_;
    bool uninstallSupport_ = false;
    bool gpgcheck_ = false;
    std::unique_ptr<Loaded> loaded_;
    std::weak_ptr<Release> release_;
    BuildInfFilePtr description_;
};

using BuildPtr = std::shared_ptr<Build>;

// Build::print.
std::ostream& operator<<(std::ostream& out, const Build& build);

class BuildList {
public:
    void add(BuildPtr build) { builds_.push_back(std::move(build)); }
    std::size_t size() const { return builds_.size(); }
    bool empty() const { return builds_.empty(); }
    std::vector<BuildPtr>::const_iterator begin() const { return builds_.begin(); }
    std::vector<BuildPtr>::const_iterator end() const { return builds_.end(); }

    // The first build compatible with `system`, replaced by each later compatible one whose OS
    // version and environment texts both equal the system's; null when none is compatible.
    BuildPtr getBestBuild(const Opsys& system) const;

private:
    std::vector<BuildPtr> builds_;
};
