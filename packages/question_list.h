// `QuestionList`: the numbers of the packages the steps of a pass record asked about, in runs
// (one per step), each number but a run's first kept as its change from the one before: a byte
// for most, three or seven bytes for the rest. Packages met together are numbered together, so the numbers
// a step asks about lie close: four bytes each were a large part of a kept record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class QuestionList {
public:
    // Where a question begins.
    std::size_t size() const { return bytes_.size(); }
    // Appends `number`; the first of a run is kept whole, for a reading to start there.
    void push(std::uint32_t number, bool startsRun) {
        // Most questions go on a run by a byte's change, in room the list has: in line.
        const auto change = static_cast<std::int64_t>(number) - static_cast<std::int64_t>(last_);
        if (!startsRun && change >= -126 && change <= 127 && bytes_.size() < bytes_.capacity()) {
            last_ = number;
            bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(change)));
            return;
        }
        pushFar(number, startsRun);
    }
    // The place of the first question from `from` (where a run starts) up to `end` for which
    // `matches(number)` holds; `end` when none does.
    template <typename Matches>
    std::size_t find(std::size_t from, std::size_t end, Matches matches) const {
        std::uint32_t number = 0;
        for (std::size_t at = from; at < end;) {
            const std::size_t next = decode(at, number);
            if (matches(number)) return at;
            at = next;
        }
        return end;
    }
    // Calls `visit(number)` for each question from `from` (where a run starts) up to `end`.
    template <typename Visit>
    void forEach(std::size_t from, std::size_t end, Visit visit) const {
        find(from, end, [&visit](std::uint32_t number) {
            visit(number);
            return false;
        });
    }
    // Keeps the questions before `end` (where a run starts), the last run starting at
    // `lastRunFrom`: a question pushed next may go on with it.
    void truncate(std::size_t end, std::size_t lastRunFrom);
    void shrink_to_fit() { bytes_.shrink_to_fit(); }

private:
    // Reads the question at `at` into `number` (the one before it in its run on entry); answers
    // where the next begins. A record is searched question by question: the byte's change, most
    // questions, is read in line.
    std::size_t decode(std::size_t at, std::uint32_t& number) const {
        const std::uint8_t first = bytes_[at];
        if (first == kRunStart || first == kWider) return decodeFar(at, number);
        number += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(first)));
        return at + 1;
    }
    // push and decode for the rest: a run's start, a wider change, a list without room.
    void pushFar(std::uint32_t number, bool startsRun);
    std::size_t decodeFar(std::size_t at, std::uint32_t& number) const;

    static constexpr std::uint8_t kWider = 0x80;     // a 16-bit change follows
    static constexpr std::uint8_t kRunStart = 0x81;  // the whole number follows, 7 bits a byte
    static constexpr std::uint16_t kWhole = 0x8000;  // after kWider: the whole number follows
    static constexpr std::size_t kFirstRoom = 24;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t last_ = 0;
};
