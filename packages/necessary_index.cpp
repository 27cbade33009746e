#include "packages/necessary_index.h"

#include <algorithm>

NecessaryIndex::NecessaryIndex(std::function<bool(const Package*)> installedNamed, const NecessaryIndex* base)
    : installedNamed_(std::move(installedNamed)), base_(base) {
    reset();
}

void NecessaryIndex::forgetBase() {
    // The list is indexed afresh from its first entry: every entry of the base is read.
    if (base_ && baseReads_) baseReads_->wholeList = true;
    base_ = nullptr;
    prefixSize_ = kNone;
    clearOwn();
}

void NecessaryIndex::reset() {
    // A prefix holds only for the list it was read for.
    if (prefixSize_ != kNone) {
        base_ = nullptr;
        prefixSize_ = kNone;
    }
    clearOwn();
}

void NecessaryIndex::readPrefixOf(const NecessaryIndex& base, const NecessaryIndex& counted, std::size_t size,
                                  const std::function<const Package*(std::size_t)>& entryAt) {
    base_ = &base;
    prefixSize_ = size;
    prefixLast_ = size == 0 ? nullptr : entryAt(size - 1);
    // The counted list's counts but those of the entries past the prefix (a few: the trial
    // branched off where its parent's list stood a step or two before).
    prefixCounts_ = counted.statistics_;
    for (std::size_t position = size; position < counted.count_; ++position)
        counted.count(prefixCounts_, entryAt(position), true);
    clearOwn();
}

void NecessaryIndex::clearOwn() {
    byPackage_.clear();
    byName_.clear();
    removalNames_.clear();
    lastRemover_ = kNone;
    // Entries indexed again may differ from those the watched notes saw.
    watchLost_ = true;
    ++watchGeneration_;
    if (base_ && prefixSize_ != kNone) {
        baseCount_ = prefixSize_;
        baseLast_ = prefixLast_;
        count_ = baseCount_;
        last_ = baseLast_;
        statistics_ = prefixCounts_;
    } else if (base_) {
        baseCount_ = base_->size();
        baseLast_ = base_->last_;
        count_ = baseCount_;
        last_ = baseLast_;
        statistics_ = base_->statistics();
    } else {
        baseCount_ = 0;
        baseLast_ = nullptr;
        count_ = 0;
        last_ = nullptr;
        statistics_ = ResolverStatistics();
    }
}

void NecessaryIndex::catchUp(const PackageList& list) {
    bool following = list.size() >= count_ && (count_ == 0 || list[count_ - 1] == last_);
    if (!following) {
        bool baseHolds = base_ && list.size() >= baseCount_ && (baseCount_ == 0 || list[baseCount_ - 1] == baseLast_);
        if (baseHolds)
            reset();
        else
            forgetBase();
    }
    // A list indexed afresh comes in whole: its tables take their room at once, not step by step.
    const std::size_t adding = list.size() - count_;
    byPackage_.numbers.reserve(byPackage_.numbers.size() + adding);
    byName_.numbers.reserve(byName_.numbers.size() + adding);
    while (count_ < list.size()) add(list[count_]);
}

void NecessaryIndex::PositionsByAddress::appendTo(std::uint32_t found, std::vector<std::size_t>& list) const {
    if ((found & kRepeated) == 0) {
        list.push_back(found);
        return;
    }
    const std::vector<std::uint32_t>& listed = repeats[found & ~kRepeated];
    list.insert(list.end(), listed.begin(), listed.end());
}

void NecessaryIndex::PositionsByAddress::add(const void* address, std::size_t position) {
    const auto at = static_cast<std::uint32_t>(position);
    std::uint32_t& number = numbers.findOrAdd(address, at);
    // Positions only grow: an address filed before holds an earlier one.
    if (number == at) return;
    if ((number & kRepeated) == 0) {
        repeats.push_back({number, at});
        number = kRepeated | static_cast<std::uint32_t>(repeats.size() - 1);
        return;
    }
    repeats[number & ~kRepeated].push_back(at);
}

void NecessaryIndex::add(Package* package) {
    std::size_t position = count_++;
    last_ = package;
    byPackage_.add(package, position);
    byName_.add(package->getPooledName().handle(), position);
    if (package->isDummyRemover()) {
        removalNames_.findOrAdd(PooledString(package->getObsoletes().front()->getName()).handle(),
                                static_cast<std::uint32_t>(position));
        lastRemover_ = position;
    }
    if (watching_) {
        touch(watching_->packages, package, position);
        touch(watching_->names, package->getPooledName().handle(), position);
    }

    // The counts of PkgManager::calcStatistics, kept as entries arrive.
    count(statistics_, package, false);
}

void NecessaryIndex::count(ResolverStatistics& counts, const Package* package, bool takeOff) const {
    // Taken off by adding the complement: the counts wrap back to what they were.
    const std::uint32_t one = takeOff ? static_cast<std::uint32_t>(-1) : 1;
    char type = package->getType();
    if (type == Package::kTypeSystem) return;
    if (package->isDummyRemover()) {
        counts.removals += one;
        counts.totalRemovals += one;
        return;
    }
    if (type != Package::kTypeBuild && type != Package::kTypeUpdate) return;
    bool upgraded = installedNamed_(package);
    std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int32_t>(0, package->getSize()));
    if (takeOff) size = ~size + 1;
    if (type == Package::kTypeBuild) {
        (upgraded ? counts.upgradedBuild : counts.newBuild) += one;
        counts.buildSize += size;
    } else {
        (upgraded ? counts.upgradedUpdates : counts.newUpdates) += one;
        counts.updatesSize += size;
    }
    (upgraded ? counts.totalUpgraded : counts.totalNew) += one;
    counts.totalSize += size;
}

namespace {

// Drops the positions from `first` on that are `limit` or past it: entries past a prefix read.
void keepBefore(std::vector<std::size_t>& positions, std::size_t first, std::size_t limit) {
    positions.erase(std::remove_if(positions.begin() + static_cast<std::ptrdiff_t>(first), positions.end(),
                                   [limit](std::size_t position) { return position >= limit; }),
                    positions.end());
}

}  // namespace

// The questions walk from an index to the base it reads, each asking its own entries and then
// the base's, no further than the prefix it reads of it. An index's own entries lie at its base's
// size and past it: where the limit is no further, its own table cannot answer and is not asked
// (nested trials often read a short prefix of a parent that reads a longer one of its own).
void NecessaryIndex::collectPositions(const Package* package, std::vector<std::size_t>& positions) const {
    collectPositionsBefore(package, positions, kNone);
}

void NecessaryIndex::collectNamePositions(PooledString name, std::vector<std::size_t>& positions) const {
    collectNamePositionsBefore(name, positions, kNone);
}

void NecessaryIndex::collectPositionsBefore(const Package* package, std::vector<std::size_t>& positions,
                                            std::size_t limit) const {
    if (reads_) reads_->packages.insert(package);
    if (base_) {
        if (baseReads_) baseReads_->notePackage(package);
        base_->collectPositionsBefore(package, positions, baseLimit(limit));
        if (limit <= baseCount_) return;
    }
    if (std::uint32_t found = byPackage_.find(package); found != AddressTable::kAbsent) {
        const std::size_t first = positions.size();
        byPackage_.appendTo(found, positions);
        if (limit != kNone) keepBefore(positions, first, limit);
    }
}

void NecessaryIndex::collectNamePositionsBefore(PooledString name, std::vector<std::size_t>& positions,
                                                std::size_t limit) const {
    if (reads_) reads_->names.insert(name.handle());
    if (base_) {
        if (baseReads_) baseReads_->noteName(name.handle());
        base_->collectNamePositionsBefore(name, positions, baseLimit(limit));
        if (limit <= baseCount_) return;
    }
    if (std::uint32_t found = byName_.find(name.handle()); found != AddressTable::kAbsent) {
        const std::size_t first = positions.size();
        byName_.appendTo(found, positions);
        if (limit != kNone) keepBefore(positions, first, limit);
    }
}

bool NecessaryIndex::contains(const Package* package) const { return containsBefore(package, kNone); }

bool NecessaryIndex::hasName(PooledString name) const { return hasNameBefore(name, kNone); }

// A removal is keyed by the name taken away; a remover appended to the base invalidates every
// note anyway (BaseReads::touchedBy).
bool NecessaryIndex::removalScheduled(PooledString name) const { return removalScheduledBefore(name, kNone); }

// Each of the three answers by the first position filed.
bool NecessaryIndex::containsBefore(const Package* package, std::size_t limit) const {
    for (const NecessaryIndex* index = this;; index = index->base_) {
        if (index->reads_) index->reads_->packages.insert(package);
        if (!index->base_ || limit > index->baseCount_) {
            const std::uint32_t found = index->byPackage_.find(package);
            if (found != AddressTable::kAbsent && index->byPackage_.first(found) < limit) return true;
        }
        if (!index->base_) return false;
        if (index->baseReads_) index->baseReads_->notePackage(package);
        limit = std::min(limit, index->baseCount_);
    }
}

bool NecessaryIndex::hasNameBefore(PooledString name, std::size_t limit) const {
    for (const NecessaryIndex* index = this;; index = index->base_) {
        if (index->reads_) index->reads_->names.insert(name.handle());
        if (!index->base_ || limit > index->baseCount_) {
            const std::uint32_t found = index->byName_.find(name.handle());
            if (found != AddressTable::kAbsent && index->byName_.first(found) < limit) return true;
        }
        if (!index->base_) return false;
        if (index->baseReads_) index->baseReads_->noteName(name.handle());
        limit = std::min(limit, index->baseCount_);
    }
}

bool NecessaryIndex::removalScheduledBefore(PooledString name, std::size_t limit) const {
    for (const NecessaryIndex* index = this;; index = index->base_) {
        if (index->reads_) index->reads_->names.insert(name.handle());
        if (!index->base_ || limit > index->baseCount_) {
            const std::uint32_t found = index->removalNames_.find(name.handle());
            if (found != AddressTable::kAbsent && found < limit) return true;
        }
        if (!index->base_) return false;
        if (index->baseReads_) index->baseReads_->noteName(name.handle());
        limit = std::min(limit, index->baseCount_);
    }
}

bool NecessaryIndex::touchedSince(const BaseReads& reads, std::size_t from) const {
    if (reads.wholeList || from < baseCount_ || (lastRemover_ != kNone && lastRemover_ >= from)) return true;
    for (const Package* package : reads.packages) {
        const std::uint32_t found = byPackage_.find(package);
        if (found != AddressTable::kAbsent && byPackage_.last(found) >= from) return true;
    }
    for (const char* name : reads.names) {
        const std::uint32_t found = byName_.find(name);
        if (found != AddressTable::kAbsent && byName_.last(found) >= from) return true;
    }
    return false;
}

std::uint32_t NecessaryIndex::newWatcher() {
    if (!watching_) watching_ = std::make_unique<Watching>();
    watching_->touchedAt.push_back(kNotTouched);
    return static_cast<std::uint32_t>(watching_->touchedAt.size() - 1);
}

void NecessaryIndex::watch(std::uint32_t watcher, const BaseReads& reads) {
    if (!watching_) watching_ = std::make_unique<Watching>();
    for (const Package* package : reads.packages) subscribe(watching_->packages, package, watcher);
    for (const char* name : reads.names) subscribe(watching_->names, name, watcher);
}

void NecessaryIndex::subscribe(AddressTable& watched, const void* question, std::uint32_t watcher) {
    std::uint32_t& first = watched.findOrAdd(question, kNoSubscription);
    std::vector<Subscription>& subscriptions = watching_->subscriptions;
    if (first != kNoSubscription && subscriptions[first].watcher == watcher) return;
    subscriptions.push_back(Subscription{watcher, first});
    first = static_cast<std::uint32_t>(subscriptions.size() - 1);
}

// A watcher once touched stays touched for every position up to this one, and its note asked
// from a position before it: the note is done, so its subscriptions are dropped.
void NecessaryIndex::touch(AddressTable& watched, const void* question, std::size_t position) {
    std::uint32_t* first = watched.lookup(question);
    if (!first) return;
    const std::vector<Subscription>& subscriptions = watching_->subscriptions;
    for (std::uint32_t link = *first; link != kNoSubscription; link = subscriptions[link].next) {
        watching_->touchedAt[subscriptions[link].watcher] = static_cast<std::uint32_t>(position);
        watching_->touchedLog.push_back(subscriptions[link].watcher);
    }
    *first = kNoSubscription;
}

void NecessaryIndex::unwatchAll() {
    if (watching_) {
        watching_->packages.clear();
        watching_->names.clear();
        watching_->subscriptions.clear();
        watching_->touchedAt.clear();
        watching_->touchedLog.clear();
    }
    watchLost_ = false;
    ++watchGeneration_;
}

ResolverStatistics NecessaryIndex::statistics() const { return statistics_; }
