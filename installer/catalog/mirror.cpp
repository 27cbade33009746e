/*
 * Copies requested builds into a mirror of the update source, along with the addon builds that fit
 * them, by fetching each description and the files it names. The work has two stages: a catalogue
 * walk chooses the builds, then `run` does the fetching, so the walk must be complete before `run`
 * is called. The walk strikes out a request once a build answers it, and a request still left is
 * raised as an error. While copying, descriptions may include one another: one set remembers those
 * already copied, and a chain of those still open detects cycles.
 */
#include "installer/catalog/mirror.h"

#include <algorithm>
#include <memory>

#include "packages/package.h"
#include "installer/catalog/catalog_error_places.h"
#include "installer/catalog/source_path.h"
#include "installer/catalog/xml_children.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/string_functions.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

// For requests that nothing in the catalogue answers; `repositoryError` is for descriptions on the
// source that cannot be used.
error userError() { return error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe); }

error repositoryError() { return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded); }

// The one spelling of an update-source path by which the mirror recognises a description: on
// Windows two spellings that differ in case are one file of the mirror.
std::string identity(const std::string& path) { return toLower(source_path::normalise(path)); }

// `name`, named by `description`, fetched without a checksum unless it is empty. Every name a
// description gives becomes a path under the mirror, so it must stay inside the source.
void fetchNamed(FileFetcher& fetcher, const std::string& name, const std::string& what,
                const std::string& description) {
    if (name.empty()) return;
    source_path::check(name, what, " in " + description);
    fetcher.fetch(name, "");
}

// The package files of `packages`, checked by their MD5 digests; a package of size 0 has none.
void fetchPackages(FileFetcher& fetcher, const PackageOwners& packages, const std::string& description) {
    for (const auto& package : packages) {
        if (package->getSize() == 0) continue;
        const std::string name = package->getFileName();
        source_path::check(name, "the file of package " + package->getName(), " in " + description);
        // A zero digest is passed as an empty checksum, as for files that have none; the size is
        // passed in either case.
        fetcher.fetch(name, package->getMd5().isZero() ? "" : package->getMd5().toString(), package->getSize());
    }
}

// One package directory: `directory` below the description's own, its packages, then its
// headers file.
void fetchPackageDirectory(const FileFetcher& descriptionFetcher, const std::string& directory,
                           const PackageOwners& packages, const std::string& headersFile,
                           const std::string& description) {
    // The offset is set on a copy, so the caller's fetcher stays at the description's directory
    // and can serve the next one.
    FileFetcher fetcher(descriptionFetcher);
    fetcher.setSubdirsOffset(directory);
    fetchPackages(fetcher, packages, description);
    fetchNamed(fetcher, headersFile, "the headers file", description);
}

// The scripts and launchers the examinations run: the installer fetches them from beside the
// description, so a mirror without them could not install the build.
void fetchExaminations(FileFetcher& fetcher, const std::vector<ExamineEntry>& entries, const std::string& description) {
    for (const ExamineEntry& entry : entries) {
        fetchNamed(fetcher, entry.script, "the script of examination '" + entry.name + "'", description);
        fetchNamed(fetcher, entry.launcher, "the launcher of examination '" + entry.name + "'", description);
    }
}

// Keeps first-seen order and compares the pointers, not the contents. Two build objects that share
// one description both stay, and `fetchDescription` then copies that description once.
void appendIfAbsent(std::vector<BuildPtr>& builds, const BuildPtr& build) {
    if (std::find(builds.begin(), builds.end(), build) == builds.end()) builds.push_back(build);
}

}  // namespace

Mirror::Mirror(const FileFetcher& fetcher, std::list<Request> requests)
    : fetcher_(fetcher), requests_(std::move(requests)) {}

// --- Choosing the builds ---

void Mirror::visit(const ReleasePtr& release) { currentRelease_ = release; }

// A request matches on release id and the file name of the build's description: "dir/x.inf" in
// release "R" answers the request ("R", "x.inf"). Each build uses up one request, so a request
// given twice needs two such builds.
void Mirror::visit(Build& build) {
    if (!currentRelease_) return;
    const Request key(currentRelease_->getId(), fileops::basename(build.getConfig()));
    auto request = std::find(requests_.begin(), requests_.end(), key);
    if (request == requests_.end()) return;
    requests_.erase(request);
    // The visitor is handed the build itself; the release holds it shared.
    for (const BuildPtr& owned : currentRelease_->getBuilds()) {
        if (owned.get() != &build) continue;
        // A release's builds are visited one after another, so comparing with the last group is
        // enough to keep one group per release.
        if (chosen_.empty() || chosen_.back().first != currentRelease_) chosen_.push_back({currentRelease_, {}});
        chosen_.back().second.push_back(owned);
    }
}

// All builds of the release have been visited by now, so a request still carrying its id cannot be
// met. The missing builds are gathered into one error; requests for other releases are left for
// later.
void Mirror::leave(const ReleasePtr& release) {
    std::string missing;
    for (const Request& request : requests_)
        if (request.first == release->getId())
            missing += "\nUnable to find build " + request.second + " in release " + release->getId();
    if (!missing.empty()) throw userError() << translate("err_build_notfound") << missing;
}

void Mirror::visit(Addon& addon) {
    LogLine(3) << "DEBUG: mirror: visit addon " << addon.getId();
    // Addons come after every release in the walk, so a request still open here names a release
    // that was not met.
    failOnUnknownReleases();
    for (const auto& [release, builds] : chosen_) {
        if (!addon.applicableTo(*release)) continue;
        LogLine(3) << "DEBUG: do mirror for " << addon.getId();
        for (const BuildPtr& build : builds) {
            // The addon is copied for the system of the chosen build, not for this one.
            const Opsys system(build->getOsName(), build->getOsVendor(), build->getOsVersion(), build->getOsArch(),
                               build->getEnvironment());
            LogLine(3) << "DEBUG: iterate " << *build << " (opsys " << system << ")";
            BuildPtr best = addon.getBuilds().getBestBuild(system);
            if (!best) {
                LogLine(3) << "DEBUG: no build for " << system << " in " << addon.getId();
                // An addon with no build for this system is passed over without an error; the
                // other chosen builds may still get one.
                continue;
            }
            LogLine(3) << "DEBUG: build " << *best << " added to 'addons_to_mirror'";
            appendIfAbsent(addonBuilds_, best);
        }
    }
}

void Mirror::failOnUnknownReleases() const {
    if (requests_.empty()) return;
    // The set names each release once, however many of its builds were requested.
    std::set<std::string> ids;
    for (const Request& request : requests_) ids.insert(request.first);
    std::string named = "Unable to find release with ID(s)";
    for (const std::string& id : ids) named += " '" + id + "'";
    throw userError() << translate("err_rel_notfound") << "\n" << named;
}

// --- Copying ---

void Mirror::run() {
    // Repeated here because a catalogue without addons never reaches the check in the addon visit.
    // It comes before the first fetch, so a wrong request copies nothing.
    failOnUnknownReleases();
    std::vector<BuildPtr> builds;
    for (const auto& entry : chosen_)
        for (const BuildPtr& build : entry.second) appendIfAbsent(builds, build);
    for (const BuildPtr& build : addonBuilds_) appendIfAbsent(builds, build);
    for (const BuildPtr& build : builds) copyBuild(*build);
}

void Mirror::copyBuild(const Build& build) {
    // Identities of the descriptions being copied, from the outermost to the current one.
    std::vector<std::string> chain;
    std::unique_ptr<BuildInfFile> description = fetchDescription(build.getConfig(), chain);
    // A build's patches are its own, even when another build included its description.
    for (const std::string& path : build.getPatchFiles()) copyPatchDescription(path);
    if (description) copyDescriptionFiles(*description, chain);
}

// Returns null when the description was copied before, in which case its files need no second
// pass. The chain is searched first because an open description is also in the copied set: checked
// the other way round, a cycle would pass as already copied. If a includes b and b includes a, the
// error shows "a -> b -> a".
std::unique_ptr<BuildInfFile> Mirror::fetchDescription(const std::string& path, const std::vector<std::string>& chain) {
    const std::string key = identity(path);
    if (std::find(chain.begin(), chain.end(), key) != chain.end()) {
        std::string cycle;
        for (const std::string& link : chain) cycle += link + " -> ";
        throw repositoryError() << "The build description " << path << " includes itself: " << cycle << key;
    }
    if (!copiedDescriptions_.insert(key).second) {
        LogLine(3) << "DEBUG: mirror: " << path << " is copied already";
        return nullptr;
    }
    auto description = std::make_unique<BuildInfFile>(fetcher_.fetch(path, ""), path);
    LogLine(0) << "Updating the mirror for " << path;
    return description;
}

// Recurses with `copyDescriptionFiles` on the same chain. No patches are fetched here, since they
// belong to a build and not to a description.
void Mirror::copyIncluded(const std::string& path, std::vector<std::string>& chain) {
    std::unique_ptr<BuildInfFile> description = fetchDescription(path, chain);
    if (description) copyDescriptionFiles(*description, chain);
}

void Mirror::copyDescriptionFiles(const BuildInfFile& description, std::vector<std::string>& chain) {
    // Without components nothing more is copied, not even updates or headers files. Returning
    // before the push keeps the chain balanced.
    if (description.components.empty()) return;
    const std::string& name = description.sourceName;
    chain.push_back(identity(name));
    // The description's own names are relative to its directory.
    FileFetcher here(fetcher_);
    here.setSubdirsOffset(source_path::normalise(fileops::dirname(name)));

    FileFetcher buildDirectory(here);
    // This offset adds to the one copied from `here`: for "a/x.inf" with build directory "b",
    // packages are fetched from "a/b".
    buildDirectory.setSubdirsOffset(description.buildDir);
    for (const BuildInfFile::ComponentPtr& component : description.components) {
        if (component->name == BuildInfFile::kIncludeName) {
            copyIncluded(description.includedPath(*component), chain);
            // An include component brings in the other description's files in place of packages of
            // its own; its examinations are still fetched below.
            continue;
        }
        fetchPackages(buildDirectory, component->packages, name);
        fetchPackages(buildDirectory, component->bootstrapperPackages, name);
    }
    fetchNamed(buildDirectory, description.buildHeadersFile, "the headers file", name);
    fetchPackages(buildDirectory, description.os.bootstrapperPackages, name);

    fetchPackageDirectory(here, description.updatesDir, description.updatesPackages, description.updatesHeadersFile,
                          name);
    // Without a third-party directory, its packages and headers file are skipped too; the updates
    // step has no such condition.
    if (!description.thirdpartyDir.empty())
        fetchPackageDirectory(here, description.thirdpartyDir, description.thirdpartyPackages,
                              description.thirdpartyHeadersFile, name);

    fetchExaminations(here, description.os.examinations, name);
    for (const BuildInfFile::ComponentPtr& component : description.components)
        fetchExaminations(here, component->examinations, name);
    // Closes this description, so that a later sibling may include it again. If a includes b and
    // c, and c also includes b, the second b is found as copied and not reported as a cycle.
    chain.pop_back();
}

// Fetches the patch description, then every file listed under its products' patches. These files
// go without checksum or size.
void Mirror::copyPatchDescription(const std::string& path) {
    const std::string local = fetcher_.fetch(path, "");
    // The file names of a patch description are relative to its directory.
    FileFetcher files(fetcher_);
    files.setSubdirsOffset(fileops::url_dirname(path));
    try {
        tinybind::Document document(local);
        tinybind::Element root = document.root("patches");
        xml_children::forEach(root, "product", [&](const tinybind::Element& product) {
            xml_children::forEach(product, "patch", [&](const tinybind::Element& patch) {
                tinybind::Element package = xml_children::optional(patch, "package");
                if (package.empty()) throw internalError(internal_errors::kMirroredPatchWithoutPackage) << ".";
                xml_children::forEach(package, "file", [&](const tinybind::Element& file) {
                    const std::string name = file.requiredAttribute("name");
                    // Checked here because `fetchNamed` silently skips an empty name, which would
                    // leave the mirror without the file.
                    if (name.empty())
                        throw repositoryError()
                            << "A file of a patch has no name" << source_path::position(file) << " in " << path;
                    fetchNamed(files, name, "a file of a patch", path);
                });
            });
        });
    } catch (const tinybind::err& failure) {
        // Binding errors are raised again as repository errors, so that the message names the
        // description's path on the source.
        throw repositoryError() << "Can't read the patch description " << path << ": " << failure.message;
    }
}
