// A black-choice trial works in its parent's list in place: whatever it does to the list, the
// parent must read its own entries as lent while the trial runs and get them back whole after,
// or the parent would go on from a list the trial left behind.
#include "packages/borrowed_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/packages/resolver_fixture.h"

namespace {

// Gives the tests six distinct packages, a to f. lent_ is the untouched reference: tests lend a
// copy of it and compare against it afterwards.
class BorrowedListTest : public ResolverFixture {
protected:
    void SetUp() override {
        ResolverFixture::SetUp();
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            packages_.push_back(add(std::string("u ") + name + " 1.0"));
        lent_.assign(packages_.begin(), packages_.end());
    }

    PackageList packages_;
    PackageList lent_;
};

TEST_F(BorrowedListTest, TheLenderReadsAndGetsBackItsEntriesWhateverTheBorrowerDid) {
    struct Case {
        const char* what;
        // Receives the loan, the borrower's list and the six packages. Appends go straight to the
        // list, while cuts, prefixes and replacements go through the loan, which must still answer
        // for the lent entries.
        std::function<void(BorrowedList&, PackageList&, const PackageList&)> change;
    };
    const std::vector<Case> cases = {
        {"nothing", [](BorrowedList&, PackageList&, const PackageList&) {}},
        {"appends", [](BorrowedList&, PackageList& list, const PackageList& p) { list.push_back(p[0]); }},
        {"cuts and appends",
         [](BorrowedList& borrowed, PackageList& list, const PackageList& p) {
             // Leaves a b b f where a b c d e f was lent. The second cut goes below the first, so
             // c and d have to be kept as well as e and f.
             borrowed.cut(4);
             list.push_back(p[0]);
             borrowed.cut(2);
             list.push_back(p[1]);
             list.push_back(p[5]);
         }},
        {"takes a prefix again after a cut",
         [](BorrowedList& borrowed, PackageList& list, const PackageList& p) {
             // The list goes from a b c f to a, then to a b c d e, so entries cut away earlier
             // must come back from where they were kept.
             borrowed.takeLentPrefix(3);
             list.push_back(p[5]);
             borrowed.cut(1);
             borrowed.takeLentPrefix(5);
         }},
        {"replaces",
         [](BorrowedList& borrowed, PackageList&, const PackageList& p) {
             // The first call leaves a b, the second a e d: longer than before and alike only in
             // a, so b is displaced after c to f already were.
             borrowed.replace(p.begin(), p.begin() + 2);
             const PackageList other = {p[0], p[4], p[3]};
             borrowed.replace(other.begin(), other.end());
         }},
        {"empties",
         [](BorrowedList& borrowed, PackageList& list, const PackageList& p) {
             borrowed.cut(0);
             list.push_back(p[3]);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PackageList lender = lent_;
        PackageList borrower = {packages_[5]};
        {
            // The contents change places: lender holds the borrower's old f, and borrower the six
            // lent entries. During the loan the lent entries are therefore read through lentEntry,
            // not from lender.
            BorrowedList borrowed(lender, borrower);
            EXPECT_EQ(borrower, lent_);
            EXPECT_EQ(lender, PackageList{packages_[5]});
            test.change(borrowed, borrower, packages_);
            ASSERT_EQ(borrowed.lentSize(), lent_.size());
            for (std::size_t position = 0; position < lent_.size(); ++position)
                EXPECT_EQ(borrowed.lentEntry(position), lent_[position]) << position;
        }
        // The end of the inner scope ended the loan: both lists are as before it, and the
        // borrower's changes are gone.
        EXPECT_EQ(lender, lent_);
        EXPECT_EQ(borrower, PackageList{packages_[5]});
    }
}

TEST_F(BorrowedListTest, TheBorrowerHoldsWhatItsChangesSay) {
    PackageList lender = lent_;
    PackageList borrower;
    BorrowedList borrowed(lender, borrower);
    borrowed.takeLentPrefix(4);
    EXPECT_EQ(borrower, PackageList(lent_.begin(), lent_.begin() + 4));
    borrowed.cut(2);
    borrower.push_back(packages_[5]);
    // The list already has three entries, a b f, so comparing lengths is not enough: f must give
    // way to c.
    borrowed.takeLentPrefix(3);
    EXPECT_EQ(borrower, PackageList(lent_.begin(), lent_.begin() + 3));
    const PackageList other = {packages_[0], packages_[1], packages_[4]};
    borrowed.replace(other.begin(), other.end());
    EXPECT_EQ(borrower, other);
}

TEST_F(BorrowedListTest, ALongListReplacedKeepsTheLendersEntriesPastWhereItDiffers) {
    // Long enough to be compared a block at a time, differing inside a block and at its edges.
    PackageList longList;
    for (std::size_t i = 0; i < 200; ++i) longList.push_back(packages_[i % packages_.size()]);
    // Covers the first and last entry, both sides of the edge between 63 and 64, and a place well
    // inside.
    for (std::size_t differsAt : {0u, 63u, 64u, 150u, 199u}) {
        SCOPED_TRACE(differsAt);
        PackageList lender = longList;
        PackageList borrower;
        {
            BorrowedList borrowed(lender, borrower);
            PackageList other = longList;
            other[differsAt] = other[differsAt] == packages_[0] ? packages_[1] : packages_[0];
            // Keeps one entry past the difference. At 199 this grows the list to 201 entries, one
            // more than was lent, with c at the end; at the other positions it shortens it.
            other.resize(differsAt + 2, packages_[2]);
            borrowed.replace(other.begin(), other.end());
            EXPECT_EQ(borrower, other);
            for (std::size_t position = 0; position < longList.size(); ++position)
                ASSERT_EQ(borrowed.lentEntry(position), longList[position]) << position;
        }
        EXPECT_EQ(lender, longList);
    }
}

}  // namespace
