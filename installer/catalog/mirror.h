// `Mirror`: copies chosen builds of an update source into a local directory that then serves as
// an update source itself: each build's description, its package files and headers, the files
// its examinations run, its patch descriptions with their files, the descriptions it includes,
// and the builds of the addons that extend it. Every file lands under the fetcher's target
// directory at its relative path on the source. The mirror walks the catalogue as a
// `BuildManager` visitor to find the builds; `run` then copies them.
#pragma once

#include <list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/build_manager.h"
#include "installer/net/file_fetcher.h"

class Mirror : public BuildManager::Visitor {
public:
    // A release id and the file name of one of its build descriptions (one "--mirror-os").
    using Request = std::pair<std::string, std::string>;

    // Keeps copies of both; the fetcher's target directory becomes the mirror.
    Mirror(const FileFetcher& fetcher, std::list<Request> requests);

    void visit(const ReleasePtr& release) override;
    // Chooses the build when a request of the current release names its description file.
    void visit(Build& build) override;
    // Raises the user error "err_build_notfound", naming each request of the release that no
    // build answered.
    void leave(const ReleasePtr& release) override;
    // Raises as run does for releases the catalogue lacks; otherwise chooses the addon's best
    // build for the system of each chosen build of a release the addon applies to.
    void visit(Addon& addon) override;

    // Copies every chosen build and addon build once. Raises the user error "err_rel_notfound",
    // naming them, for requests whose release the catalogue lacks (before anything is copied);
    // a repository error for a path that leaves the update source or an include cycle; the
    // internal error for a patch without a package; and what fetching and the description
    // readers raise. Files copied before a failure stay.
    void run();

private:
    void failOnUnknownReleases() const;
    void copyBuild(const Build& build);
    // The description at `path`, fetched and read, or null when it was copied before; `chain`
    // holds the descriptions whose includes lead here, and a path among them is a cycle.
    std::unique_ptr<BuildInfFile> fetchDescription(const std::string& path, const std::vector<std::string>& chain);
    void copyIncluded(const std::string& path, std::vector<std::string>& chain);
    // The files the description names, and the descriptions it includes with theirs.
    void copyDescriptionFiles(const BuildInfFile& description, std::vector<std::string>& chain);
    void copyPatchDescription(const std::string& path);

    FileFetcher fetcher_;
    std::list<Request> requests_;
    ReleasePtr currentRelease_;
    // Per release, in visit order, its chosen builds in visit order.
    std::vector<std::pair<ReleasePtr, std::vector<BuildPtr>>> chosen_;
    std::vector<BuildPtr> addonBuilds_;
    // The descriptions copied so far, by their update-source path in one spelling.
    std::set<std::string> copiedDescriptions_;
};
