#include "common/address_table.h"

#include <algorithm>

std::uint32_t& AddressTable::findOrAdd(const void* address, std::uint32_t number) {
    if (std::uint32_t* known = lookup(address)) return *known;
    // At most half full, so probes stay short; only a new address makes it grow.
    if ((size_ + 1) * 2 > slots_.size()) growTo(0);
    Slot& slot = slots_[slotOf(address)];
    slot = Slot{address, number};
    ++size_;
    return slot.number;
}

void AddressTable::clear() {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
}

void AddressTable::growTo(std::size_t room) {
    // Small to start with: a trial resolution files a few dozen addresses.
    std::size_t size = std::max<std::size_t>(32, slots_.size() * 2);
    while (size < room) size *= 2;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& slot : old)
        if (slot.address) slots_[slotOf(slot.address)] = slot;
}
