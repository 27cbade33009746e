// The starts of a pass record's steps are kept as small changes from the step before: every start
// must read back as pushed, whether its change fits (up to its very edges) or not, on either side
// of the steps kept in full, and after a cut.
#include "packages/step_starts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Start = StepStarts::Start;

// Starts moving on by the change of each case in turn, from a start that is not kept whole.
std::vector<Start> startsMovingBy(const std::vector<Start>& changes) {
    std::vector<Start> starts{{1000, 2000, 0}};
    for (std::size_t i = 0; starts.size() < 3 * StepStarts::kFullEvery + 5; ++i) {
        const Start& change = changes[i % changes.size()];
        const Start& before = starts.back();
        starts.push_back({before.position + change.position, before.listSize + change.listSize, change.part});
    }
    return starts;
}

void expectReadBack(const StepStarts& kept, const std::vector<Start>& starts) {
    ASSERT_EQ(kept.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(kept.at(i).position, starts[i].position) << i;
        EXPECT_EQ(kept.at(i).listSize, starts[i].listSize) << i;
        EXPECT_EQ(kept.at(i).part, starts[i].part) << i;
    }
}

TEST(StepStartsTest, StartsReadBackAsPushedWhateverTheirChanges) {
    const std::uint32_t back = static_cast<std::uint32_t>(-1);  // a step back, by wrapping
    const struct {
        const char* what;
        std::vector<Start> changes;  // position moved, list grown, part
    } cases[] = {
        {"none", {{0, 0, 0}}},
        {"the largest that fit", {{15, 255, 15}, {15, 0, 0}, {0, 255, 0}, {0, 0, 15}}},
        {"one past them", {{16, 0, 0}, {0, 256, 0}, {0, 0, 16}, {16, 256, 16}}},
        {"backwards", {{back, 0, 1}, {0, back, 2}, {3, 4, 5}}},
        {"fitting and not in turn", {{1, 1, 0}, {100000, 70000, 300}, {2, 3, 1}, {0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Start> starts = startsMovingBy(c.changes);
        StepStarts kept;
        for (const Start& start : starts) kept.push_back(start);
        expectReadBack(kept, starts);
        kept.shrink_to_fit();
        expectReadBack(kept, starts);
    }
}

TEST(StepStartsTest, StartsPushedAfterACutFollowOnFromTheStartsKept) {
    const std::vector<Start> starts = startsMovingBy({{1, 2, 0}, {20, 0, 1}, {0, 300, 2}});
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, StepStarts::kFullEvery, StepStarts::kFullEvery + 2,
                                  starts.size() - 1, starts.size(), starts.size() + 4}) {
        SCOPED_TRACE(cut);
        StepStarts kept;
        for (const Start& start : starts) kept.push_back(start);
        kept.truncate(cut);
        // The steps cut are made again, otherwise.
        std::vector<Start> expected(starts.begin(),
                                    starts.begin() + static_cast<std::ptrdiff_t>(std::min(cut, starts.size())));
        for (std::size_t i = expected.size(); i < starts.size(); ++i) {
            const Start again{starts[i].position + 3, starts[i].listSize + 1, starts[i].part};
            kept.push_back(again);
            expected.push_back(again);
        }
        expectReadBack(kept, expected);
    }
}

}  // namespace
