// `BlackEntries` and `OwnBlackList`: the black lists of a resolution's live resolvers. A trial
// reads its parent's black list instead of copying it, and trials run nested, one at a time, so
// the live resolvers are one chain whose lists are asked together at every question whether a
// package is black-listed. Each resolver owns an `OwnBlackList`; `BlackEntries` files the entries
// of them all by package, so that a question is one lookup, not a walk of the chain.
//
// A list may take another whole: a resolver taking a trial's end takes the trial's list, as long
// as the rungs of a ladder below it. Its entries stay where they are, in the table and in their
// maps; from then on they count as the taker's, found through the union of the two lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "packages/address_table.h"
#include "packages/black_list_digest.h"
#include "packages/package.h"
#include "packages/resolver_reason.h"

class OwnBlackList;

class BlackEntries {
public:
    // The reason of `package` in the list counting (OwnBlackList::setCounting) of the greatest
    // depth not above `depth`; null when no such list holds it.
    const ReasonPtr* reasonAt(const Package* package, int depth) const;
    // The reason of `package` in `list` (with the lists it took); null when it does not hold it.
    const ReasonPtr* reasonIn(const Package* package, const OwnBlackList& list) const;

private:
    friend class OwnBlackList;
    struct Entry {
        OwnBlackList* holder;     // the list whose own map holds the entry
        const ReasonPtr* reason;  // in that map, which keeps its nodes where they are
    };
    void file(const Package* package, Entry entry);
    // Takes out the entry whose reason is `reason`.
    void unfile(const Package* package, const ReasonPtr* reason);
    // The entries of `package`; null when it never had any.
    const std::vector<Entry>* find(const Package* package) const {
        const std::uint32_t number = numbers_.find(package);
        return number == AddressTable::kAbsent ? nullptr : &lists_[number];
    }
    std::vector<Entry>* find(const Package* package) {
        const std::uint32_t number = numbers_.find(package);
        return number == AddressTable::kAbsent ? nullptr : &lists_[number];
    }

    // A flat table: a ladder's trials file and take back their entries by the thousand.
    AddressTable numbers_;
    std::vector<std::vector<Entry>> lists_;
};

class OwnBlackList {
public:
    using Map = PackageMap<ReasonPtr>;

    // An empty list of a resolver `depth` trials deep, counting, filing its entries in `entries`
    // (which must outlive it).
    OwnBlackList(BlackEntries& entries, int depth) : entries_(&entries), depth_(depth) {}
    // Takes its entries (those of the lists it took included) out of the table, unless another
    // list took it.
    ~OwnBlackList();
    OwnBlackList(const OwnBlackList&) = delete;
    OwnBlackList& operator=(const OwnBlackList&) = delete;

    // The operations below are for a list no other list took.

    // Adds `package` with `reason`; false when this list holds it already (it is left as it was).
    bool add(Package* package, const ReasonPtr& reason);
    // The number of packages held, those of the lists taken included.
    std::size_t size() const { return size_; }
    const BlackListDigest& digest() const { return digest_; }
    bool contains(const Package* package) const { return entries_->reasonIn(package, *this) != nullptr; }
    // Whether the entries count for BlackEntries::reasonAt: a trial's end kept after its resolver
    // is gone does not.
    void setCounting(bool counting) { counting_ = counting; }
    // Takes `other` whole, but for its entry of `shared`, which both hold (null: none): the two
    // must hold no other package in common. Its entries keep their reasons and count as this
    // list's from now on, without being touched one by one.
    void take(std::unique_ptr<OwnBlackList> other, const Package* shared);
    // Drops the entry of `package` (none: nothing changes).
    void drop(const Package* package);
    // Calls `visit(package, reason)` for every entry, in no particular order.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        for (const auto& [package, reason] : own_) visit(package, reason);
        for (const auto& taken : taken_) taken->forEach(visit);
    }
    // Every entry in one map: `own` itself when nothing was taken, else `scratch` filled.
    const Map& asMap(Map& scratch) const;
    // The reason of `package` found by a walk of the maps, not through the table (a check of it).
    const ReasonPtr* walkFor(const Package* package) const;

private:
    friend class BlackEntries;
    // The list that took this one (through those that took it in turn), or this list itself;
    // shortens the way for the next time.
    OwnBlackList* top();

    BlackEntries* entries_;
    Map own_;
    std::vector<std::unique_ptr<OwnBlackList>> taken_;
    // The list that took this one, or one that took that one in turn; null while none did.
    OwnBlackList* takenBy_ = nullptr;
    // While no list took this one: its resolver's depth, whether its entries count, its size and
    // digest with the lists it took.
    int depth_;
    bool counting_ = true;
    std::size_t size_ = 0;
    BlackListDigest digest_;
};
