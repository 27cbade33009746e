/*
 * Checks how Version splits a text into epoch, version and release, prints it back and orders it
 * against others, and how VersionRange applies bounds to a version text. The larger checks are
 * tables: a row struct feeds a TestWithParam fixture, whose TEST_P body runs once for each row of
 * the instantiation. The order and range rows build on the parsing rules, for example that a
 * missing epoch differs from epoch 0.
 */
#include "system/version.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "system/error.h"
#include "system/translate.h"

namespace {

struct ParseCase {
    std::string text;
    // Needed beside the number because epoch() is 0 in both cases: "x:1.0" has an epoch of 0,
    // while "3.17.29" has none.
    bool hasEpoch;
    uint32_t epoch;
    std::string version;
    std::string release;
    // Can differ from the input, since printing works from the parsed fields: "007:1.0" comes back
    // as "7:1.0" and "1.0-" loses its dash.
    std::string printed;
};

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, SplitsEpochVersionAndReleaseAndPrintsThemBack) {
    const ParseCase& c = GetParam();
    Version v(c.text);
    EXPECT_EQ(v.hasEpoch(), c.hasEpoch);
    EXPECT_EQ(v.epoch(), c.epoch);
    EXPECT_EQ(v.version(), c.version);
    EXPECT_EQ(v.release(), c.release);
    EXPECT_EQ(v.toFullString(), c.printed);
}

// The first dash ends the version, so "1.0-3-4" has release "3-4". A prefix that is no number
// still counts as an epoch, with value 0.
INSTANTIATE_TEST_SUITE_P(Texts, VersionParse,
                         ::testing::Values(ParseCase{"2:1.0-3", true, 2, "1.0", "3", "2:1.0-3"},
                                           ParseCase{"1.0-3-4", false, 0, "1.0", "3-4", "1.0-3-4"},
                                           ParseCase{"1.0-", false, 0, "1.0", "", "1.0"},
                                           ParseCase{"x:1.0", true, 0, "1.0", "", "0:1.0"},
                                           ParseCase{"007:1.0", true, 7, "1.0", "", "7:1.0"},
                                           ParseCase{"1:", true, 1, "", "", "1:no_versioning_data"},
                                           ParseCase{"3.17.29", false, 0, "3.17.29", "", "3.17.29"},
                                           ParseCase{"1~rc1", false, 0, "1~rc1", "", "1~rc1"}));

// The digits do not fit in uint32_t, so no epoch is split off and the colon stays in the version.
// This differs from "x:1.0", whose prefix becomes epoch 0.
TEST(Version, EpochTooLargeForANumberStaysPartOfTheVersionText) {
    Version v("99999999999999999999:1.0");
    EXPECT_FALSE(v.hasEpoch());
    EXPECT_EQ(v.version(), "99999999999999999999:1.0");
}

TEST(Version, EmptyTextOrEmptyVersionPartRaisesErrEmptyVersion) {
    // A release or a lone dash without a version is refused just like empty text. "1:" is not in
    // this list because an empty version after an epoch parses.
    for (const std::string text : {"", "-1", "-"}) {
        try {
            Version v(text);
            FAIL() << "accepted '" << text << "'";
        } catch (const error& e) {
            EXPECT_EQ(e.getClass(), 1);
            EXPECT_EQ(e.getAgain(), 1);
            EXPECT_EQ(e.getState(), 1);
            EXPECT_EQ(e.getSupport(), 3);
            EXPECT_EQ(e.text(), translate("err_empty_version") + "\n");
        }
    }
}

TEST(Version, FailedParseLeavesTheVersionUnchanged) {
    // Starts from a version with all three parts filled, so a parse that overwrote a part before
    // failing would show in the printed text.
    Version v("1:2.0-3");
    EXPECT_THROW(v.parse(""), error);
    EXPECT_EQ(v.toFullString(), "1:2.0-3");
}

struct OrderCase {
    std::string lower;
    std::string higher;
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, LowerComparesBelowHigherBothWays) {
    Version lower(GetParam().lower);
    Version higher(GetParam().higher);
    // Checks both directions, because a comparison that handles a missing part on one side only
    // could still pass one of them.
    EXPECT_EQ(lower.compare(higher), -1);
    EXPECT_EQ(higher.compare(lower), 1);
    EXPECT_TRUE(lower < higher);
    EXPECT_TRUE(higher > lower);
    EXPECT_FALSE(lower == higher);
}

INSTANTIATE_TEST_SUITE_P(Pairs, VersionOrder,
                         ::testing::Values(OrderCase{"1.9", "1.10"},   // digit runs compare by number
                                           OrderCase{"1.0", "0:1.0"},  // a missing epoch is below epoch 0
                                           OrderCase{"5.0", "1:0.1"},  // the epoch decides first
                                           OrderCase{"1:9.0", "2:0.1"},
                                           OrderCase{"1.0.a", "1.0.1"},  // digits above letters
                                           OrderCase{"1.a", "1.1"}, OrderCase{"1.0", "1.0a"},
                                           OrderCase{"1.0a", "1.0b"},  // letters by byte value
                                           OrderCase{"1.0", "1.0.1"},  // longer agreeing text is above
                                           OrderCase{"1.0", "1.0."},   // even for a trailing separator
                                           OrderCase{"1.0", "1.0-1"},  // empty release below any release
                                           OrderCase{"1.0-2", "1.0-10"},
                                           OrderCase{"1.0-9", "1.1-1"},  // version before release
                                           OrderCase{"1.0", "1.0~rc1"},  // "~" is only a separator
                                           OrderCase{"2.0-1", "2.0-1.el5"}, OrderCase{"0.9", "1.0"}));

class VersionEquality : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(VersionEquality, ComparesEqual) {
    Version a(GetParam().first);
    Version b(GetParam().second);
    EXPECT_EQ(a.compare(b), 0);
    EXPECT_EQ(b.compare(a), 0);
    EXPECT_TRUE(a == b);
}

// Leading zeros do not count (01 equals 1), the kind of separator does not matter ("1.0" equals
// "1_0"), and "x:1.0" equals "0:1.0" because both parse to epoch 0.
INSTANTIATE_TEST_SUITE_P(Pairs, VersionEquality,
                         ::testing::Values(std::make_pair("1.0", "1.00"), std::make_pair("1.01", "1.1"),
                                           std::make_pair("1.0", "1_0"), std::make_pair("0:1.0", "x:1.0"),
                                           std::make_pair("1.0-", "1.0"), std::make_pair("2:1.0-3", "2:1.0-3")));

TEST(Version, CopyKeepsAllFields) {
    Version original("4:2.1-7");
    Version copy(original);
    // Constructed empty first so that the next line runs the assignment operator and not the copy
    // constructor.
    Version assigned;
    assigned = original;
    for (const Version* v : {&copy, &assigned}) {
        EXPECT_TRUE(v->hasEpoch());
        EXPECT_EQ(v->epoch(), 4u);
        EXPECT_EQ(v->version(), "2.1");
        EXPECT_EQ(v->release(), "7");
    }
}

TEST(Version, StreamsAsFullTextAndShortTextLeavesOutTheRelease) {
    Version v("1.2-3");
    std::ostringstream out;
    out << v;
    EXPECT_EQ(out.str(), "1.2-3");
    EXPECT_EQ(v.toString(), "1.2");
    // A default Version may be empty although parsing empty text throws; it prints the same
    // placeholder as an empty version part.
    EXPECT_EQ(Version().toFullString(), "no_versioning_data");
}

struct RangeCase {
    // An empty bound leaves its side open, whatever the matching included flag says.
    std::string min;
    std::string max;
    bool minIncluded;
    bool maxIncluded;
    std::string version;
    bool inside;
};

class VersionRangeContains : public ::testing::TestWithParam<RangeCase> {};

TEST_P(VersionRangeContains, HonoursInclusiveAndExclusiveBounds) {
    const RangeCase& c = GetParam();
    VersionRange range(c.min, c.max, c.minIncluded, c.maxIncluded);
    EXPECT_EQ(range.contains(c.version), c.inside) << c.version;
}

// "2.0-1" falls outside a range that includes 2.0, because a release ranks above no release. An
// empty version is outside even when both bounds are open, and it gives false instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Ranges, VersionRangeContains,
    ::testing::Values(
        RangeCase{"1.0", "2.0", true, false, "1.0", true}, RangeCase{"1.0", "2.0", true, false, "1.9.9", true},
        RangeCase{"1.0", "2.0", true, false, "2.0", false}, RangeCase{"1.0", "2.0", true, false, "0.9", false},
        RangeCase{"1.0", "2.0", false, true, "1.0", false}, RangeCase{"1.0", "2.0", false, true, "2.0", true},
        RangeCase{"1.0", "2.0", false, true, "2.0-1", false}, RangeCase{"1.0", "", true, true, "99", true},
        RangeCase{"", "2.0", true, false, "0.1", true}, RangeCase{"", "", false, false, "0:0", true},
        RangeCase{"", "", true, true, "", false}, RangeCase{"1.0", "2.0", true, true, "", false}));

TEST(VersionRange, BadBoundRaisesErrEmptyVersion) {
    // Building the range with a bound that cannot be parsed does not throw; the error comes from
    // contains.
    VersionRange range("-1", "", true, true);
    EXPECT_THROW(range.contains("1.0"), error);
}

}  // namespace
