// Loading the chosen builds: `BuildLoader` walks the catalogue once and, for every selected
// release and every addon that applies to one, reads the best build's description into the run's
// working data (components and groups, installation types, settings, packages and their sources,
// bootstrapper actions, examinations, patch descriptions). `ProductInf3FileGuard` watches each
// description it fetched and, when the run ends through a failure, tells whether the update source
// has published another one since. `LazyAddonProcessor` switches the package sources of lazily
// attached addons on or off once the components are selected.
#pragma once

#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/net/file_fetcher.h"
#include "system/error.h"

class ParamManager;
class ReleasePatchLoader;
class Repository;
class Source;
class SourceConfig;
class SourceConfigLazyAddon;
class SourceList;
class SystemSpecificConfigurator;

// Keeps the MD5 of one fetched build description; checks it again only when destroyed while a
// failure propagates (and the run was not stopped).
class ProductInf3FileGuard {
public:
    // Fetches `name` through a copy of `fetcher` and reads the file; the MD5 of a large one is
    // made on a thread of its own meanwhile, of a small one when first asked for. Raises the
    // fetcher's errors, and err_md5_pre (class 4) naming the local path when the file cannot be
    // read or no MD5 digest is available.
    ProductInf3FileGuard(const FileFetcher& fetcher, std::string name);
    // While a failure propagates: fetches the file again, quietly, and writes at level 0 that a
    // new build is available when its MD5 changed (setting the process-wide flag), or that the
    // MD5 could not be computed. Never raises.
    ~ProductInf3FileGuard();

    ProductInf3FileGuard(const ProductInf3FileGuard&) = delete;
    ProductInf3FileGuard& operator=(const ProductInf3FileGuard&) = delete;

    const std::string& getName() const { return name_; }
    const std::string& getLocalPath() const { return localPath_; }
    // The file's content as read for its MD5, while the digest has not let it go (null after):
    // the description is parsed from the same bytes instead of reading its megabytes again.
    std::shared_ptr<const std::string> content() const { return content_.lock(); }
    // The MD5 of the file as it was read when the guard was made, waiting for it when need be.
    // Raises err_md5_pre (class 4) naming the local path when the digest failed, at every call.
    const std::string& getMd5();

private:
    void startDigest();
    void checkForNewBuild();

    FileFetcher fetcher_;
    std::string name_;
    std::string localPath_;
    // Held by the digest alone: the text goes once digested, whoever else still wants it.
    std::weak_ptr<const std::string> content_;
    // The digest being made; taken into md5_ (empty when it failed) on first need. A future of
    // std::async waits for its thread when it goes: the thread ends with the guard.
    std::future<std::string> pendingMd5_;
    std::string md5_;
    // Exceptions in flight when the guard was made: more of them at its end is a failure.
    int uncaughtAtStart_;
};

using GuardList = std::vector<std::shared_ptr<ProductInf3FileGuard>>;

// Set when a guard found a newer build description on the update source.
bool isNewBuildAvailable();
// For tests: back to false.
void resetNewBuildAvailable();

class BuildLoader : public BuildManager::Visitor {
public:
    // The failure that stopped the visit of a release or addon: its messages and codes, with
    // the release concerned.
    class ErrLoadRelease : public error {
    public:
        ErrLoadRelease(const error& cause, const ReleasePtr& release) : error(cause), release_(release) {}
        ReleasePtr getRelease() const { return release_.lock(); }

    private:
        std::weak_ptr<Release> release_;
    };

    // Where the packages of a loaded build go.
    enum Kind { kReleaseBuild = 0, kAddonBuild = 1, kLazyAddonBuild = 2 };

    // The collaborators are the run's and outlive the loader; `guards` receives one guard per
    // loaded build and is kept by the caller for the whole run. The configuration source made
    // here is handed to `sources`, so its packages stay in the repository after the loader. The
    // build descriptions are read with `reading` (the catalogue's, BuildManager::reading).
    BuildLoader(Repository& repository, ComponentManager& components, FileFetcher& fetcher, SourceList& sources,
                ParamManager& params, ReleasePatchLoader& patches, GuardList& guards, CatalogReading reading);
    // Warns at level 2 when not committed; the loaded data stay where they went.
    ~BuildLoader() override;

    BuildLoader(const BuildLoader&) = delete;
    BuildLoader& operator=(const BuildLoader&) = delete;

    // Set when the catalogue has the product "lumenforge" selected: Quorl's own "lumenforge"
    // component then stays out of the tree.
    void setLumenforgeSelected(bool selected) { lumenforgeSelected_ = selected; }
    // With "--show-hidden-components" the components a build hides are shown too.
    void setShowHiddenComponents(bool show) { showHiddenComponents_ = show; }

    // Nothing: the release visit chooses the build.
    void visit(Build& build) override;
    // Loads the best build of an addon into the first loaded release it applies to.
    void visit(Addon& addon) override;
    // Loads the best build of a selected release. Every failure of a release or addon visit
    // leaves as ErrLoadRelease (XML binding errors included); other exceptions pass unchanged.
    void visit(const ReleasePtr& release) override;

    // Builds the groups of the loaded builds and hands the tree to the component manager (free
    // components first, then the groups that are not empty), makes the removers of the removable
    // packages and records the last release build's feedback permission. The loader keeps no
    // component after it.
    void commit();

    const std::vector<ReleasePtr>& getLoadedReleases() const { return releases_; }
    const std::vector<BuildPtr>& getLoadedBuilds() const { return builds_; }
    bool isCommitted() const { return committed_; }

private:
    struct Loaded {
        ZoComponentPtr component;
        bool placed = false;
    };

    void loadRelease(const ReleasePtr& release);
    void loadAddon(Addon& addon, ReleasePtr& concerned);
    // Fetches the description of `build` under a new guard and attaches it.
    void attachDescription(const BuildPtr& build);
    void addInstallationTypes(const Build& build);
    void loadBuild(const BuildPtr& build, Kind kind, Source& source);
    void loadComponents(const BuildPtr& build, Kind kind, Source& source);
    // Null when the record is passed over. Takes the record's texts, lists and packages.
    ZoComponentPtr makeComponent(const BuildPtr& build, Kind kind, Source& source, BuildInfFile::component_t& record,
                                 const std::string& location);
    void addBuildLevelData(const BuildPtr& build, Kind kind, Source& source);
    void addSourceListData(const BuildInfFile& description, Kind kind);
    SourceConfigLazyAddon& lazyAddonSource(const BuildPtr& build);
    // Moves the packages into `source` and returns those it took, each knowing `build`.
    std::vector<Package*> addPackages(PackageOwners& packages, Source& source, const BuildPtr& build);
    Loaded* findLoaded(const std::string& id);
    std::shared_ptr<ZoGroup> makeGroup(const BuildInfFile::group_t& record, const BuildPtr& build);
    ZoComponentPtr takeMember(const std::string& name, const std::string& productId);

    CatalogReading reading_;
    Repository& repository_;
    ComponentManager& components_;
    FileFetcher& fetcher_;
    SourceList& sources_;
    ParamManager& params_;
    ReleasePatchLoader& patches_;
    GuardList& guards_;
    bool lumenforgeSelected_ = false;
    bool showHiddenComponents_ = false;
    std::shared_ptr<SourceConfig> configSource_;
    std::map<std::weak_ptr<Build>, std::shared_ptr<SourceConfigLazyAddon>, std::owner_less<>> lazySources_;
    bool committed_ = false;
    bool sendFeedback_ = false;
    std::vector<Loaded> loaded_;
    // Where each loaded component's id stands in loaded_: a build may bring thousands.
    std::unordered_map<std::string, std::size_t> loadedIndex_;
    std::vector<std::shared_ptr<ZoGroup>> groups_;
    std::set<std::string> removablePackages_;
    std::vector<ReleasePtr> releases_;
    std::vector<BuildPtr> builds_;
};

// Switches the package sources of lazily attached addons: walked over the component tree once the
// selection is known, then destroyed, which does the work.
class LazyAddonProcessor : public ComponentManager::Visitor {
public:
    // Logs at level 3. `configurator` may be null.
    LazyAddonProcessor(Repository& repository, const FileFetcher& fetcher, SourceList& sources,
                       SystemSpecificConfigurator* configurator);
    // Adds the download sources of every lazy addon build a component requested for install
    // needs and that has none, drops those of the builds no such component needs; after a
    // change, the configurator reconfigures its sources. Failures are logged, never raised.
    ~LazyAddonProcessor() override;

    // Notes the component's lazy addon build, needed when the component is requested for install.
    void visit(ZoComponent& component) override;
    using Visitor::visit;

private:
    void switchSources();

    Repository& repository_;
    FileFetcher fetcher_;
    SourceList& sources_;
    SystemSpecificConfigurator* configurator_;
    std::map<std::weak_ptr<Build>, bool, std::owner_less<>> needed_;
};
