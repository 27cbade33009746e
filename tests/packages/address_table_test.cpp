// The address table files the resolver's notes and the necessary index's positions: a number
// lost or mixed up while the table grows would hand one requirement another's notes.
#include "packages/address_table.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(AddressTableTest, EveryAddressKeepsItsNumberWhileTheTableGrows) {
    // Enough to pass the size from which the table grows by half instead of doubling.
    std::vector<int> objects(60000);
    AddressTable table;
    for (std::uint32_t i = 0; i < objects.size(); ++i) EXPECT_EQ(table.findOrAdd(&objects[i], i), i);
    EXPECT_EQ(table.size(), objects.size());
    for (std::uint32_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(table.find(&objects[i]), i);
        EXPECT_EQ(table.findOrAdd(&objects[i], 7777), i);  // filed already: the number stays
    }
    EXPECT_EQ(table.size(), objects.size());
}

TEST(AddressTableTest, NumbersChangeInPlaceAndClearingForgetsEveryAddress) {
    int first = 0;
    int second = 0;
    AddressTable table;
    EXPECT_EQ(table.find(&first), AddressTable::kAbsent);
    EXPECT_EQ(table.lookup(&first), nullptr);
    table.findOrAdd(&first, 1) = 5;
    ASSERT_NE(table.lookup(&first), nullptr);
    *table.lookup(&first) = 6;
    EXPECT_EQ(table.find(&first), 6u);
    EXPECT_EQ(table.find(&second), AddressTable::kAbsent);

    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(&first), AddressTable::kAbsent);
    EXPECT_EQ(table.findOrAdd(&second, 2), 2u);
    EXPECT_EQ(table.find(&second), 2u);
}

TEST(AddressTableTest, ReservedRoomFilesThatManyAddressesWithoutMovingAny) {
    std::vector<int> objects(3000);
    AddressTable table;
    table.findOrAdd(&objects[0], 0);
    table.reserve(objects.size());
    // A number stays where it is until the table grows: reserved room means it never moves.
    const std::uint32_t* first = table.lookup(&objects[0]);
    for (std::uint32_t i = 1; i < objects.size(); ++i) table.findOrAdd(&objects[i], i);
    EXPECT_EQ(table.lookup(&objects[0]), first);
    for (std::uint32_t i = 0; i < objects.size(); ++i) ASSERT_EQ(table.find(&objects[i]), i);
    table.reserve(10);  // less than it holds: nothing changes
    EXPECT_EQ(table.lookup(&objects[0]), first);
}

}  // namespace
