#include "packages/grouped_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A deliberately poor hash: every key of the same parity probes from the same slot.
struct ParityHash {
    std::size_t operator()(int key) const { return static_cast<std::size_t>(key % 2); }
};

using Table = GroupedTable<int, std::string, ParityHash>;

std::vector<std::string> valuesOf(const Table& table, int key) {
    std::span<const std::string> found = table.find(key);
    return std::vector<std::string>(found.begin(), found.end());
}

// Three keys whose values come interleaved: "a1" "b1" "a2" "c1" "b2" "a3" under 1 2 1 3 2 1.
const std::string kInterleavedValues[] = {"a1", "b1", "a2", "c1", "b2", "a3"};

std::vector<Table::Entry> interleavedEntries() {
    const int keys[] = {1, 2, 1, 3, 2, 1};
    std::vector<Table::Entry> entries;
    for (std::size_t i = 0; i < 6; ++i) entries.emplace_back(keys[i], &kInterleavedValues[i]);
    return entries;
}

TEST(GroupedTable, ValuesComeGroupedByKeyInTheirGivenOrder) {
    const std::vector<Table::Entry> entries = interleavedEntries();
    Table table;
    table.rebuild(entries);
    EXPECT_EQ(valuesOf(table, 1), (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(valuesOf(table, 2), (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(valuesOf(table, 3), (std::vector<std::string>{"c1"}));
    EXPECT_TRUE(table.find(4).empty());
}

TEST(GroupedTable, EmptyOrRebuiltTableAnswersOnlyItsLastContent) {
    Table table;
    EXPECT_TRUE(table.find(1).empty());
    const std::string first = "first";
    const std::string second = "second";
    table.rebuild({{1, &first}});
    table.rebuild({{2, &second}});
    EXPECT_TRUE(table.find(1).empty());
    EXPECT_EQ(valuesOf(table, 2), std::vector<std::string>{"second"});
}

TEST(GroupedTable, ManyKeysThatCollideAreAllFound) {
    // Far more keys than the smallest table holds, all probing from two slots.
    std::vector<std::string> values;
    for (int key = 1; key <= 500; ++key) values.push_back("v" + std::to_string(key));
    std::vector<Table::Entry> entries;
    for (int key = 1; key <= 500; ++key) entries.emplace_back(key, &values[key - 1]);
    Table table;
    table.rebuild(entries);
    for (int key = 1; key <= 500; ++key) EXPECT_EQ(valuesOf(table, key), std::vector<std::string>{values[key - 1]});
    EXPECT_TRUE(table.find(501).empty());
}

TEST(GroupedTable, KeysThatAllHashAlikeAreFoundWhereverTheirRunStarts) {
    // Every key probes from one slot, and their run reaches past the table's last slot.
    struct SameHash {
        std::size_t operator()(int) const { return 1; }
    };
    GroupedTable<int, std::string, SameHash> table;
    std::vector<std::string> values;
    for (int key = 1; key <= 32; ++key) values.push_back("v" + std::to_string(key));
    std::vector<GroupedTable<int, std::string, SameHash>::Entry> entries;
    for (int key = 1; key <= 32; ++key) entries.emplace_back(key, &values[key - 1]);
    table.rebuild(entries);
    for (int key = 1; key <= 32; ++key) {
        std::span<const std::string> found = table.find(key);
        ASSERT_EQ(found.size(), 1u) << key;
        EXPECT_EQ(found[0], values[key - 1]);
    }
    EXPECT_TRUE(table.find(33).empty());
}

TEST(GroupedTable, KeysOfARunThatWrapsKeepAllTheirValuesInOrder) {
    // Far fewer keys than entries, all probing from one slot, their values interleaved: each
    // key's values run up to where the next slot's begin, the last slot's up to the end.
    struct SameHash {
        std::size_t operator()(int) const { return 1; }
    };
    GroupedTable<int, std::string, SameHash> table;
    constexpr int kKeys = 60;
    constexpr int kRounds = 3;
    std::vector<std::string> values;
    for (int round = 0; round < kRounds; ++round)
        for (int key = 1; key <= kKeys; ++key) values.push_back(std::to_string(key) + "/" + std::to_string(round));
    std::vector<GroupedTable<int, std::string, SameHash>::Entry> entries;
    for (std::size_t i = 0; i < values.size(); ++i) entries.emplace_back(static_cast<int>(i % kKeys) + 1, &values[i]);
    table.rebuild(entries);
    for (int key = 1; key <= kKeys; ++key) {
        std::span<const std::string> found = table.find(key);
        ASSERT_EQ(found.size(), static_cast<std::size_t>(kRounds)) << key;
        for (int round = 0; round < kRounds; ++round)
            EXPECT_EQ(found[round], std::to_string(key) + "/" + std::to_string(round));
    }
    EXPECT_TRUE(table.find(kKeys + 1).empty());
}

TEST(GroupedTable, PositionsNameEachEntrysCopyAsFindGivesIt) {
    // Facts kept beside the table by position must land on the value they were made for.
    const std::vector<Table::Entry> entries = interleavedEntries();
    Table table;
    std::vector<std::uint32_t> positions;
    table.rebuild(entries, &positions);
    ASSERT_EQ(positions.size(), entries.size());
    std::vector<std::string> byPosition(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) byPosition.at(positions[i]) = kInterleavedValues[i];
    for (int key : {1, 2, 3})
        for (const std::string& found : table.find(key)) EXPECT_EQ(byPosition.at(table.positionOf(found)), found);
}

}  // namespace
