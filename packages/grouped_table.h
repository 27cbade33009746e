// `GroupedTable`: values filed under keys in one flat table, rebuilt as a whole. The repository's
// caches (packages by name, provided dependencies by name) hold tens of thousands of keys and are
// rebuilt after every change: a table of its own per key would cost an allocation per key, here
// there are three arrays in all.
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
        // Sized by the distinct keys, not by the entries: many entries share a key (the versions
        // of a package share its name), and the table lives for the whole run. The old content
        // goes first, so that the old and the new arrays are never held together.
        keys_.clear();
        keys_.shrink_to_fit();
        begins_.clear();
        begins_.shrink_to_fit();
        const std::size_t keyCount = countKeys(entries);
        keys_.assign(roomFor(keyCount), Key{});
        // Each slot's count, summed into where its values end; filling backwards from there
        // leaves each slot's begin where its values start and keeps the order within a key. A
        // slot's values run up to the next slot's begin, so no count is kept.
        begins_.assign(keys_.size() + 1, 0);
        for (const Entry& entry : entries) {
            const std::size_t slot = slotOf(entry.first);
            keys_[slot] = entry.first;
            ++begins_[slot];
        }
        for (std::size_t slot = 1; slot < keys_.size(); ++slot) begins_[slot] += begins_[slot - 1];
        begins_.back() = static_cast<std::uint32_t>(entries.size());
        values_.clear();
        values_.shrink_to_fit();
        values_.resize(entries.size());
        if (positions) positions->resize(entries.size());
        for (std::size_t i = entries.size(); i-- > 0;) {
            const std::uint32_t position = --begins_[slotOf(entries[i].first)];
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
        if (keys_.empty()) return {};
        const std::size_t slot = slotOf(key);
        if (keys_[slot] == Key{}) return {};
        return std::span<const Value>(values_.data() + begins_[slot], begins_[slot + 1] - begins_[slot]);
    }

private:
    // Room for `keyCount` keys, at most two thirds full so that probes stay short; a multiple of
    // 64 slots rather than a power of two, which would leave up to three quarters of a table of
    // tens of thousands of keys empty.
    static std::size_t roomFor(std::size_t keyCount) {
        return std::max<std::size_t>(64, (keyCount * 3 / 2 + 63) / 64 * 64);
    }

    // The slot of `key` in `keys`: where it is, or the free slot where it goes.
    static std::size_t slotIn(const std::vector<Key>& keys, const Key& key) {
        // The hash mixed, then scaled to the room: its high bits pick the slot.
        const auto mixed = static_cast<std::uint32_t>((static_cast<std::uint64_t>(Hash()(key)) * 0x9e3779b97f4a7c15ULL) >> 32);
        const std::size_t room = keys.size();
        std::size_t slot = static_cast<std::size_t>((static_cast<std::uint64_t>(mixed) * room) >> 32);
        while (!(keys[slot] == Key{}) && !(keys[slot] == key))
            if (++slot == room) slot = 0;
        return slot;
    }
    std::size_t slotOf(const Key& key) const { return slotIn(keys_, key); }

    // The number of distinct keys of `entries`, counted in a scratch table as roomy as if each
    // entry had a key of its own (freed before the table is made).
    static std::size_t countKeys(const std::vector<Entry>& entries) {
        std::vector<Key> seen(roomFor(entries.size()), Key{});
        std::size_t count = 0;
        for (const Entry& entry : entries) {
            Key& slot = seen[slotIn(seen, entry.first)];
            if (slot == Key{}) {
                slot = entry.first;
                ++count;
            }
        }
        return count;
    }

    // The slots: each key, and where its values begin in `values_` (one more begin closes the
    // last slot's values). Two arrays: a probe reads the keys alone, and no padding.
    std::vector<Key> keys_;
    std::vector<std::uint32_t> begins_;
    std::vector<Value> values_;
};
