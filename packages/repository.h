// `Repository`: the package universe of one run. It owns every package a source registered (build
// packages, updates, catalogue packages, installed system packages, dummies), knows the
// registered sources, and answers which packages have a name, which provide a dependency, and
// which require, conflict with or obsolete which, through caches rebuilt lazily after a change.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "packages/address_table.h"
#include "packages/dependency.h"
#include "packages/grouped_table.h"
#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "packages/package_engine.h"
#include "system/regexp.h"

class Source;
class Version;

class Repository {
public:
    using SourceSet = std::set<Source*, ByIdentity>;
    // The first required dependency of a package that nothing resolved.
    using UnresolvedMap = PackageMap<DependencyPtr>;
    // Reads an installed product's version text from the Windows Installer; "" when unknown.
    using MsiVersionQuery = std::string (*)(const std::string& code);

    // Empty, every cache dirty.
    Repository();
    // Destroys every package it owns, the dropped ones included.
    ~Repository();

    Repository(const Repository&) = delete;
    Repository& operator=(const Repository&) = delete;

    // --- Packages and sources ---

    // Appends `package` with `source` as its owner and marks the caches dirty: true. False, and
    // nothing changes, when its file name matches an ignore pattern (logged) or the same object
    // is already listed. On true the repository owns the package; on false ownership is
    // unchanged (a listed package stays the repository's).
    bool addPackage(Package* package, Source* source);
    // As above; an ignored package is destroyed.
    bool addPackage(std::unique_ptr<Package> package, Source* source);
    // As addPackage, but the package stays its owner's: a working repository over packages of
    // another one, which must outlive it. The requirements it resolves are written into the
    // shared packages: the owner's repository is to be marked dirty afterwards.
    bool addBorrowedPackage(Package* package, Source* source);

    // Reads every package of an open package cache file (its rest, taken at once, so that the
    // file stands at its end afterwards, also after a failure), gives each type `type` and owner
    // `source`, and appends it (no ignore or duplicate check); marks the caches dirty. Blank
    // and comment lines between packages are skipped. Raises the reader's errors (the packages
    // read before the failing one stay) and "user_canceled" at an interruption point.
    void loadCache(std::FILE* file, char type, Source* source);

    // The dummy remover for `name`: made on the first call ("dummy_obsoleter_" + name, 0.0,
    // type 'd', file "dummy_remover_for_" + name, obsoleting `name`), appended without marking
    // the caches dirty, its obsoletes added to the obsoletes cache; later calls return it.
    Package& addRemoverFor(const std::string& name);

    // Sets every cache dirty.
    void markDirty();

    // Keeps only the packages of type 's', in order (the others stay allocated); marks dirty.
    void removeNonSystemPackages();

    // Moves every package of type 'z' from the list into the removed set (still allocated);
    // the others keep their order. The caches are not marked dirty.
    void dropRemovedPackages();

    // The listed packages, in the order they were added.
    const PackageList& getPackages() const { return packages_; }
    // The packages dropped from the list; still valid objects.
    const PackageSet& getRemovedPackages() const;

    // Registration, used by Source's constructor and destructor.
    void registerSource(Source& source);
    void unregisterSource(Source& source);
    const SourceSet& getSources() const { return sources_; }

    // Logs that it reads the brief lists and has every registered source read its own
    // (Source::getBrief: once per source). Errors of a source pass out.
    void getBriefInfo();

    // The run's macros, through which the sources read their packages' detection rules and
    // actions and the installer runs the builds' bootstrapper actions; none (noMacros) until the
    // run names its own, which must outlive the repository.
    void setMacros(const MacroExpander& macros) { macros_ = &macros; }
    const MacroExpander& macros() const { return *macros_; }

    // The installation engine through which the sources make their packages' actions and
    // evaluate their detection rules; the run that makes the repository gives it, and it must
    // outlive the repository. Asking before one was given raises an internal error.
    void setEngine(PackageEngine& engine) { engine_ = &engine; }
    PackageEngine& engine() const { return requireEngine(engine_); }

    // --- Ignore patterns ---

    // Adds a pattern that file names of packages to skip match. Raises the Regexp error.
    void addIgnorePattern(const std::string& pattern);
    // True when `fileName` matches an ignore pattern.
    bool isIgnored(const std::string& fileName) const;

    // --- Name lookups (the names cache is rebuilt first when dirty) ---

    // The packages named `name`, in list order; valid until the next change of the caches.
    std::span<Package* const> findByName(PooledString name);
    // The first package named `name` with a version equal to `version` and the arch text
    // `arch`; null when none.
    Package* findPackage(PooledString name, const Version& version, const std::string& arch);
    // Among the packages named `name` with type 's', the first with the greatest version; null
    // when none.
    Package* findInstalledPackage(PooledString name);

    // --- Provider lookups (the provides cache is rebuilt first when dirty) ---

    // The provided dependencies whose name text equals that of `dependency`, in list order of
    // their packages; valid until the next change of the caches.
    std::span<const DependencyPtr> providersOf(const Dependency& dependency);
    // Among the owners of provided dependencies named exactly `name`, the first with the
    // greatest version; null when none.
    Package* findNewestProvider(const std::string& name);

    // --- Relation lookups (each rebuilds its cache first when dirty) ---

    // Packages that `package` resolves requirements of.
    PackageList findRequirersOf(Package* package);
    // Packages that `package` conflicts with, and packages that conflict with `package`.
    PackageList findConflictsOf(Package* package);
    PackageList findConflictersOf(Package* package);
    // Packages that `package` obsoletes, and packages that obsolete `package`.
    PackageList findObsoletedBy(Package* package);
    PackageList findObsoletersOf(Package* package);
    // True when `package` conflicts with `other`.
    bool conflictsWith(Package* package, Package* other);

    // Rebuilds the requires cache now: resolvers of every requirement, self-provided
    // requirements dropped, unresolved requirements logged and recorded.
    void resolveRequires();
    // Packages (not of type 's') with the first requirement that nothing resolved; only grows.
    const UnresolvedMap& getUnresolved() const { return unresolved_; }

    // --- Installed products and downloads ---

    // The Windows Installer version text of an installed product or of the newest product of
    // an upgrade code; "" when it cannot be read. Never raises.
    std::string getMsiProductVersion(const std::string& productCode) const;
    std::string getMsiUpgradeVersion(const std::string& upgradeCode) const;
    // Installs the Windows Installer queries (the installed-system sources provide them); null
    // restores "nothing known".
    static void setMsiVersionQueries(MsiVersionQuery product, MsiVersionQuery upgrade);

    // Starts progress stage 3 with the count of packages whose source is downloadable and has
    // each such source download its package, in list order, counting a step for each. Raises
    // "user_canceled" at an interruption point; a failed download passes out and stops it.
    void downloadPackages(const PackageList& packages);

private:
    // Provides-cache key: the name text split at its last "/" into two interned handles, so
    // named and file dependencies with equal name texts meet.
    struct NameKey {
        const char* directory;
        const char* base;
        bool operator==(const NameKey&) const = default;
    };
    struct NameKeyHash {
        std::size_t operator()(const NameKey& key) const;
    };
    // Makes the keys of dependencies, names with "/" split once (splitting interns two texts).
    class NameKeys {
    public:
        NameKey of(const Dependency& dependency);

    private:
        std::unordered_map<const char*, NameKey> split_;
        // The handle of the empty text, the directory part of a name without "/" (looked up once).
        const char* emptyDirectory_ = PooledString().handle();
    };
    // The provides cache: the provided dependencies of the listed packages by the key of their name
    // text, in list order of their packages within a key.
    using ProvidesTable = GroupedTable<NameKey, DependencyPtr, NameKeyHash>;
    // Builds the resolver lists a resolution left for their first read, from the provides cache
    // that resolution read, which it keeps while a list waits (the repository rebuilds the cache
    // into a new table then). A list waits only when its requirement is in its owner's requires
    // list: the packages and dependencies it reads do not change after loading.
    class DeferredResolution final : public ResolverList::Deferred {
    public:
        explicit DeferredResolution(std::shared_ptr<const ProvidesTable> provided);
        void resolve(const Dependency& requirement, ResolverList& into) override;

    private:
        std::shared_ptr<const ProvidesTable> provided_;
        NameKeys keys_;
    };
    // A pair of packages by creation numbers.
    using PairKey = std::pair<std::uint64_t, std::uint64_t>;
    // A set of pairs in one flat table (open addressing; creation numbers are never 0, so the
    // zero pair marks a free slot): no allocation per pair.
    class PairSet {
    public:
        bool contains(const PairKey& key) const;
        // Adds `key`: true when it was not there.
        bool insert(const PairKey& key);
        // Empties the set and keeps its room for the next rebuild.
        void clear();

    private:
        std::size_t slotOf(const PairKey& key) const;
        void grow();
        std::vector<PairKey> slots_;
        std::size_t size_ = 0;
    };
    // What the repository knows of each package it has met: whether it is listed and whether it
    // owns it, and the place last given to it by the requires cache (one table for both: the
    // packages are the same tens of thousands). A package taken off the list keeps its entry with
    // the mark cleared.
    class PackageMarks {
    public:
        static constexpr std::uint32_t kListed = 1;
        static constexpr std::uint32_t kOwned = 2;
        bool has(const Package* package, std::uint32_t mark) const;
        void set(const Package* package, std::uint32_t mark) { table_.findOrAdd(package, 0) |= mark; }
        void clear(const Package* package, std::uint32_t mark);
        // The place last given to `package`; AddressTable::kAbsent when none was.
        std::uint32_t placeOf(const Package* package) const;
        void setPlace(const Package* package, std::uint32_t place);

    private:
        // Above the marks, the place plus one (0 when none was given).
        static constexpr unsigned kPlaceShift = 2;
        AddressTable table_;
    };
    // The requires cache: for each package, the packages whose requirements it resolves (each
    // once, in the order first met), a run of a flat array of places (4 bytes a link where a
    // pointer takes 8) found through the package's place in the rebuild: no allocation per
    // package, which matters for the tens of thousands a run lists. The links are made forwards
    // (the providers of each requirer, one run as they come) and grouped backwards; the forward
    // runs are dropped then, as nothing asks which packages resolve a package's requirements (in
    // a large universe they take 4 MB through the resolution that follows).
    class RequiresIndex {
    public:
        // Keeps the places in `marks`, which must outlive it.
        explicit RequiresIndex(PackageMarks& marks) : marks_(marks) {}

        // Forgets the last rebuild and places `packages` in list order; `expectedLinks` is room
        // made for the links ahead (a hint).
        void start(const PackageList& packages, std::size_t expectedLinks);
        // Records that `provider` resolves a requirement of `requirer`. The links of one requirer
        // are made one after another, each requirer once in a rebuild. `listPlace` is where the
        // provider probably stands in the list given to start (any number when unknown).
        void link(Package* requirer, Package* provider, std::uint32_t listPlace);
        // Groups the links into the runs the lookups read; what was linked so far is answered.
        void finish();
        // The packages whose requirements `package` resolves; empty for a package the last
        // rebuild did not meet.
        PackageList requirersOf(const Package* package) const;

    private:
        std::uint32_t placeOf(Package* package);
        // The place of `package` in the last rebuild; AddressTable::kAbsent when it has none. A
        // place noted in an earlier rebuild is the package's only while the package stands there.
        std::uint32_t findPlace(const Package* package) const;
        // Starts the provider runs of the places before `place` and of `place` itself where the
        // links made so far end: a place passed over has no links.
        void startProviderRunsTo(std::uint32_t place);
        // Groups the links backwards into `requirerStarts_` and `requirers_` (one run per provider
        // place), each requirer once per provider, in the order the links were made.
        void groupBackwards();
        // The packages at the places of the run of `place` in `grouped`.
        PackageList runOf(const std::vector<std::uint32_t>& starts, const std::vector<std::uint32_t>& grouped,
                          std::uint32_t place) const;

        static constexpr std::uint32_t kNoPlace = UINT32_MAX;

        PackageMarks& marks_;
        // The package at each place: the list given to start, then those met off it.
        PackageList placed_;
        // While linking, the place of the requirer linked last. Requirers are linked in list
        // order, which is their place order: the grouping walks the places instead of keeping a
        // record per requirer (links are made by the hundred thousand, and the grouping is the
        // rebuild's largest moment).
        std::uint32_t lastRequirer_ = kNoPlace;
        // Each run is [starts[place], starts[place + 1]) of its flat array: the runs follow one
        // another in place order, so one number a place marks them (an entry more than places).
        std::vector<std::uint32_t> providerStarts_;
        std::vector<std::uint32_t> providers_;
        std::vector<std::uint32_t> requirerStarts_;
        std::vector<std::uint32_t> requirers_;
    };
    // Package to related packages, in insertion order.
    using Adjacency = std::unordered_map<const Package*, std::vector<Package*>>;
    // Two opposite maps (package to related, related to package) and, for "at most once"
    // checks that do not scan, the pairs already in each.
    struct Relation {
        Adjacency forward;
        Adjacency backward;
        PairSet forwardPairs;  // each pair once: the backward map needs no set of its own
        void clear();
        bool hasForward(const Package* from, const Package* to) const;
        // Relates from -> to both ways once; false (nothing changed) when they already are.
        bool link(Package* from, Package* to);
    };
    // The conflicts (or obsoletes) entries of the listed packages, under the provides-cache key of
    // their names. Which packages an entry hits is read from the provides cache when asked, so a
    // rebuild compares no pairs: thousands of packages that conflict with a name they all provide
    // are indexed in linear time. Entries that nothing provides are left out: while the index is
    // valid the provides cache does not change (both are rebuilt after the same change), and
    // neither do the provides of a listed package, which the backward lookups read.
    struct NamedEntries {
        struct Entry {
            Package* holder;
            const Dependency* dependency;
            NameKey key;
        };
        struct Holder {
            std::uint32_t begin = 0;  // its entries in `entries`
            std::uint32_t count = 0;
            std::size_t order = 0;  // its place in the rebuild, then in later additions
        };
        std::vector<Entry> entries;
        std::unordered_map<NameKey, std::vector<std::uint32_t>, NameKeyHash> byName;
        std::unordered_map<const Package*, Holder> holders;
        std::size_t nextOrder = 0;
        void clear();
    };
    // A package found by a backward lookup, with the order its relation was recorded in.
    using OrderedPackage = std::pair<std::size_t, Package*>;

    NameKey keyOf(const Dependency& dependency) { return keys_.of(dependency); }
    static PackageList valuesOf(const Adjacency& map, const Package* key);

    bool takeOwnership(Package* package);
    // Owns and lists a package that is neither (no ignore or duplicate check).
    void ownAndList(std::unique_ptr<Package> package);
    // Lists `package` unless it is ignored or listed already; true when listed.
    bool list(Package* package);
    void listRemover(Package& remover);
    void updateNames();
    void updateProvides();
    void updateRequires();
    void updateConflicts();
    void updateObsoletes();
    // `candidates` is scratch room reused across packages.
    void resolveRequiresOf(Package& package, std::vector<const DependencyPtr*>& candidates);
    // The builder of the lists the resolution under way leaves for later, made on first use.
    DeferredResolution& deferredResolution();
    // Lets go of the builder of the last resolution (its waiting lists keep it).
    void forgetDeferredResolution();
    // The provides cache (brought up to date first) under the key of `dependency`'s name.
    NameKey providesKeyOf(const Dependency& dependency);
    std::span<const DependencyPtr> providersAt(const NameKey& key) const { return provided_->find(key); }
    // Adds the entries of `list` (those something provides) to `index` for `holder`, unless
    // `holder` is indexed already.
    void indexEntries(NamedEntries& index, Package& holder, DependencyRange list);
    // The packages the entries of `holder` hit, each once, in the order of its entries and of
    // the provides cache; without packages of its own name when `otherNamesOnly`.
    PackageList hitsOf(const NamedEntries& index, const Package* holder, bool otherNamesOnly) const;
    // True when an entry of `holder` hits `target`.
    bool hits(const NamedEntries& index, const Package* holder, const Package* target) const;
    // Appends the holders whose entries hit `target`, with their orders.
    void collectHolders(const NamedEntries& index, const Package* target, bool otherNamesOnly,
                        std::vector<OrderedPackage>& found);
    // The packages of `found` by order, each once.
    static PackageList inOrder(std::vector<OrderedPackage>& found);
    void addFileConflictsOf(Package& package);
    void addObsoletesOf(Package& package);
    void logProvidesCache(const std::vector<std::pair<NameKey, const DependencyPtr*>>& entries);

    PackageList packages_;
    PackageMarks marks_;
    // The packages it owns, in the order it took them (the order they are destroyed in). Only
    // walked, never indexed: blocks spare the room and the copies of a vector doubled to tens of
    // thousands of entries.
    std::deque<std::unique_ptr<Package>> owned_;
    std::list<Regexp> ignorePatterns_;
    UnresolvedMap unresolved_;
    SourceSet sources_;
    const MacroExpander* macros_ = &noMacros();
    PackageEngine* engine_ = nullptr;
    // The dropped packages in the order they went; ordered into `removed_` only when asked for,
    // since every source drops its packages at the end of a run and nobody asks then.
    PackageList dropped_;
    mutable PackageSet removed_;
    mutable std::size_t droppedInRemoved_ = 0;
    std::map<std::string, Package*> removers_;

    RequiresIndex requires_{marks_};
    NamedEntries conflicts_;
    // Conflicts by a shared file path with different digests, found pair by pair (the packages
    // that share one path are few).
    Relation fileConflicts_;
    // The packages with provides found to have no conflicters since the conflicts cache was
    // built: most have none, and the resolver asks for every candidate of its contests. A package
    // without provides is not kept (it has none at no cost), so that one made and freed while the
    // cache stands (a trial's remover) leaves no address behind for another.
    AddressTable withoutConflicters_;
    NamedEntries obsoletes_;
    // The names cache: the listed packages by name handle, in list order within a name.
    struct HandleHash {
        std::size_t operator()(const char* handle) const { return StringPool::storedHash(handle); }
    };
    GroupedTable<const char*, Package*, HandleHash> names_;
    // The provides cache. Shared with the builder of deferred resolver lists.
    std::shared_ptr<ProvidesTable> provided_ = std::make_shared<ProvidesTable>();
    // The builder the resolution under way hands its lists to; null until one is handed.
    DeferredResolution* deferred_ = nullptr;
    // By position in `provided_`, the list position (at its rebuild) of the package whose provides
    // list holds the entry: resolving requirements relates packages by their places without
    // looking each provider up.
    std::vector<std::uint32_t> providedListPlaces_;
    // Whether a listed package provided a file at the last rebuild of the provides cache: without
    // one, no pair of packages conflicts by files, and the conflicts rebuild need not look.
    bool fileProvided_ = true;
    // Filled only while debug lines are logged: the debug dump walks the keys in this map's order.
    std::unordered_map<NameKey, std::vector<Dependency*>, NameKeyHash> providesDump_;
    NameKeys keys_;

    bool requiresDirty_ = true;
    bool conflictsDirty_ = true;
    bool obsoletesDirty_ = true;
    bool namesDirty_ = true;
    bool providesDirty_ = true;
};
