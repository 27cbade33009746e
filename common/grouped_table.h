// `GroupedTable`: values filed under keys in one flat table, rebuilt as a whole. The repository's
// caches (packages by name, provided dependencies by name) hold tens of thousands of keys and are
// rebuilt after every change: a table of its own per key would cost an allocation per key, here
// there are two arrays in all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

template <typename Key, typename Value, typename Hash>
class GroupedTable {
public:
    // A key and the address of a value filed under it.
    using Entry = std::pair<Key, const Value*>;

    // Replaces the content with copies of the values of `entries`, grouped by key, in the order
    // of `entries` within a key. `Key{}` must not be among the keys: it marks a free slot. With
    // `positions`, it receives for each entry the position of its copy (see positionOf).
    void rebuild(const std::vector<Entry>& entries, std::vector<std::uint32_t>* positions = nullptr) {
        // At most half full, so probes stay short; the room is a multiple of 64 slots rather than
        // a power of two, which would leave up to three quarters of a table of tens of thousands of
        // keys empty.
        const std::size_t room = std::max<std::size_t>(64, (entries.size() * 2 + 63) / 64 * 64);
        slots_.assign(room, Slot{});
        for (const Entry& entry : entries) {
            Slot& slot = slots_[slotOf(entry.first)];
            slot.key = entry.first;
            ++slot.count;
        }
        std::uint32_t next = 0;
        for (Slot& slot : slots_) {
            slot.begin = next;
            next += slot.count;
            slot.count = 0;
        }
        values_.assign(entries.size(), Value());
        if (positions) positions->resize(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Slot& slot = slots_[slotOf(entries[i].first)];
            std::uint32_t position = slot.begin + slot.count++;
            values_[position] = *entries[i].second;
            if (positions) (*positions)[i] = position;
        }
    }

    // The position of a value of a span `find` gave, from 0 to the number of values: it names the
    // value until the next rebuild, so that facts about values can be kept beside the table.
    std::size_t positionOf(const Value& value) const { return static_cast<std::size_t>(&value - values_.data()); }

    // The values filed under `key`, in their order; empty when there are none. Valid until the
    // next rebuild.
    std::span<const Value> find(const Key& key) const {
        if (slots_.empty()) return {};
        const Slot& slot = slots_[slotOf(key)];
        if (slot.key == Key{}) return {};
        return std::span<const Value>(values_.data() + slot.begin, slot.count);
    }

private:
    struct Slot {
        Key key{};
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
    };

    std::size_t slotOf(const Key& key) const {
        // The hash mixed, then scaled to the room: its high bits pick the slot.
        const auto mixed = static_cast<std::uint32_t>((static_cast<std::uint64_t>(Hash()(key)) * 0x9e3779b97f4a7c15ULL) >> 32);
        const std::size_t room = slots_.size();
        std::size_t slot = static_cast<std::size_t>((static_cast<std::uint64_t>(mixed) * room) >> 32);
        while (!(slots_[slot].key == Key{}) && !(slots_[slot].key == key))
            if (++slot == room) slot = 0;
        return slot;
    }

    std::vector<Slot> slots_;
    std::vector<Value> values_;
};
