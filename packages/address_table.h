// `AddressTable`: numbers filed under object addresses in one flat table (open addressing, at
// most three quarters full, entries never removed one by one). The resolver asks such tables on
// every step of every trial: a node-based map would allocate per entry and free per entry when
// emptied, here emptying is one pass over a single array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AddressTable {
public:
    static constexpr std::uint32_t kAbsent = static_cast<std::uint32_t>(-1);

    // The number filed under `address`; kAbsent when none is.
    std::uint32_t find(const void* address) const {
        // A table emptied keeps its room: an empty one answers without a probe.
        if (size_ == 0) return kAbsent;
        const std::size_t slot = slotOf(address);
        return addresses_[slot] ? numbers_[slot] : kAbsent;
    }
    // Where the number filed under `address` is kept; null when none is. Valid until the next
    // address is filed.
    std::uint32_t* lookup(const void* address) {
        if (size_ == 0) return nullptr;
        const std::size_t slot = slotOf(address);
        return addresses_[slot] ? &numbers_[slot] : nullptr;
    }
    // Where the number filed under `address` is kept, filing `number` under it first when none is
    // (a null address is never filed). Valid until the next address is filed.
    std::uint32_t& findOrAdd(const void* address, std::uint32_t number) {
        // One probe serves both: a new address goes to the free slot that ended it.
        if (!addresses_.empty()) {
            const std::size_t slot = slotOf(address);
            if (addresses_[slot]) return numbers_[slot];
            if (!tooFull(size_ + 1)) return fileAt(slot, address, number);
        }
        return addGrown(address, number);
    }
    // The number of addresses filed.
    std::size_t size() const { return size_; }
    // Makes room for `count` addresses in all, so that filing them does not grow the table.
    void reserve(std::size_t count) {
        if (tooFull(count)) growTo(count + count / 2);
    }
    // Forgets every address; keeps the room.
    void clear();

private:
    // At most three quarters full: probes stay short, and a table of many addresses (every package
    // of a resolution) takes a third less room than at half.
    bool tooFull(std::size_t count) const { return count * 4 > addresses_.size() * 3; }
    std::size_t slotOf(const void* address) const {
        // The address mixed, then scaled to the room: the high bits of the mix pick the slot.
        const std::uint64_t mixed = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)) * 0x9e3779b97f4a7c15ULL;
        const std::size_t room = addresses_.size();
        std::size_t slot = static_cast<std::size_t>(((mixed >> 32) * room) >> 32);
        while (addresses_[slot] && addresses_[slot] != address)
            if (++slot == room) slot = 0;
        return slot;
    }
    // Refiles every address in a table of at least `room` slots (and twice the old room below
    // kDoubledBelow slots, half as many again from there).
    void growTo(std::size_t room);
    std::uint32_t& fileAt(std::size_t slot, const void* address, std::uint32_t number) {
        addresses_[slot] = address;
        numbers_[slot] = number;
        ++size_;
        return numbers_[slot];
    }
    // Files a new address after growing the table.
    std::uint32_t& addGrown(const void* address, std::uint32_t number);
    static constexpr std::size_t kDoubledBelow = 65536;

    // The slots in two arrays of one size, a multiple of 8 or zero: twelve bytes a slot instead
    // of a padded sixteen, and a probe reads the addresses alone. A null address marks a free
    // slot. A large table grows by half, not doubled: a doubled table of a hundred thousand
    // addresses (every package of a large catalogue) may stand up to five eighths empty for the
    // rest of the run.
    std::vector<const void*> addresses_;
    std::vector<std::uint32_t> numbers_;
    std::size_t size_ = 0;
};
