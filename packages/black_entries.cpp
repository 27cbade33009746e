/*
 * Finds why a package is on a black list by asking an index instead of searching the lists. Each
 * entry names the list a package was added to and points at the reason stored there. Taking a list
 * over moves no entries: `top()` leads from the original holder to the list that now owns it,
 * whose depth and counting flag apply. Map, index, size and digest must change together.
 */
#include "packages/black_entries.h"

#include <algorithm>
#include <cassert>
#include <utility>

const ReasonPtr* BlackEntries::reasonAt(const Package* package, int depth) const {
    const std::vector<Entry>* entries = find(package);
    if (!entries) return nullptr;
    const ReasonPtr* nearest = nullptr;
    int nearestDepth = -1;
    for (const Entry& entry : *entries) {
        const OwnBlackList* list = entry.holder->top();
        // With `depth` 5 and counting lists at depths 2, 4 and 7, the one at 4 wins; on equal
        // depths the entry met first stays.
        if (list->counting_ && list->depth_ <= depth && list->depth_ > nearestDepth) {
            nearest = entry.reason;
            nearestDepth = list->depth_;
        }
    }
    return nearest;
}

const ReasonPtr* BlackEntries::reasonIn(const Package* package, const OwnBlackList& list) const {
    const std::vector<Entry>* entries = find(package);
    if (!entries) return nullptr;
    for (const Entry& entry : *entries)
        if (entry.holder->top() == &list) return entry.reason;
    return nullptr;
}

void BlackEntries::file(const Package* package, Entry entry) {
    // The next free number is offered: with 5 lists a new package gets 5 and a sixth list is
    // appended, while a known one gets back its number below 5. Lists emptied later must stay in
    // place, or these numbers would point at the wrong ones.
    const std::uint32_t number = numbers_.findOrAdd(package, static_cast<std::uint32_t>(lists_.size()));
    if (number == lists_.size()) lists_.emplace_back();
    lists_[number].push_back(entry);
}

void BlackEntries::unfile(const Package* package, const ReasonPtr* reason) {
    std::vector<Entry>* entries = find(package);
    if (entries) std::erase_if(*entries, [reason](const Entry& entry) { return entry.reason == reason; });
}

OwnBlackList::~OwnBlackList() {
    // The owner at the top unfiles for the lists it took, while their reasons still exist.
    if (takenBy_) return;
    forEach([this](const Package* package, const ReasonPtr& reason) { entries_->unfile(package, &reason); });
}

OwnBlackList* OwnBlackList::top() {
    // Each list on the way is pointed at the one two steps up: a ladder's lists, taken one by one
    // into the next, are a chain as long as the ladder, walked a few steps a question.
    OwnBlackList* list = this;
    while (list->takenBy_) {
        if (list->takenBy_->takenBy_) list->takenBy_ = list->takenBy_->takenBy_;
        list = list->takenBy_;
    }
    return list;
}

bool OwnBlackList::add(Package* package, const ReasonPtr& reason) {
    assert(!takenBy_);
    if (contains(package)) return false;
    auto entry = own_.emplace(package, reason).first;
    ++size_;
    digest_.add(package);
    // The index keeps the address of the stored reason, so the map must not move its values.
    entries_->file(package, BlackEntries::Entry{this, &entry->second});
    return true;
}

void OwnBlackList::take(std::unique_ptr<OwnBlackList> other, const Package* shared) {
    assert(!takenBy_ && !other->takenBy_ && other->entries_ == entries_);
    // Left in both lists, `shared` would count twice: sizes 3 and 2 must give 4. Any other package
    // in both would break the sum likewise.
    if (shared) other->drop(shared);
    size_ += other->size_;
    digest_ = digest_ + other->digest_;
    other->takenBy_ = this;
    taken_.push_back(std::move(other));
}

void OwnBlackList::drop(const Package* package) {
    assert(!takenBy_);
    std::vector<BlackEntries::Entry>* entries = entries_->find(package);
    if (!entries) return;
    for (auto entry = entries->begin(); entry != entries->end(); ++entry) {
        if (entry->holder->top() != this) continue;
        // Copied first, as the erase invalidates `entry`.
        OwnBlackList* holder = entry->holder;
        entries->erase(entry);
        holder->own_.erase(const_cast<Package*>(package));
        // Only the top list's size and digest are kept current, not those of a taken holder.
        --size_;
        digest_.remove(package);
        return;
    }
}

const OwnBlackList::Map& OwnBlackList::asMap(Map& scratch) const {
    // The result refers to `own_` or to `scratch`, so it lasts only as long as that map stays
    // unchanged.
    if (taken_.empty()) return own_;
    scratch.clear();
    forEach([&scratch](Package* package, const ReasonPtr& reason) { scratch.emplace(package, reason); });
    return scratch;
}

const ReasonPtr* OwnBlackList::walkFor(const Package* package) const {
    auto found = own_.find(const_cast<Package*>(package));
    if (found != own_.end()) return &found->second;
    for (const auto& taken : taken_)
        if (const ReasonPtr* reason = taken->walkFor(package)) return reason;
    return nullptr;
}
