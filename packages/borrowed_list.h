// `BorrowedList`: a necessary list lent by a resolver to the black-choice trial it runs, which
// works in the lender's entries in place instead of in a copy of them. A ladder of conflicts
// nests its trials a thousand deep, and a copy each held the ladder's list a thousand times over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "packages/package.h"

class BorrowedList {
public:
    // Moves `lender`'s entries into `borrower`, whose own entries wait in `lender` meanwhile:
    // nobody reads the lender's list while its trial runs.
    BorrowedList(PackageList& lender, PackageList& borrower)
        : lender_(lender), borrower_(borrower), kept_(lender.size()) {
        std::swap(lender_, borrower_);
    }
    // Gives the lender its entries back as they were lent. Needs no room of its own: the list
    // never held fewer places than the lender's entries.
    ~BorrowedList() {
        borrower_.resize(kept_);
        borrower_.insert(borrower_.end(), setAside_.begin(), setAside_.end());
        std::swap(lender_, borrower_);
    }
    BorrowedList(const BorrowedList&) = delete;
    BorrowedList& operator=(const BorrowedList&) = delete;

    // The lender's entry at `position` (below lentSize()) as it was lent.
    Package* lentEntry(std::size_t position) const {
        return position < kept_ ? borrower_[position] : setAside_[position - kept_];
    }
    std::size_t lentSize() const { return kept_ + setAside_.size(); }

    // Cuts the borrower's list to `size` entries (at most its size).
    void cut(std::size_t size) {
        if (size < kept_) {
            const auto first = borrower_.begin() + static_cast<std::ptrdiff_t>(size);
            setAside_.insert(setAside_.begin(), first, borrower_.begin() + static_cast<std::ptrdiff_t>(kept_));
            kept_ = size;
        }
        borrower_.resize(size);
    }
    // Makes the borrower's list [first, last): only the entries past the part it shares with the
    // list now are written.
    void replace(PackageList::const_iterator first, PackageList::const_iterator last) {
        const std::size_t common = commonPrefix(first, last);
        cut(common);
        borrower_.insert(borrower_.end(), first + static_cast<std::ptrdiff_t>(common), last);
    }
    // Makes the borrower's list the lender's first `size` entries (at most lentSize()).
    void takeLentPrefix(std::size_t size) {
        if (size <= kept_) {
            cut(size);
            return;
        }
        borrower_.resize(kept_);
        borrower_.insert(borrower_.end(), setAside_.begin(),
                         setAside_.begin() + static_cast<std::ptrdiff_t>(size - kept_));
    }

private:
    // The number of first entries the borrower's list and [first, last) share. Compared a block
    // at a time: a ladder's trial takes the end of the trial nested in it, which shares all but
    // the last few of a thousand entries.
    std::size_t commonPrefix(PackageList::const_iterator first, PackageList::const_iterator last) const {
        const std::size_t limit = std::min(borrower_.size(), static_cast<std::size_t>(last - first));
        constexpr std::size_t kBlock = 64;
        std::size_t common = 0;
        while (common + kBlock <= limit && std::memcmp(&borrower_[common], &first[static_cast<std::ptrdiff_t>(common)],
                                                       kBlock * sizeof(Package*)) == 0)
            common += kBlock;
        while (common < limit && borrower_[common] == first[static_cast<std::ptrdiff_t>(common)]) ++common;
        return common;
    }

    PackageList& lender_;
    PackageList& borrower_;
    // The lender's first `kept_` entries stand unchanged in the borrower's list; the lender's
    // others are set aside.
    std::size_t kept_;
    PackageList setAside_;
};
