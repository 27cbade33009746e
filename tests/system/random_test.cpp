#include "system/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace {

TEST(RandomStringTest, EveryClassTakesItsTurn) {
    struct Case {
        int length;
        int digits, upper, lower;
    };
    const Case cases[] = {{6, 2, 2, 2}, {7, 3, 2, 2}, {3, 1, 1, 1}, {1, 1, 0, 0}, {0, 0, 0, 0}, {-5, 0, 0, 0}};
    for (const auto& c : cases) {
        std::string text = randomString(c.length);
        EXPECT_EQ(text.size(), static_cast<size_t>(std::max(c.length, 0)));
        EXPECT_EQ(std::count_if(text.begin(), text.end(), ::isdigit), c.digits) << text;
        EXPECT_EQ(std::count_if(text.begin(), text.end(), ::isupper), c.upper) << text;
        EXPECT_EQ(std::count_if(text.begin(), text.end(), ::islower), c.lower) << text;
    }
}

TEST(RandomStringTest, TheCLibrarysGeneratorPlaysNoPart) {
    // Generated passwords come from the cryptographic generator: reseeding rand() with the same
    // seed, as a clock-seeded generator would be, gives nothing to predict.
    std::srand(7);
    const std::string first = randomString(24);
    std::srand(7);
    EXPECT_NE(randomString(24), first);
}

TEST(RandomStringTest, CallsDoNotRepeat) {
    // 24 characters from 10 * 26 * 26 choices per three: a repeat means the generator repeats.
    EXPECT_NE(randomString(24), randomString(24));
}

}  // namespace
