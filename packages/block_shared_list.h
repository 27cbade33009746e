// `BlockSharedList`: a package list kept in blocks of a fixed length, each block shared with the
// other lists that hold the same entries at the same place. The passes a resolution keeps for its
// trials end with lists that are mostly, often wholly, alike: a full copy each held them dozens
// of times over.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "packages/package.h"

class BlockSharedList {
public:
    static constexpr std::size_t kBlockLength = 1024;

    BlockSharedList() = default;
    // `list`'s entries; a block equal to the one at the same place of one of `others` is shared
    // with it.
    BlockSharedList(const PackageList& list, const std::vector<const BlockSharedList*>& others);

    std::size_t size() const { return size_; }
    // True when the first `count` entries here and in `list` are the same (false when either is
    // shorter).
    bool startsLike(const PackageList& list, std::size_t count) const;
    // The entries as one list.
    PackageList entries() const;

private:
    std::vector<std::shared_ptr<const PackageList>> blocks_;
    std::size_t size_ = 0;
};
