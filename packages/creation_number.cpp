/*
 * Numbers objects through one atomic counter; relaxed order suffices for uniqueness.
 */
#include "packages/creation_number.h"

#include <atomic>

std::uint64_t nextCreationNumber() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}
