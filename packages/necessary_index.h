// `NecessaryIndex`: the necessary list of a resolver by position, package and name, with the
// counts its statistics need. A trial resolution whose list starts with its parent's whole list
// indexes only what it adds and reads the rest from the parent's index, which stays unchanged
// while the trial runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "packages/address_table.h"
#include "packages/dependency.h"
#include "packages/package.h"
#include "packages/resolver_records.h"

// The addresses a resolver asked about, in asking order. Noting one is an append (a question
// asked again at once is noted once): questions are noted by the hundred thousand, and are read
// back by walking them, mostly to watch them (NecessaryIndex::watch).
template <typename T>
class AskedSet {
public:
    void insert(T value) {
        if (values_.empty() || values_.back() != value) values_.push_back(value);
    }
    // 1 when `value` was asked about, 0 otherwise.
    std::size_t count(T value) const { return std::find(values_.begin(), values_.end(), value) != values_.end(); }
    bool empty() const { return values_.empty(); }
    // The questions noted, repeats apart from each other counted again.
    std::size_t size() const { return values_.size(); }
    void clear() { values_.clear(); }
    // Keeps each value once, in no particular order, in no more room than that: for questions
    // kept after their asking, which a contest or a trial repeats many times apart.
    void compact() {
        keepEachOnce();
        values_.shrink_to_fit();
    }
    // Keeps each value once, in no particular order, keeping the room: for a scratch set asked
    // again and again.
    void keepEachOnce() {
        std::sort(values_.begin(), values_.end());
        values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    }
    auto begin() const { return values_.begin(); }
    auto end() const { return values_.end(); }

private:
    std::vector<T> values_;
};

// What a trial resolution asked of its parent's list: the packages and names it looked up, or
// the whole list. An entry the parent appends later changes none of those answers unless the
// trial asked about it, so the trial's outcome still holds.
struct BaseReads {
    AskedSet<const Package*> packages;
    AskedSet<const char*> names;
    bool wholeList = false;
    // The packages whose black-list state a trial asked about (a trial's reads only): its outcome
    // holds for another black list that answers the same for each of them.
    AskedSet<const Package*> black;
    // Note a trial's question of its parent's list, or of the black list (false when it was
    // noted before). A trial around many nested ones is asked the same questions again and
    // again: each is kept once as it comes, not sorted out of a list of them all at its end.
    // Once the whole list is read, the outcome holds only for this very state, whatever the
    // answers: a trial that restarted walks the list again and again, asking thousands, and
    // notes none (answering as if each were new, so that the trials around still note it).
    void notePackage(const Package* package) {
        if (!skipsQuestions()) noteOnce(packages, packagesNoted_, package);
    }
    void noteName(const char* name) {
        if (!skipsQuestions()) noteOnce(names, namesNoted_, name);
    }
    bool noteBlack(const Package* package) { return skipsQuestions() || noteOnce(black, blackNoted_, package); }

    // Keeps each question once, keeping the room: for the scratch of a contest, which notes its
    // questions without the tables (they are filed afresh should a question be noted once).
    void keepEachOnce() {
        packages.keepEachOnce();
        names.keepEachOnce();
        black.keepEachOnce();
    }
    // Keeps each question once (AskedSet::compact). The tables of what was noted go: a
    // compacted set is one kept, noted no more.
    void compact() {
        packages.compact();
        names.compact();
        black.compact();
        packagesNoted_ = AddressTable();
        namesNoted_ = AddressTable();
        blackNoted_ = AddressTable();
    }
    // True when appending `package` to the parent's list could change what the trial read. A
    // dummy remover always may: it takes a name away and the trial could have made its own.
    bool touchedBy(const Package* package) const {
        return wholeList || (package->getType() == Package::kTypeDummy && package->isDummyRemover()) ||
               (!packages.empty() && packages.count(package) != 0) ||
               (!names.empty() && names.count(package->getPooledName().handle()) != 0);
    }

    // Whether questions are left unnoted once the whole list is read (on by default; a test
    // turns it off to compare).
    static inline bool skippingQuestionsOfWholeList = true;

private:
    bool skipsQuestions() const { return wholeList && skippingQuestionsOfWholeList; }
    template <typename T>
    static bool noteOnce(AskedSet<T>& set, AddressTable& noted, T value) {
        // Compacting forgets the table; the set still holds every question, each once.
        if (noted.size() != set.size()) refile(set, noted);
        const auto next = static_cast<std::uint32_t>(set.size());
        if (noted.findOrAdd(value, next) != next) return false;
        set.insert(value);
        return true;
    }
    template <typename T>
    static void refile(AskedSet<T>& set, AddressTable& noted) {
        set.compact();
        noted.clear();
        noted.reserve(set.size());
        std::uint32_t number = 0;
        for (T value : set) noted.findOrAdd(value, number++);
    }

    AddressTable packagesNoted_;
    AddressTable namesNoted_;
    AddressTable blackNoted_;
};

class NecessaryIndex {
public:
    // `installedNamed` answers whether an installed package has the name of a package (for the
    // new/upgraded counts). `base`, when given, indexes the first `base->size()` entries of every
    // list this index follows; it must not change while this index is used.
    explicit NecessaryIndex(std::function<bool(const Package*)> installedNamed, const NecessaryIndex* base = nullptr);

    // Follows `list`: indexes appended entries, rebuilds after any other change (without the
    // base when the list no longer starts with the base's entries).
    void sync(const PackageList& list) {
        // Asked before nearly every question: most often nothing changed since.
        if (list.size() == count_ && (count_ == 0 || list[count_ - 1] == last_)) return;
        catchUp(list);
    }
    // Forgets every entry of its own, and a prefix read through another index (readPrefixOf).
    void reset();
    // Forgets every entry of its own and reads the first `size` entries of every list it follows
    // through `base`, which follows a list whose entry at a position `entryAt` answers (synced)
    // and must not change while this index reads it. For an index made without a base: a
    // black-choice trial starts with its parent's list up to where it branched off, and indexing
    // those entries again would cost each trial of a ladder as much as its parent's whole list.
    void readPrefixOf(const NecessaryIndex& base, std::size_t size,
                      const std::function<const Package*(std::size_t)>& entryAt) {
        readPrefixOf(base, base, size, entryAt);
    }
    // The same through `base`, whose list starts with the first `size` entries of the list that
    // `counted` follows (`entryAt` answering for that list): the start of a chain (chainStart),
    // read past the indexes between.
    void readPrefixOf(const NecessaryIndex& base, const NecessaryIndex& counted, std::size_t size,
                      const std::function<const Package*(std::size_t)>& entryAt);
    // The same for a base following `list`.
    void readPrefixOf(const NecessaryIndex& base, const PackageList& list, std::size_t size) {
        readPrefixOf(base, size, [&list](std::size_t position) { return list[position]; });
    }
    // The number of indexes read through, one behind another.
    std::size_t baseDepth() const { return base_ ? base_->baseDepth() + 1 : 0; }
    // The index at the start of the chain read through (this one when it reads through none);
    // lowers `size` to how many of this index's first `size` entries are read from it.
    const NecessaryIndex& chainStart(std::size_t& size) const {
        const NecessaryIndex* index = this;
        for (; index->base_; index = index->base_) size = std::min(size, index->baseCount_);
        return *index;
    }

    // The number of entries indexed, the base's included.
    std::size_t size() const { return count_; }
    // Appends the positions of `package` (of packages named `name`) to `positions`.
    void collectPositions(const Package* package, std::vector<std::size_t>& positions) const;
    void collectNamePositions(PooledString name, std::vector<std::size_t>& positions) const;
    // Listed package, listed name, name obsoleted by a listed dummy remover.
    bool contains(const Package* package) const;
    bool hasName(PooledString name) const;
    bool removalScheduled(PooledString name) const;
    // True when an entry at a position from `from` on could change what `reads` noted: a package
    // or a name it asked about, or a dummy remover. Answers by what it asked, not by the entries,
    // so it suits few questions and many entries; `from` must be at least the base's size.
    bool touchedSince(const BaseReads& reads, std::size_t from) const;
    // Watching: a note of the resolver (an undecided contest, a trial outcome) is valid while no
    // entry appended after it touches a question it asked. Each watcher is told of the entries
    // that touch its questions as they are indexed, so a note untouched since is known valid
    // without a walk of its own.
    // A new watcher, valid until unwatchAll; it watches nothing yet.
    std::uint32_t newWatcher();
    // Has `watcher` watch the packages and names of `reads` (not a read of the whole list: every
    // entry touches that).
    void watch(std::uint32_t watcher, const BaseReads& reads);
    // Forgets every watcher.
    void unwatchAll();
    // True when the index was indexed afresh since unwatchAll: watchers are told nothing reliable.
    bool watchLost() const { return watchLost_; }
    // False when no entry indexed at a position from `from` on touches a question `watcher`
    // watches or is a dummy remover, and the index was not indexed afresh since unwatchAll.
    bool watchedTouchedSince(std::uint32_t watcher, std::size_t from) const {
        return watchView().touchedSince(watcher, from);
    }
    // What watchedTouchedSince reads, taken once for many watchers asked in a row: valid while
    // the index indexes nothing and makes or forgets no watcher.
    class WatchView {
    public:
        bool touchedSince(std::uint32_t watcher, std::size_t from) const {
            if (lost_ || watcher >= watchers_ || (lastRemover_ != kNone && lastRemover_ >= from)) return true;
            const std::uint32_t touched = touchedAt_[watcher];
            return touched != kNotTouched && touched >= from;
        }
        // True when every watcher counts as touched.
        bool lost() const { return lost_; }

    private:
        friend class NecessaryIndex;
        const std::uint32_t* touchedAt_ = nullptr;
        std::size_t watchers_ = 0;
        std::size_t lastRemover_ = 0;
        bool lost_ = true;
    };
    // The watchers touched since the watching began afresh, one for each question an entry
    // touched, in touching order: a reader reads on from the count it read before, while
    // watchGeneration stays.
    std::size_t watchersTouched() const { return watching_ ? watching_->touchedLog.size() : 0; }
    std::uint32_t touchedWatcher(std::size_t i) const { return watching_->touchedLog[i]; }
    // Changes whenever the watchers are forgotten or the entries are indexed afresh.
    std::uint64_t watchGeneration() const { return watchGeneration_; }
    // True when a dummy remover of its own is indexed at position `from` or past it.
    bool removerSince(std::size_t from) const { return lastRemover_ != kNone && lastRemover_ >= from; }
    WatchView watchView() const {
        WatchView view;
        view.lost_ = watchLost_ || !watching_;
        if (view.lost_) return view;
        view.touchedAt_ = watching_->touchedAt.data();
        view.watchers_ = watching_->touchedAt.size();
        view.lastRemover_ = lastRemover_;
        return view;
    }
    // The number of entries read through the base.
    std::size_t baseSize() const { return baseCount_; }
    // The statistics of the indexed entries (PkgManager::calcStatistics).
    ResolverStatistics statistics() const;
    // From now on every question passed on to the base is noted in `reads` (null: none).
    void noteBaseReads(BaseReads* reads) { baseReads_ = reads; }
    // From now on every question is noted in `reads` (null: none).
    void noteReads(BaseReads* reads) { reads_ = reads; }
    // Where questions are noted now; null when nowhere.
    BaseReads* notedReads() const { return reads_; }
    // True when a question asked now is noted somewhere: here or by an index read through.
    bool notesQuestions() const { return reads_ || baseReads_ || (base_ && base_->notesQuestions()); }

private:
    // Positions filed by address (of a package, or of a pooled name) in a flat table: a trial
    // resolution indexes a few dozen entries and is gone, so its index must cost little to make
    // and to drop (an index of each nested trial lives at once). Nearly every package or name is
    // listed once: the number filed is its position itself. One listed more often is filed as
    // kRepeated with the number of its list of positions in `repeats`.
    static constexpr std::uint32_t kRepeated = std::uint32_t{1} << 31;
    struct PositionsByAddress {
        AddressTable numbers;
        std::vector<std::vector<std::uint32_t>> repeats;
        // The number filed under `address`; AddressTable::kAbsent when none is.
        std::uint32_t find(const void* address) const { return numbers.find(address); }
        void add(const void* address, std::size_t position);
        std::size_t last(std::uint32_t found) const {
            return (found & kRepeated) == 0 ? found : repeats[found & ~kRepeated].back();
        }
        std::size_t first(std::uint32_t found) const {
            return (found & kRepeated) == 0 ? found : repeats[found & ~kRepeated].front();
        }
        void appendTo(std::uint32_t found, std::vector<std::size_t>& positions) const;
        void clear() {
            numbers.clear();
            repeats.clear();
        }
    };

    void catchUp(const PackageList& list);
    void add(Package* package);
    void forgetBase();
    // Forgets every entry of its own; keeps the base.
    void clearOwn();
    // The counts of `package` added to `counts`, or taken off them.
    void count(ResolverStatistics& counts, const Package* package, bool takeOff) const;
    // The limit of the positions collected from the base: its entries past a prefix read drop out.
    std::size_t baseLimit(std::size_t limit) const {
        return prefixSize_ != kNone ? std::min(limit, baseCount_) : limit;
    }
    // collectPositions and collectNamePositions for the entries before `limit`.
    void collectPositionsBefore(const Package* package, std::vector<std::size_t>& positions, std::size_t limit) const;
    void collectNamePositionsBefore(PooledString name, std::vector<std::size_t>& positions, std::size_t limit) const;
    // contains, hasName and removalScheduled for the entries before `limit`.
    bool containsBefore(const Package* package, std::size_t limit) const;
    bool hasNameBefore(PooledString name, std::size_t limit) const;
    bool removalScheduledBefore(PooledString name, std::size_t limit) const;

    std::function<bool(const Package*)> installedNamed_;
    const NecessaryIndex* base_;
    BaseReads* baseReads_ = nullptr;
    BaseReads* reads_ = nullptr;
    std::size_t baseCount_ = 0;
    const Package* baseLast_ = nullptr;
    // Set by readPrefixOf: the base is read up to `prefixSize_` entries, counted `prefixCounts_`.
    std::size_t prefixSize_ = kNone;
    const Package* prefixLast_ = nullptr;
    ResolverStatistics prefixCounts_;

    std::size_t count_ = 0;
    const Package* last_ = nullptr;
    PositionsByAddress byPackage_;
    PositionsByAddress byName_;
    // The names taken away by the dummy removers of its own, each filed with the first position
    // of such a remover.
    AddressTable removalNames_;
    // The position of the last dummy remover of its own, or none.
    std::size_t lastRemover_ = kNone;
    // The watchers of each package and name asked about, as lists linked through
    // `subscriptions`; a list is dropped once an entry touched its watchers. For each watcher,
    // the position of the last entry that touched it, or none.
    struct Subscription {
        std::uint32_t watcher;
        std::uint32_t next;
    };
    static constexpr std::uint32_t kNoSubscription = AddressTable::kAbsent;
    struct Watching {
        AddressTable packages;
        AddressTable names;
        std::vector<Subscription> subscriptions;
        // Positions in 32 bits: a resolution and its trials hold a watcher for each note.
        std::vector<std::uint32_t> touchedAt;
        std::vector<std::uint32_t> touchedLog;
    };
    void subscribe(AddressTable& watched, const void* question, std::uint32_t watcher);
    void touch(AddressTable& watched, const void* question, std::size_t position);
    // Made with the first watcher: the index of each of a ladder's nested trials lives at once,
    // and nearly none of them watches anything.
    std::unique_ptr<Watching> watching_;
    static constexpr std::uint32_t kNotTouched = static_cast<std::uint32_t>(-1);
    bool watchLost_ = false;
    std::uint64_t watchGeneration_ = 0;
    ResolverStatistics statistics_;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};
