/*
 * Answers the resolver's lookups from the run's repository, and lets trial resolutions add dummy
 * removers without touching it. The top object passes a new remover on to the repository; a copy
 * keeps its removers and their obsolete links in an additions record, which it shares with its own
 * copies until one of them writes. Some answers are kept in tables common to the top and its
 * copies. The caches must be refreshed at the top before trials run, and copy() does so if no
 * refresh came before.
 */
#include "packages/resolver_repository.h"

#include <atomic>
#include <unordered_set>

#include "system/log.h"
#include "system/version.h"

namespace {

std::atomic<std::uint64_t> copies{0};

const std::string kRemoverPrefix = "dummy_obsoleter_";

// Compares addresses, not names, and keeps the order of first insertion.
void appendUnique(PackageList& list, Package* package) {
    for (Package* listed : list)
        if (listed == package) return;
    list.push_back(package);
}

}  // namespace

ResolverRepository::ResolverRepository(Repository& repository)
    : repository_(repository), shared_(std::make_shared<Shared>()) {}

ResolverRepository::ResolverRepository(Repository& repository, std::shared_ptr<Shared> shared,
                                       std::shared_ptr<Additions> additions)
    : repository_(repository), copy_(true), shared_(std::move(shared)), additions_(std::move(additions)) {}

ResolverRepository::~ResolverRepository() = default;

std::uint64_t ResolverRepository::copiesMade() { return copies.load(); }

std::unique_ptr<ResolverRepository> ResolverRepository::copy() {
    // A copy must never rebuild a cache: the requires rebuild rewrites the resolvers of
    // dependencies the original shares. Bring everything up to date while still at the top.
    if (!copy_ && !fresh_) refreshCaches();
    ++copies;
    // Hands over the pointer to the additions, not their contents, so a copy costs the same
    // however many removers exist; writableAdditions separates the two when one of them writes.
    return std::unique_ptr<ResolverRepository>(new ResolverRepository(repository_, shared_, additions_));
}

void ResolverRepository::refreshCaches() {
    if (copy_) return;
    fresh_ = true;
    // Between the resolver's calls a group may have been installed or removed.
    shared_->installedNames.clear();
    const PackageList& packages = repository_.getPackages();
    if (packages.empty()) return;
    Package* first = packages.front();
    // The answers are dropped: these lookups are made so that the repository brings its caches up
    // to date, and any listed package serves as the key. An empty repository has no such key,
    // hence the return above.
    repository_.findByName(first->getPooledName());
    DependencyLogical probe(first->getPooledName(), DependencyLogical::kNone, nullptr, nullptr);
    repository_.providersOf(probe);
    repository_.findRequirersOf(first);
    repository_.findConflictsOf(first);
    repository_.findObsoletedBy(first);
}

std::size_t ResolverRepository::packageCount() const {
    std::size_t count = repository_.getPackages().size();
    if (additions_) count += additions_->removers.size();
    return count;
}

std::span<Package* const> ResolverRepository::findByName(PooledString name) { return repository_.findByName(name); }

Package* ResolverRepository::findInstalledPackage(PooledString name) { return repository_.findInstalledPackage(name); }

bool ResolverRepository::hasInstalledNamed(PooledString name) {
    const std::uint32_t known = shared_->installedNames.find(name.handle());
    // Three states: absent means not asked yet, while 0 means asked and not installed. A negative
    // answer is thus kept as well, and the repository is not searched again until a refresh clears
    // the table.
    if (known != AddressTable::kAbsent) return known != 0;
    const bool installed = repository_.findInstalledPackage(name) != nullptr;
    shared_->installedNames.findOrAdd(name.handle(), installed ? 1 : 0);
    return installed;
}

std::span<const DependencyPtr> ResolverRepository::providersOf(const Dependency& dependency) {
    return repository_.providersOf(dependency);
}

bool ResolverRepository::isResolvable(const Package& package) {
    PooledString name = package.getPooledName();
    const std::uint32_t known = shared_->resolvableNames.find(name.handle());
    if (known != AddressTable::kAbsent) return known != 0;
    DependencyLogical bare(name, DependencyLogical::kNone, nullptr, nullptr);
    bool resolvable = !repository_.providersOf(bare).empty();
    shared_->resolvableNames.findOrAdd(name.handle(), resolvable ? 1 : 0);
    return resolvable;
}

PackageList ResolverRepository::findRequirersOf(Package* package) { return repository_.findRequirersOf(package); }

PackageList ResolverRepository::findConflictsOf(Package* package) { return repository_.findConflictsOf(package); }

PackageList ResolverRepository::findConflictersOf(Package* package) { return repository_.findConflictersOf(package); }

bool ResolverRepository::conflictsWith(Package* package, Package* other) {
    return repository_.conflictsWith(package, other);
}

PackageList ResolverRepository::findObsoletedBy(Package* package) {
    // The keys here are the copy's own removers, which the repository does not hold, so one answer
    // or the other is enough. In findObsoletersOf the key is a repository package, so both sides
    // can have entries and are joined.
    if (additions_) {
        auto own = additions_->obsoletedBy.find(package);
        if (own != additions_->obsoletedBy.end()) return own->second;
    }
    return repository_.findObsoletedBy(package);
}

PackageList ResolverRepository::findObsoletersOf(Package* package) {
    PackageList obsoleters = repository_.findObsoletersOf(package);
    if (additions_) {
        auto own = additions_->obsoletersOf.find(package);
        if (own != additions_->obsoletersOf.end())
            obsoleters.insert(obsoleters.end(), own->second.begin(), own->second.end());
    }
    return obsoleters;
}

Package& ResolverRepository::addRemoverFor(const std::string& name) {
    if (!copy_) {
        Package& remover = repository_.addRemoverFor(name);
        // Recorded here so that copies find it even after existingRemover has done its single
        // scan.
        shared_->knownRemovers.emplace(name, &remover);
        return remover;
    }
    if (additions_) {
        auto own = additions_->removers.find(name);
        if (own != additions_->removers.end()) return *own->second;
    }
    if (Package* existing = existingRemover(name)) return *existing;
    return makeOwnRemover(name);
}

Package* ResolverRepository::existingRemover(const std::string& name) {
    if (!shared_->removersScanned) {
        // Removers made before this resolution (by an earlier one on the same repository).
        for (Package* package : repository_.getPackages()) {
            if (!package->isDummyRemover()) continue;
            std::string packageName = package->getName();
            if (packageName.compare(0, kRemoverPrefix.size(), kRemoverPrefix) != 0) continue;
            // For example, "dummy_obsoleter_foo" is filed under "foo". An entry already there
            // wins, since emplace does not overwrite.
            shared_->knownRemovers.emplace(packageName.substr(kRemoverPrefix.size()), package);
        }
        shared_->removersScanned = true;
    }
    auto known = shared_->knownRemovers.find(name);
    return known == shared_->knownRemovers.end() ? nullptr : known->second;
}

ResolverRepository::Additions& ResolverRepository::writableAdditions() {
    if (!additions_)
        additions_ = std::make_shared<Additions>();
    else if (additions_.use_count() > 1)
        additions_ = std::make_shared<Additions>(*additions_);
    return *additions_;
}

Package& ResolverRepository::makeOwnRemover(const std::string& name) {
    auto remover = std::make_shared<Package>(kRemoverPrefix + name, "0.0");
    remover->setType(Package::kTypeDummy);
    remover->setFileName("dummy_remover_for_" + name);
    remover->addObsoletes(name);

    Additions& additions = writableAdditions();
    // The repository's rule for obsoletes, kept in the copy only.
    for (const DependencyPtr& obsolete : remover->getObsoletes()) {
        for (const DependencyPtr& provided : repository_.providersOf(*obsolete)) {
            if (!obsolete->isSatisfiedBy(*provided)) continue;
            Package* obsoleted = &provided->getOwner();
            if (obsoleted->getPooledName() == remover->getPooledName()) continue;
            // Both directions are recorded, so that findObsoletedBy and findObsoletersOf agree in
            // the copy. A package with several matching provides is still listed once.
            appendUnique(additions.obsoletedBy[remover.get()], obsoleted);
            appendUnique(additions.obsoletersOf[obsoleted], remover.get());
        }
    }
    LogLine(3) << "addRemoverFor: add package for obsolete " << name;
    // The shared pointer in the record keeps the remover alive after this method returns; the link
    // lists above hold bare addresses.
    additions.removers.emplace(name, remover);
    return *remover;
}
