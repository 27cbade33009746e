/*
 * Writes and reads the entries that need more than the header's in-line path, and cuts the list
 * back. A change means something only beside the number before it, so readings begin at a run's
 * start and last_ must match the last entry kept.
 */
#include "packages/question_list.h"

void QuestionList::pushFar(std::uint32_t number, bool startsRun) {
    // Most records ask a handful of questions: their first room is the least a heap block holds,
    // not grown a byte, two and four at a time.
    if (bytes_.capacity() == 0) bytes_.reserve(kFirstRoom);
    const auto change = static_cast<std::int64_t>(number) - static_cast<std::int64_t>(last_);
    last_ = number;
    if (startsRun) {
        // Whole, seven bits a byte, the last byte's top bit clear.
        bytes_.push_back(kRunStart);
        // Low bits go first: 300 becomes AC 02 after the marker.
        for (; number >= 0x80; number >>= 7) bytes_.push_back(static_cast<std::uint8_t>(number | 0x80));
        bytes_.push_back(static_cast<std::uint8_t>(number));
        return;
    }
    // -128 and -127 are left out because their bytes, 0x80 and 0x81, are the markers.
    if (change >= -126 && change <= 127) {
        bytes_.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(change)));
        return;
    }
    bytes_.push_back(kWider);
    // -32768 would read as kWhole, so it takes the long form. A change of 300 is stored as 80 2C
    // 01.
    const bool wide = change >= -32767 && change <= 32767;
    const std::uint16_t half = wide ? static_cast<std::uint16_t>(static_cast<std::int16_t>(change)) : kWhole;
    bytes_.push_back(static_cast<std::uint8_t>(half));
    bytes_.push_back(static_cast<std::uint8_t>(half >> 8));
    if (wide) return;
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(number >> shift));
}

std::size_t QuestionList::decodeFar(std::size_t at, std::uint32_t& number) const {
    const std::uint8_t first = bytes_[at];
    if (first == kRunStart) {
        number = 0;
        for (int shift = 0;; shift += 7) {
            const std::uint8_t part = bytes_[++at];
            number |= static_cast<std::uint32_t>(part & 0x7F) << shift;
            if (!(part & 0x80)) return at + 1;
        }
    }
    if (first != kWider) {
        // Sign extension lets the unsigned sum wrap downwards: FF takes 10 to 9.
        number += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(first)));
        return at + 1;
    }
    const auto half = static_cast<std::uint16_t>(bytes_[at + 1] | bytes_[at + 2] << 8);
    if (half != kWhole) {
        number += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(half)));
        return at + 3;
    }
    number = 0;
    for (int shift = 0; shift < 32; shift += 8)
        number |= static_cast<std::uint32_t>(bytes_[at + 3 + shift / 8]) << shift;
    return at + 7;
}

void QuestionList::truncate(std::size_t end, std::size_t lastRunFrom) {
    bytes_.resize(end);
    // The bytes hold no running total, so the last run is replayed to recover it; an empty range
    // leaves 0, where readings also start.
    last_ = 0;
    forEach(lastRunFrom, end, [this](std::uint32_t number) { last_ = number; });
}
