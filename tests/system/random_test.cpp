#include "system/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <set>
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

TEST(SecureRandomUuidTest, IsAVersion4UuidInItsTextFormThatDoesNotRepeat) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string uuid = secureRandomUuid();
        EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(SecureRandomTextTest, HasItsLengthDrawnFromItsAlphabetWithoutRepeating) {
    const struct {
        int length;
        std::string alphabet;
    } cases[] = {{9, "0123456789"}, {20, "abcdefghijklmnopqrstuvwxyz"}, {200, "ab"}, {1, "xyz"}, {0, "abc"}, {-3, "abc"}};
    for (const auto& c : cases) {
        std::set<std::string> seen;
        for (int i = 0; i < 16; ++i) {
            const std::string text = secureRandomText(c.length, c.alphabet);
            EXPECT_EQ(text.size(), static_cast<size_t>(std::max(c.length, 0))) << c.alphabet;
            EXPECT_EQ(text.find_first_not_of(c.alphabet), std::string::npos) << text;
            seen.insert(text);
        }
        // Nine digits or more of the system's generator: sixteen draws that repeat mean it does.
        if (c.length >= 9) {
            EXPECT_EQ(seen.size(), 16u) << c.alphabet;
        }
    }
}

TEST(SecureRandomTextTest, ReachesEveryLetterOfItsAlphabet) {
    // A text longer than one batch of draws: each of 26 letters shows in 2,000 draws.
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz";
    const std::string text = secureRandomText(2000, alphabet);
    EXPECT_EQ(std::set<char>(text.begin(), text.end()).size(), alphabet.size());
}

TEST(SecretsEqualTest, IsEqualityOfTheWholeText) {
    const struct {
        std::string first;
        std::string second;
        bool equal;
    } cases[] = {
        {"abc", "abc", true}, {"", "", true},     {"abc", "abd", false},
        {"abc", "ab", false}, {"ab", "abc", false}, {std::string("a\0b", 3), std::string("a\0c", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(secretsEqual(c.first, c.second), c.equal) << c.first << " / " << c.second;
}

}  // namespace
