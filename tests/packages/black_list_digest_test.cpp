#include "packages/black_list_digest.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

namespace {

BlackListDigest digestOf(std::initializer_list<const void*> packages) {
    BlackListDigest digest;
    for (const void* package : packages) digest.add(package);
    return digest;
}

TEST(BlackListDigestTest, EqualSetsAgreeWhateverTheOrderAndTheSplit) {
    std::array<int, 4> packages{};
    const void* a = &packages[0];
    const void* b = &packages[1];
    const void* c = &packages[2];
    EXPECT_EQ(digestOf({a, b, c}), digestOf({c, a, b}));
    // A trial's chain: the lists around it and its own.
    EXPECT_EQ(digestOf({a}) + digestOf({b, c}), digestOf({b, a, c}));
    EXPECT_EQ(digestOf({}) + digestOf({a}), digestOf({a}));
    EXPECT_EQ(digestOf({a, b}).size(), 2u);
    // A list taken whole but for one package both held.
    BlackListDigest taken = digestOf({a, b, c});
    taken.remove(b);
    EXPECT_EQ(taken, digestOf({c, a}));
}

TEST(BlackListDigestTest, DifferentSetsDisagree) {
    // Neighbouring addresses, as packages allocated one after another have: sets of one size that
    // differ in one package, or swap one for another, must not be confused.
    std::array<long long, 64> packages{};
    BlackListDigest all;
    for (const long long& package : packages) all.add(&package);
    for (std::size_t left = 0; left < packages.size(); ++left) {
        BlackListDigest without;
        for (std::size_t k = 0; k < packages.size(); ++k)
            if (k != left) without.add(&packages[k]);
        EXPECT_NE(without, all) << left;
        for (std::size_t other = left + 1; other < packages.size(); ++other) {
            EXPECT_NE(digestOf({&packages[left]}), digestOf({&packages[other]})) << left << " " << other;
            EXPECT_NE(digestOf({&packages[left], &packages[left]}), digestOf({&packages[left], &packages[other]}));
        }
    }
    EXPECT_NE(digestOf({&packages[0], &packages[3]}), digestOf({&packages[1], &packages[2]}));
}

}  // namespace
