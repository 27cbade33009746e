// The passes a resolution keeps hold their lists in blocks shared with the other kept lists: a
// list must read back as it was kept whatever it shares, and a block is shared only where the
// entries are the same.
#include "packages/block_shared_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

class BlockSharedListTest : public ::testing::Test {
protected:
    // A list of `size` entries, the entry at `changed` (if any) another package.
    PackageList list(std::size_t size, std::size_t changed = static_cast<std::size_t>(-1)) {
        PackageList entries;
        for (std::size_t i = 0; i < size; ++i) entries.push_back(&packages_[i == changed ? 1 : 0]);
        return entries;
    }

    static constexpr std::size_t kBlock = BlockSharedList::kBlockLength;
    Package packages_[2] = {Package("a", "1.0"), Package("b", "1.0")};
};

TEST_F(BlockSharedListTest, AListReadsBackAsKeptWhateverItShares) {
    const PackageList first = list(2 * kBlock + 5);
    const BlockSharedList kept(first, {});
    const struct {
        const char* what;
        PackageList entries;
    } cases[] = {
        {"the same entries", first},
        {"one entry changed in the second block", list(2 * kBlock + 5, kBlock + 3)},
        {"shorter, ending inside a block", list(kBlock + 1)},
        {"longer", list(3 * kBlock + 7)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        const BlockSharedList shared(c.entries, {&kept});
        EXPECT_EQ(shared.size(), c.entries.size()) << c.what;
        EXPECT_EQ(shared.entries(), c.entries) << c.what;
        EXPECT_TRUE(shared.startsLike(c.entries, c.entries.size())) << c.what;
        // The kept list is left as it was.
        EXPECT_EQ(kept.entries(), first) << c.what;
    }
}

TEST_F(BlockSharedListTest, AListStartsLikeAnotherUpToItsFirstDifferentEntry) {
    const BlockSharedList kept(list(2 * kBlock + 5), {});
    const PackageList other = list(2 * kBlock + 5, kBlock + 3);
    EXPECT_TRUE(kept.startsLike(other, kBlock + 3));
    EXPECT_FALSE(kept.startsLike(other, kBlock + 4));
    // Past the end of either list nothing is alike.
    EXPECT_FALSE(kept.startsLike(list(kBlock), kBlock + 1));
    EXPECT_FALSE(kept.startsLike(list(3 * kBlock), 2 * kBlock + 6));
    EXPECT_TRUE(kept.startsLike(list(3 * kBlock), 2 * kBlock + 5));
}

}  // namespace
