/*
 * Puts text into a tag set with parse and asks for it back through contains, empty and toString.
 * Stored items and the tag asked for are both trimmed and lowercased, so the two sides meet in one
 * form. A set with no items answers as if it held "stable", while an empty item between commas is
 * a tag like others and ends that default.
 */
#include "installer/catalog/release_tag_set.h"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseTagSetTest, EmptyOrBlankTextIsTheEmptySetThatCountsAsStable) {
    for (const std::string text : {"", "   "}) {
        ReleaseTagSet tags;
        // Parsing "beta" first shows that blank text replaces the earlier tags instead of leaving
        // them.
        tags.parse("beta");
        tags.parse(text);
        EXPECT_TRUE(tags.empty()) << "'" << text << "'";
        EXPECT_TRUE(tags.contains(" Stable ")) << "'" << text << "'";
        EXPECT_FALSE(tags.contains("")) << "'" << text << "'";
        EXPECT_EQ(tags.toString(), "stable");
    }
}

TEST(ReleaseTagSetTest, ItemsAreNormalizedDeduplicatedAndKeptInTheirOrder) {
    struct Case {
        std::string text;
        std::string shown;
        bool stable;
    };
    const Case cases[] = {
        {"Beta, Release", "beta,release", false},
        {"release,beta,RELEASE", "release,beta", false},
        {"zeta,alpha,mid", "zeta,alpha,mid", false},
        {"beta,,stable", "beta,,stable", true},
        {" Stable ", "stable", true},
    };
    for (const Case& c : cases) {
        ReleaseTagSet tags;
        tags.parse(c.text);
        EXPECT_EQ(tags.toString(), c.shown) << c.text;
        EXPECT_EQ(tags.contains("stable"), c.stable) << c.text;
    }
}

TEST(ReleaseTagSetTest, TwoCommasInARowStoreTheEmptyTag) {
    ReleaseTagSet tags;
    tags.parse("beta,,release");
    EXPECT_TRUE(tags.contains(""));
    EXPECT_TRUE(tags.contains(" BETA"));
    EXPECT_FALSE(tags.contains("stable"));
}

TEST(ReleaseTagSetTest, ATagIsFoundWhateverBlanksSurroundItAndWhateverItsCase) {
    ReleaseTagSet tags;
    tags.parse("beta,,Release Candidate");
    // Only outer blanks are trimmed: "release  candidate" with two spaces inside stays different
    // from the stored tag, while "  " shrinks to "" and matches the item between the commas.
    const std::pair<std::string, bool> cases[] = {
        {"beta", true},           {"BETA", true},      {" beta", true},  {"beta\t", true},
        {"\v\fBeTa\r\n", true},   {"be ta", false},    {"bet", false},   {"release candidate", true},
        {"release  candidate", false}, {"  ", true},   {"", true},       {"stable", false},
    };
    for (const auto& [tag, found] : cases) EXPECT_EQ(tags.contains(tag), found) << "'" << tag << "'";
}

}  // namespace
