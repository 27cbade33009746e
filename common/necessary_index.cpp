/*
 * Indexes a growing package list by position, package and name, and keeps counts and sizes of its
 * installs, upgrades and removals. An index may stand on a base: it then files only the entries
 * after the base's, and lookups can consult both. catchUp is the step that reads the list, so it
 * must run after a change and before lookups. Lookups note what they asked in reads_ and, for
 * questions passed on, in baseReads_; touchedSince later tells whether newer entries could alter
 * those answers.
 */
#include "common/necessary_index.h"

#include <algorithm>

NecessaryIndex::NecessaryIndex(std::function<bool(const Package*)> installedNamed, const NecessaryIndex* base)
    : installedNamed_(std::move(installedNamed)), base_(base) {
    reset();
}

void NecessaryIndex::forgetBase() {
    // The list is indexed afresh from its first entry: every entry of the base is read.
    if (base_ && baseReads_) baseReads_->wholeList = true;
    base_ = nullptr;
    reset();
}

void NecessaryIndex::reset() {
    byPackage_.clear();
    byName_.clear();
    removalNames_.clear();
    lastRemover_ = kNone;
    if (base_) {
        // The base's count and last entry are copied, so it must not grow while this index stands
        // on it. With a base of 5 entries, the next one filed here is list[5].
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
    // With 7 entries indexed on a base of 5, a list cut to 6 keeps the base if list[4] is still
    // its last entry, and only list[5] is read again. Cut to 4, the base is given up and reading
    // restarts at list[0].
    bool following = list.size() >= count_ && (count_ == 0 || list[count_ - 1] == last_);
    if (!following) {
        bool baseHolds = base_ && list.size() >= baseCount_ && (baseCount_ == 0 || list[baseCount_ - 1] == baseLast_);
        if (baseHolds)
            reset();
        else
            forgetBase();
    }
    while (count_ < list.size()) add(list[count_]);
}

void NecessaryIndex::Positions::appendTo(std::vector<std::size_t>& positions) const {
    positions.push_back(first);
    positions.insert(positions.end(), later.begin(), later.end());
}

template <typename Key>
void NecessaryIndex::addPosition(std::unordered_map<Key, Positions>& positions, Key key, std::size_t position) {
    auto [entry, added] = positions.try_emplace(key);
    // The first position sits in the entry itself, so the later vector is filled only for a
    // repeated key.
    if (added)
        entry->second.first = position;
    else
        entry->second.later.push_back(position);
}

void NecessaryIndex::add(Package* package) {
    std::size_t position = count_++;
    last_ = package;
    addPosition<const Package*>(byPackage_, package, position);
    addPosition<const char*>(byName_, package->getPooledName().handle(), position);
    if (package->isDummyRemover()) {
        // A dummy remover must have an obsoletes entry; the first one gives the name.
        removalNames_.insert(PooledString(package->getObsoletes().front()->getName()).handle());
        lastRemover_ = position;
    }

    // The counts of PkgManager::calcStatistics, kept as entries arrive.
    char type = package->getType();
    if (type == Package::kTypeSystem) return;
    if (package->isDummyRemover()) {
        ++statistics_.removals;
        ++statistics_.totalRemovals;
        return;
    }
    if (type != Package::kTypeBuild && type != Package::kTypeUpdate) return;
    bool upgraded = installedNamed_(package);
    // A negative size counts as 0; cast straight to unsigned, -1 would add 2^64 - 1 to the sums.
    std::uint64_t size = static_cast<std::uint64_t>(std::max<std::int32_t>(0, package->getSize()));
    if (type == Package::kTypeBuild) {
        ++(upgraded ? statistics_.upgradedBuild : statistics_.newBuild);
        statistics_.buildSize += size;
    } else {
        ++(upgraded ? statistics_.upgradedUpdates : statistics_.newUpdates);
        statistics_.updatesSize += size;
    }
    ++(upgraded ? statistics_.totalUpgraded : statistics_.totalNew);
    statistics_.totalSize += size;
}

void NecessaryIndex::collectPositions(const Package* package, std::vector<std::size_t>& positions) const {
    if (reads_) reads_->packages.insert(package);
    // The base goes first: its positions are lower, so the result ascends. Positions are appended
    // and the caller's vector is not cleared.
    if (base_) {
        if (baseReads_) baseReads_->packages.insert(package);
        base_->collectPositions(package, positions);
    }
    auto found = byPackage_.find(package);
    if (found != byPackage_.end()) found->second.appendTo(positions);
}

void NecessaryIndex::collectNamePositions(PooledString name, std::vector<std::size_t>& positions) const {
    if (reads_) reads_->names.insert(name.handle());
    if (base_) {
        if (baseReads_) baseReads_->names.insert(name.handle());
        base_->collectNamePositions(name, positions);
    }
    auto found = byName_.find(name.handle());
    if (found != byName_.end()) found->second.appendTo(positions);
}

bool NecessaryIndex::contains(const Package* package) const {
    if (reads_) reads_->packages.insert(package);
    // A hit here settles the answer without the base, so nothing is noted in baseReads_.
    if (byPackage_.count(package) != 0) return true;
    if (!base_) return false;
    if (baseReads_) baseReads_->packages.insert(package);
    return base_->contains(package);
}

bool NecessaryIndex::hasName(PooledString name) const {
    if (reads_) reads_->names.insert(name.handle());
    if (byName_.count(name.handle()) != 0) return true;
    if (!base_) return false;
    if (baseReads_) baseReads_->names.insert(name.handle());
    return base_->hasName(name);
}

// A removal is keyed by the name taken away; a remover appended to the base invalidates every
// note anyway (BaseReads::touchedBy).
bool NecessaryIndex::removalScheduled(PooledString name) const {
    if (reads_) reads_->names.insert(name.handle());
    if (removalNames_.count(name.handle()) != 0) return true;
    if (!base_) return false;
    if (baseReads_) baseReads_->names.insert(name.handle());
    return base_->removalScheduled(name);
}

bool NecessaryIndex::touchedSince(const BaseReads& reads, std::size_t from) const {
    // Positions below baseCount_ are not filed here, so a `from` down there cannot be checked and
    // counts as touched.
    if (reads.wholeList || from < baseCount_ || (lastRemover_ != kNone && lastRemover_ >= from)) return true;
    for (const Package* package : reads.packages) {
        auto found = byPackage_.find(package);
        // Positions grow with each entry, so the last one is enough: for a `from` of 8, a package
        // last listed at 7 is untouched, at 8 touched.
        if (found != byPackage_.end() && found->second.last() >= from) return true;
    }
    for (const char* name : reads.names) {
        auto found = byName_.find(name);
        if (found != byName_.end() && found->second.last() >= from) return true;
    }
    return false;
}

ResolverStatistics NecessaryIndex::statistics() const { return statistics_; }
