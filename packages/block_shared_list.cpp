/*
 * Stores a package list as consecutive blocks that are not changed once made, so several lists can
 * point at one block where their entries agree. Sharing is settled in the constructor, against the
 * lists handed to it; comparing and copying out then read the blocks in order.
 */
#include "packages/block_shared_list.h"

#include <algorithm>
#include <iterator>

BlockSharedList::BlockSharedList(const PackageList& list, const std::vector<const BlockSharedList*>& others)
    : size_(list.size()) {
    for (std::size_t first = 0; first < list.size(); first += kBlockLength) {
        const auto begin = list.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = list.begin() + static_cast<std::ptrdiff_t>(std::min(list.size(), first + kBlockLength));
        const std::size_t block = first / kBlockLength;
        std::shared_ptr<const PackageList> shared;
        for (const BlockSharedList* other : others) {
            if (block >= other->blocks_.size()) continue;
            const PackageList& theirs = *other->blocks_[block];
            // Lengths count too, so a short last block is shared only with one equally short: 1500
            // entries make blocks of 1024 and 476.
            if (std::equal(begin, end, theirs.begin(), theirs.end())) {
                shared = other->blocks_[block];
                break;
            }
        }
        blocks_.push_back(shared ? std::move(shared) : std::make_shared<const PackageList>(begin, end));
    }
}

bool BlockSharedList::startsLike(const PackageList& list, std::size_t count) const {
    if (count > size_ || count > list.size()) return false;
    for (std::size_t first = 0; first < count; first += kBlockLength) {
        const PackageList& block = *blocks_[first / kBlockLength];
        // The last block may matter only in part: a count of 1030 compares 6 entries of the
        // second.
        const std::size_t length = std::min(kBlockLength, count - first);
        if (!std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(length),
                        list.begin() + static_cast<std::ptrdiff_t>(first)))
            return false;
    }
    return true;
}

PackageList BlockSharedList::entries() const {
    PackageList list;
    list.reserve(size_);
    for (const std::shared_ptr<const PackageList>& block : blocks_) list.insert(list.end(), block->begin(), block->end());
    return list;
}
