/*
 * Keeps a growing list of step starts in little room. Every kFullEvery-th start is stored whole
 * and those between as 16-bit changes from the one before; a change that does not fit is marked,
 * and its start is kept whole in a side list. Reading rebuilds a start from the last whole one at
 * or before it, so a lookup walks fewer than kFullEvery changes.
 */
#include "packages/step_starts.h"

#include <algorithm>

std::uint16_t StepStarts::changeFrom(const Start& before, const Start& start) {
    if (start.position < before.position || start.listSize < before.listSize) return kUnfit;
    const std::uint32_t moved = start.position - before.position;
    const std::uint32_t grown = start.listSize - before.listSize;
    if (moved > 0xF || start.part > 0xF || grown > 0xFF) return kUnfit;
    // Four bits for the move, four for the part itself, eight for the growth: 2, 3 and 5 pack to
    // 0x2305.
    return static_cast<std::uint16_t>(moved << 12 | start.part << 8 | grown);
}

StepStarts::Start StepStarts::applied(const Start& before, std::uint16_t change) {
    return {before.position + (change >> 12), before.listSize + (change & 0xFFu), (change >> 8) & 0xFu};
}

void StepStarts::push_back(const Start& start) {
    const std::size_t index = changes_.size();
    // A trial's pass makes a few steps of its own: its first room is the least a heap block holds.
    if (changes_.capacity() == 0) changes_.reserve(kFirstChanges);
    if (index % kFullEvery == 0) {
        full_.push_back(start);
        changes_.push_back(0);
    } else {
        const std::uint16_t change = changeFrom(last_, start);
        if (change == kUnfit) unfit_.emplace_back(static_cast<std::uint32_t>(index), start);
        changes_.push_back(change);
    }
    last_ = start;
}

StepStarts::Start StepStarts::at(std::size_t index) const {
    const std::size_t first = index - index % kFullEvery;
    Start start = full_.at(first / kFullEvery);
    for (std::size_t step = first + 1; step <= index; ++step) {
        const std::uint16_t change = changes_[step];
        if (change != kUnfit) {
            start = applied(start, change);
            continue;
        }
        // The side list is in rising index order because push_back appends to it, so a binary
        // search finds the marked entry.
        auto whole = std::partition_point(unfit_.begin(), unfit_.end(),
                                          [step](const auto& entry) { return entry.first < step; });
        start = whole->second;
    }
    return start;
}

void StepStarts::truncate(std::size_t count) {
    if (count >= changes_.size()) return;
    changes_.resize(count);
    // Rounds up: with a whole start every 8 entries, keeping 9 entries would keep 2 whole starts.
    full_.resize((count + kFullEvery - 1) / kFullEvery);
    unfit_.erase(
        std::partition_point(unfit_.begin(), unfit_.end(), [count](const auto& entry) { return entry.first < count; }),
        unfit_.end());
    // The next push_back measures its change from last_; with nothing kept it stores a whole start
    // and does not read last_.
    if (count > 0) last_ = at(count - 1);
}

void StepStarts::shrink_to_fit() {
    full_.shrink_to_fit();
    changes_.shrink_to_fit();
    unfit_.shrink_to_fit();
}
