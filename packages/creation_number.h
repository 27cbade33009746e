// Ordering "by identity" that does not depend on where objects happen to be allocated: every
// object that is kept in such an order takes a number from one process-wide counter when it is
// made, and sets and maps compare those numbers. Two runs that make the same objects in the same
// order therefore walk their sets in the same order.
#pragma once

#include <cstdint>
#include <memory>

// The next creation number: 1 for the first call of the process, then increasing by one.
// Thread-safe; never returns 0 (0 is what a null pointer orders as).
std::uint64_t nextCreationNumber();

// Orders pointers to objects that have `creationNumber()` by that number; a null pointer sorts
// before every object. Works on plain and shared pointers alike.
struct ByIdentity {
    template <typename T>
    bool operator()(const T* a, const T* b) const {
        return numberOf(a) < numberOf(b);
    }
    template <typename T>
    bool operator()(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) const {
        return numberOf(a.get()) < numberOf(b.get());
    }

private:
    template <typename T>
    static std::uint64_t numberOf(const T* object) {
        return object ? object->creationNumber() : 0;
    }
};
