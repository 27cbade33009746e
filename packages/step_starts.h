// `StepStarts`: where each step of a pass record began (the work loop's position, the list's size
// and the part), kept as the change from the step before in 16 bits. The steps of a pass move on
// by a few positions and entries at most and make parts of a few requirements: a full entry each
// was the largest part of the records a resolution keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class StepStarts {
public:
    struct Start {
        std::uint32_t position;
        std::uint32_t listSize;
        std::uint32_t part;
        bool operator==(const Start&) const = default;
    };
    // A step every so many is kept in full: reading one decodes at most as many changes.
    static constexpr std::size_t kFullEvery = 16;

    std::size_t size() const { return changes_.size(); }
    bool empty() const { return changes_.empty(); }
    void push_back(const Start& start);
    Start at(std::size_t index) const;
    // Keeps the first `count` starts (at most the size).
    void truncate(std::size_t count);
    void shrink_to_fit();

private:
    // A change: the position's in the top 4 bits, the part in the next 4, the list's in the
    // low 8. A start that differs otherwise is kept whole in `unfit_`, its change kUnfit.
    static constexpr std::uint16_t kUnfit = 0xFFFF;
    static std::uint16_t changeFrom(const Start& before, const Start& start);
    static Start applied(const Start& before, std::uint16_t change);

    std::vector<Start> full_;  // the start of every kFullEvery-th step
    static constexpr std::size_t kFirstChanges = 12;
    std::vector<std::uint16_t> changes_;
    std::vector<std::pair<std::uint32_t, Start>> unfit_;  // by index, ascending
    Start last_{};                                        // the last start pushed
};
