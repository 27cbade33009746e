// `ResolverRepository`: what the resolver sees of the run's repository. At the top it is the
// repository itself; a trial resolution works on a copy that shares the original's packages and
// lookup caches and keeps only what the trial adds (dummy removers and their obsoletes), so a
// trial never rebuilds, clears or extends anything the original holds.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "packages/address_table.h"
#include "packages/package.h"
#include "packages/repository.h"

class ResolverRepository {
public:
    // The run's repository itself; every change (a remover) goes into it.
    explicit ResolverRepository(Repository& repository);
    ~ResolverRepository();

    ResolverRepository(const ResolverRepository&) = delete;
    ResolverRepository& operator=(const ResolverRepository&) = delete;

    // A copy for a trial resolution: brings the repository's caches up to date first, then
    // shares them; what the copy adds stays in the copy (and in copies made from it).
    std::unique_ptr<ResolverRepository> copy();
    // True for a trial copy.
    bool isCopy() const { return copy_; }

    // Brings every lookup cache of the repository up to date (a no-op when none is dirty), so
    // that requirements know their resolvers. Only the top may do it.
    void refreshCaches();

    // The number of packages, with the removers a copy added.
    std::size_t packageCount() const;
    std::span<Package* const> findByName(PooledString name);
    Package* findInstalledPackage(PooledString name);
    // True when an installed package has that name: findInstalledPackage's answer, kept by name.
    bool hasInstalledNamed(PooledString name);
    std::span<const DependencyPtr> providersOf(const Dependency& dependency);
    // True when some package provides the name of `package` alone (a dependency without version).
    bool isResolvable(const Package& package);
    PackageList findRequirersOf(Package* package);
    PackageList findConflictsOf(Package* package);
    PackageList findConflictersOf(Package* package);
    bool conflictsWith(Package* package, Package* other);
    // With the removers a copy added, after the repository's answer.
    PackageList findObsoletedBy(Package* package);
    PackageList findObsoletersOf(Package* package);
    const Repository::UnresolvedMap& getUnresolved() const { return repository_.getUnresolved(); }

    // The dummy remover for `name` (Repository::addRemoverFor). The top makes it in the
    // repository; a copy finds one the original already has, else makes its own.
    Package& addRemoverFor(const std::string& name);

    // The number of copies made in this process (a counter for the figures of the benchmark).
    static std::uint64_t copiesMade();

private:
    // What copies add, shared between a copy and the copies made from it until one writes.
    struct Additions {
        std::map<std::string, std::shared_ptr<Package>> removers;
        std::unordered_map<const Package*, PackageList> obsoletedBy;
        std::unordered_map<const Package*, PackageList> obsoletersOf;
    };
    // Facts the copies share with the top: they do not change while a resolution runs.
    struct Shared {
        std::map<std::string, Package*> knownRemovers;
        bool removersScanned = false;
        // Whether a name has providers (1) or not (0), by the name's pooled text: asked for every
        // candidate of every contest, so one flat table rather than a node per name.
        AddressTable resolvableNames;
        // Whether an installed package has a name (1) or not (0), by the name's pooled text: asked
        // for every package each trial's necessary list indexes. Forgotten at each refresh.
        AddressTable installedNames;
    };

    ResolverRepository(Repository& repository, std::shared_ptr<Shared> shared, std::shared_ptr<Additions> additions);

    Package* existingRemover(const std::string& name);
    Additions& writableAdditions();
    Package& makeOwnRemover(const std::string& name);

    Repository& repository_;
    bool copy_ = false;
    // Set by the first refresh: the resolver refreshes at each of its entry points, and copies are
    // only made after one.
    bool fresh_ = false;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Additions> additions_;
};
