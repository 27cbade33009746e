#include "packages/black_entries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "packages/package.h"
#include "packages/resolver_reason.h"

namespace {

class BlackEntriesTest : public ::testing::Test {
protected:
    BlackEntriesTest() {
        for (int i = 0; i < 6; ++i)
            packages_.push_back(std::make_unique<Package>("p" + std::to_string(i), "1.0"));
    }
    Package* package(int i) { return packages_[static_cast<std::size_t>(i)].get(); }
    ReasonPtr reasonFor(int i) { return std::make_shared<ReasonClash>(*package(i), *package(0)); }
    // A list `depth` deep holding the packages `numbers`.
    std::unique_ptr<OwnBlackList> listOf(int depth, std::vector<int> numbers) {
        auto list = std::make_unique<OwnBlackList>(entries_, depth);
        for (int i : numbers) list->add(package(i), reasonFor(i));
        return list;
    }

    std::vector<std::unique_ptr<Package>> packages_;
    BlackEntries entries_;
};

TEST_F(BlackEntriesTest, TheDeepestCountingListNotDeeperThanTheReaderAnswers) {
    auto top = listOf(0, {1});
    auto trial = listOf(1, {2});
    auto nested = listOf(2, {1, 3});
    EXPECT_EQ(entries_.reasonAt(package(1), 0), entries_.reasonIn(package(1), *top));
    EXPECT_EQ(entries_.reasonAt(package(1), 2), entries_.reasonIn(package(1), *nested));
    EXPECT_EQ(entries_.reasonAt(package(2), 0), nullptr);
    EXPECT_NE(entries_.reasonAt(package(2), 1), nullptr);
    // A kept end does not count; a list gone takes its entries with it.
    nested->setCounting(false);
    EXPECT_EQ(entries_.reasonAt(package(1), 2), entries_.reasonIn(package(1), *top));
    EXPECT_EQ(entries_.reasonAt(package(3), 2), nullptr);
    EXPECT_TRUE(nested->contains(package(3)));
    trial.reset();
    EXPECT_EQ(entries_.reasonAt(package(2), 1), nullptr);
}

TEST_F(BlackEntriesTest, AListTakenWholeCountsAsTheTakers) {
    // A ladder: each rung's trial ends with the list of the rung below it and one package more;
    // the rung above takes it but for the package both hold.
    auto top = listOf(0, {0});
    std::unique_ptr<OwnBlackList> below;
    for (int rung = 4; rung >= 1; --rung) {
        auto list = listOf(rung, {rung});
        if (below) {
            below->setCounting(false);
            list->add(package(rung + 1), reasonFor(rung + 1));
            const ReasonPtr* kept = entries_.reasonIn(package(rung + 1), *list);
            list->take(std::move(below), package(rung + 1));
            EXPECT_EQ(entries_.reasonIn(package(rung + 1), *list), kept) << rung;
        }
        below = std::move(list);
    }
    // Each package once: no rung took the shared one twice.
    EXPECT_EQ(below->size(), 4u);
    BlackListDigest expected;
    for (int i = 1; i <= 4; ++i) expected.add(package(i));
    EXPECT_EQ(below->digest(), expected);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(below->contains(package(i))) << i;
        EXPECT_EQ(entries_.reasonAt(package(i), 1), below->walkFor(package(i))) << i;
        EXPECT_EQ(entries_.reasonAt(package(i), 0), nullptr) << i;
    }
    OwnBlackList::Map scratch;
    EXPECT_EQ(below->asMap(scratch).size(), 4u);
    // The top takes the first rung's list as it stands.
    below->setCounting(false);
    top->take(std::move(below), nullptr);
    EXPECT_EQ(top->size(), 5u);
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(entries_.reasonAt(package(i), 0), top->walkFor(package(i))) << i;
    top->drop(package(3));
    EXPECT_FALSE(top->contains(package(3)));
    EXPECT_EQ(entries_.reasonAt(package(3), 0), nullptr);
    EXPECT_EQ(top->size(), 4u);
    // Gone, the top takes every entry out of the table.
    top.reset();
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(entries_.reasonAt(package(i), 5), nullptr) << i;
}

}  // namespace
