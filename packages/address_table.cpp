#include "packages/address_table.h"

#include <algorithm>
#include <utility>

std::uint32_t& AddressTable::addGrown(const void* address, std::uint32_t number) {
    growTo(0);
    return fileAt(slotOf(address), address, number);
}

void AddressTable::clear() {
    if (size_ == 0) return;
    // The numbers of free slots are never read.
    std::fill(addresses_.begin(), addresses_.end(), nullptr);
    size_ = 0;
}

void AddressTable::growTo(std::size_t room) {
    // Small to start with: a trial resolution files a few dozen addresses, and many of its tables
    // (its requested packages and their names) a handful; a ladder's trials, nested a thousand
    // deep, hold them all at once. Doubled while small, as refiling more often would cost more
    // than the room saved.
    const std::size_t old = addresses_.size();
    const std::size_t grown = old < kDoubledBelow ? 2 * old : old + old / 2;
    const std::size_t size = (std::max<std::size_t>({8, grown, room}) + 7) / 8 * 8;
    std::vector<const void*> oldAddresses = std::move(addresses_);
    std::vector<std::uint32_t> oldNumbers = std::move(numbers_);
    addresses_.assign(size, nullptr);
    numbers_.assign(size, 0);
    for (std::size_t at = 0; at < oldAddresses.size(); ++at) {
        if (!oldAddresses[at]) continue;
        const std::size_t slot = slotOf(oldAddresses[at]);
        addresses_[slot] = oldAddresses[at];
        numbers_[slot] = oldNumbers[at];
    }
}
