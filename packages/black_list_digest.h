// `BlackListDigest`: a set of packages (a black list) reduced to its size and two sums of
// independently mixed addresses, kept up to date one package at a time. The digest of a union of
// disjoint sets is the sum of their digests, so a trial nested a thousand deep has the digest of
// its whole chain's black list without a walk of the chain. Equal sets give equal digests whatever
// the order; two different sets of one size would need two 64-bit sums to agree by chance.
#pragma once

#include <cstddef>
#include <cstdint>

class BlackListDigest {
public:
    // Adds `package`; one added twice counts twice.
    void add(const void* package) {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(package));
        ++size_;
        first_ += mixed(address);
        second_ += mixed(address ^ kSecondKey);
    }
    // Takes out `package`, added before.
    void remove(const void* package) {
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(package));
        --size_;
        first_ -= mixed(address);
        second_ -= mixed(address ^ kSecondKey);
    }
    // The digest of both sets together (a package of both counts twice).
    BlackListDigest operator+(const BlackListDigest& other) const {
        BlackListDigest sum = *this;
        sum.size_ += other.size_;
        sum.first_ += other.first_;
        sum.second_ += other.second_;
        return sum;
    }
    std::size_t size() const { return size_; }
    // A number for hash tables.
    std::uint64_t hash() const { return first_; }
    bool operator==(const BlackListDigest& other) const = default;

private:
    static constexpr std::uint64_t kSecondKey = 0x9e3779b97f4a7c15ULL;
    // A bijective mix of 64 bits in which every bit of the input moves about half of the output's.
    static std::uint64_t mixed(std::uint64_t value) {
        value ^= value >> 30;
        value *= 0xbf58476d1ce4e5b9ULL;
        value ^= value >> 27;
        value *= 0x94d049bb133111ebULL;
        value ^= value >> 31;
        return value;
    }

    std::size_t size_ = 0;
    std::uint64_t first_ = 0;
    std::uint64_t second_ = 0;
};
