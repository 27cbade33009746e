#include "packages/pass_record.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// The step of a deferred change, and of a question or a settled requirement.
constexpr auto stepOfChange = [](const PassRecord::DeferredChange& change) { return change.step; };
constexpr auto stepOfEntry = [](const auto& entry) { return entry.first; };

// The first of `entries` (kept in step order) made during `step` or later.
template <typename Entries, typename StepOf>
auto fromStep(Entries& entries, std::size_t step, StepOf stepOf) {
    return std::partition_point(entries.begin(), entries.end(),
                                [&](const auto& entry) { return stepOf(entry) < step; });
}

}  // namespace

bool PassRecord::StepChanges::operator==(const StepChanges& other) const {
    return std::equal(deferred.begin(), deferred.end(), other.deferred.begin(), other.deferred.end()) &&
           std::equal(resolved.begin(), resolved.end(), other.resolved.begin(), other.resolved.end());
}

PassRecord::PassRecord(std::size_t packageCount, AddressTable& packageNumbers)
    : packageCount_(packageCount), pieces_(1), packageNumbers_(&packageNumbers) {}

PassRecord::Piece& PassRecord::ownPiece() { return pieces_.back(); }

const PassRecord::Piece& PassRecord::pieceOf(std::size_t step) const {
    for (auto piece = pieces_.rbegin(); piece != pieces_.rend(); ++piece)
        if (piece->first <= step) return *piece;
    return pieces_.front();
}

void PassRecord::beginStep(std::size_t position, std::size_t listSize, std::size_t part) {
    ownPiece().starts.push_back({static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(listSize),
                                 static_cast<std::uint32_t>(part)});
}

bool PassRecord::askedNumbered(std::uint32_t number) {
    const auto step = static_cast<std::uint32_t>(currentStep());
    if (everyPackageStep_ == step) return false;
    if (markedStep_ != step) unmarkStep(step);
    if (number >= markedInStep_.size()) markedInStep_.resize(std::max<std::size_t>(number + 1, packageNumbers_->size()), false);
    if (markedInStep_[number]) return false;
    markedInStep_[number] = true;
    const bool startsStep = askingSteps_.empty() || askingSteps_.back().first != step;
    if (startsStep) {
        if (askingSteps_.capacity() == 0) askingSteps_.reserve(kFirstRoom);
        askingSteps_.emplace_back(step, static_cast<std::uint32_t>(askedNumbers_.size()));
    }
    askedNumbers_.push(number, startsStep);
    return true;
}

bool PassRecord::askedEveryPackage() {
    const auto step = static_cast<std::uint32_t>(currentStep());
    if (everyPackageStep_ == step) return false;
    // The marks of an earlier step go first: they are found from that step's questions on.
    if (markedStep_ != step) unmarkStep(step);
    everyPackageStep_ = step;
    const bool startsStep = askingSteps_.empty() || askingSteps_.back().first != step;
    if (startsStep) askingSteps_.emplace_back(step, static_cast<std::uint32_t>(askedNumbers_.size()));
    askedNumbers_.push(kEveryPackage, startsStep);
    return true;
}

void PassRecord::unmarkStep(std::uint32_t step) {
    // The marks are those of the questions the marked step noted: the last noted, from its
    // asking entry on.
    if (markedStep_ != kNotAsked && !askingSteps_.empty() && askingSteps_.back().first == markedStep_)
        askedNumbers_.forEach(askingSteps_.back().second, askedNumbers_.size(), [this](std::uint32_t number) {
            if (number != kEveryPackage) markedInStep_[number] = false;
        });
    markedStep_ = step;
}

void PassRecord::deferredAdded(const DependencyPtr& dependency) {
    ownPiece().deferredChanges.push_back({static_cast<std::uint32_t>(currentStep()), 0, dependency});
}

void PassRecord::deferredRemoved(std::size_t index) {
    ownPiece().deferredChanges.push_back(
        {static_cast<std::uint32_t>(currentStep()), static_cast<std::uint32_t>(index), nullptr});
}

void PassRecord::resolved(std::size_t key) {
    auto& resolvedKeys = ownPiece().resolvedKeys;
    if (resolvedKeys.capacity() == 0) resolvedKeys.reserve(kFirstRoom);
    resolvedKeys.emplace_back(static_cast<std::uint32_t>(currentStep()), static_cast<std::uint32_t>(key));
}

void PassRecord::endRecording() {
    // A table as long as every package numbered, for each of the records kept for reading.
    std::vector<bool>().swap(markedInStep_);
    markedStep_ = kNotAsked;
    // The room the lists grew into beyond their entries: a third of a long record, kept as long
    // as passes borrow from it.
    askedNumbers_.shrink_to_fit();
    askingSteps_.shrink_to_fit();
    for (Piece& piece : pieces_) {
        piece.starts.shrink_to_fit();
        piece.deferredChanges.shrink_to_fit();
        piece.resolvedKeys.shrink_to_fit();
    }
}

void PassRecord::takeOver(const PassRecord& source, std::size_t from, std::size_t to, State state) {
    everyPackageStep_ = kNotAsked;
    // An own piece that has not begun a step yet stands where the borrowed steps begin.
    if (ownPiece().starts.empty() && ownPiece().first == from) pieces_.pop_back();
    if (to > from) {
        Piece borrowed;
        borrowed.first = from;
        borrowed.borrowed = &source;
        borrowed.numbersBefore = static_cast<std::uint32_t>(packageNumbers_->size());
        pieces_.push_back(std::move(borrowed));
    }
    Piece own;
    own.first = to;
    own.base = std::move(state);
    pieces_.push_back(std::move(own));
}

std::size_t PassRecord::currentStep() const {
    const Piece& last = pieces_.back();
    return last.starts.empty() ? last.first : last.first + last.starts.size() - 1;
}

std::size_t PassRecord::nextStep() const { return pieces_.back().first + pieces_.back().starts.size(); }

std::size_t PassRecord::nextAsking(const Package* package, std::size_t from, std::size_t until) const {
    // The records of a resolution share the numbers: a package without one was never asked about.
    const std::uint32_t number = packageNumbers_->find(package);
    if (number == AddressTable::kAbsent) return kNever;
    return nextAskingNumbered(number, from, until);
}

std::size_t PassRecord::nextAskingNumbered(std::uint32_t number, std::size_t from, std::size_t until) const {
    std::size_t next = kNever;
    // Only the questions of the steps before `until` are read: the running step of a pass that
    // runs trials notes every question of every trial nested in it, and a borrowing record
    // reads only the steps it borrows.
    auto firstStep = fromStep(askingSteps_, from, stepOfEntry);
    if (firstStep != askingSteps_.end() && firstStep->first < until) {
        auto lastStep = fromStep(askingSteps_, until, stepOfEntry);
        const std::size_t questionsEnd = lastStep == askingSteps_.end() ? askedNumbers_.size() : lastStep->second;
        const std::size_t question = askedNumbers_.find(
            firstStep->second, questionsEnd, [number](std::uint32_t asked) { return asked == number || asked == kEveryPackage; });
        if (question != questionsEnd) {
            // The step it belongs to: the last that begins at or before it.
            const auto index = static_cast<std::uint32_t>(question);
            auto asking = std::partition_point(askingSteps_.begin(), askingSteps_.end(),
                                               [&](const auto& begun) { return begun.second <= index; });
            next = std::prev(asking)->first;
        }
    }
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
        const Piece& piece = pieces_[k];
        const std::size_t bound = std::min({k + 1 < pieces_.size() ? pieces_[k + 1].first : kNever, next, until});
        if (!piece.borrowed || bound <= from || piece.first >= bound || number >= piece.numbersBefore) continue;
        next = std::min(next, piece.borrowed->nextAskingNumbered(number, std::max(piece.first, from), bound));
    }
    return next;
}

PassRecord::Piece::Start PassRecord::fullStartOf(std::size_t step) const {
    const Piece& piece = pieceOf(step);
    if (piece.borrowed) return piece.borrowed->fullStartOf(step);
    std::size_t index = step - piece.first;
    if (index == piece.starts.size())
        return {static_cast<std::uint32_t>(piece.base.position), static_cast<std::uint32_t>(piece.base.listSize),
                static_cast<std::uint32_t>(piece.base.part)};
    return piece.starts.at(index);
}

std::pair<std::size_t, std::size_t> PassRecord::startOf(std::size_t step) const {
    const Piece::Start start = fullStartOf(step);
    return {start.position, start.listSize};
}

std::size_t PassRecord::partOf(std::size_t step) const { return fullStartOf(step).part; }

PassRecord::State PassRecord::stateAt(std::size_t step) const {
    const Piece& piece = pieceOf(step);
    if (piece.borrowed) return piece.borrowed->stateAt(step);
    State state;
    const Piece::Start start = fullStartOf(step);
    state.position = start.position;
    state.listSize = start.listSize;
    state.part = start.part;
    state.deferred = piece.base.deferred;
    for (const DeferredChange& change : piece.deferredChanges) {
        if (change.step >= step) break;
        if (change.added)
            state.deferred.push_back(change.added);
        else
            state.deferred.erase(state.deferred.begin() + static_cast<std::ptrdiff_t>(change.removedAt));
    }
    // Made at its size at once: a trial keeps the state it took over as long as it lives.
    const auto settledEnd = fromStep(piece.resolvedKeys, step, stepOfEntry);
    std::size_t size = piece.base.resolved.size();
    for (auto settled = piece.resolvedKeys.begin(); settled != settledEnd; ++settled)
        size = std::max<std::size_t>(size, settled->second + std::size_t{1});
    state.resolved.reserve(size);
    state.resolved = piece.base.resolved;
    state.resolved.resize(size, false);
    for (auto settled = piece.resolvedKeys.begin(); settled != settledEnd; ++settled)
        state.resolved[settled->second] = true;
    return state;
}

PassRecord::StepChanges PassRecord::changesOf(std::size_t step) const {
    const Piece& piece = pieceOf(step);
    if (piece.borrowed) return piece.borrowed->changesOf(step);
    auto deferred = fromStep(piece.deferredChanges, step, stepOfChange);
    auto resolved = fromStep(piece.resolvedKeys, step, stepOfEntry);
    return StepChanges{{deferred, fromStep(piece.deferredChanges, step + 1, stepOfChange)},
                       {resolved, fromStep(piece.resolvedKeys, step + 1, stepOfEntry)}};
}

std::size_t PassRecord::readsOnlyFrom(const std::vector<const PassRecord*>& held, std::size_t from) const {
    return std::max(from, unheldUpTo(held, from));
}

std::size_t PassRecord::unheldUpTo(const std::vector<const PassRecord*>& held, std::size_t from) const {
    // The pieces before `from` are not looked at: the records they borrow from may be gone.
    std::size_t upTo = 0;
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
        const Piece& piece = pieces_[k];
        const std::size_t end = endOfPiece(k);
        if (!piece.borrowed || end <= from) continue;
        if (!std::binary_search(held.begin(), held.end(), piece.borrowed))
            upTo = std::max(upTo, end);
        else
            upTo = std::max(upTo, std::min(end, piece.borrowed->unheldUpTo(held, std::max(piece.first, from))));
    }
    return upTo;
}

void PassRecord::lendersOf(std::size_t from, std::vector<const PassRecord*>& read) const {
    lendersOf(from, kNever, read);
}

void PassRecord::lendersOf(std::size_t from, std::size_t until, std::vector<const PassRecord*>& read) const {
    for (std::size_t k = 0; k < pieces_.size(); ++k) {
        const Piece& piece = pieces_[k];
        const std::size_t first = std::max(piece.first, from);
        const std::size_t end = std::min(endOfPiece(k), until);
        if (!piece.borrowed || first >= end) continue;
        read.push_back(piece.borrowed);
        piece.borrowed->lendersOf(first, end, read);
    }
}

void PassRecord::truncate(std::size_t step) {
    while (pieces_.size() > 1 && pieces_.back().first > step) pieces_.pop_back();
    Piece& last = pieces_.back();
    if (last.borrowed) {
        Piece own;
        own.first = step;
        own.base = last.borrowed->stateAt(step);
        if (last.first == step) pieces_.pop_back();
        pieces_.push_back(std::move(own));
    } else {
        last.starts.truncate(step - last.first);
        last.deferredChanges.erase(fromStep(last.deferredChanges, step, stepOfChange), last.deferredChanges.end());
        last.resolvedKeys.erase(fromStep(last.resolvedKeys, step, stepOfEntry), last.resolvedKeys.end());
    }
    auto cut = fromStep(askingSteps_, step, stepOfEntry);
    if (cut != askingSteps_.end()) {
        const std::size_t end = cut->second;
        askingSteps_.erase(cut, askingSteps_.end());
        askedNumbers_.truncate(end, askingSteps_.empty() ? end : askingSteps_.back().second);
    }
    // Marked questions may be gone with the steps cut: every mark goes.
    std::fill(markedInStep_.begin(), markedInStep_.end(), false);
    markedStep_ = kNotAsked;
    everyPackageStep_ = kNotAsked;
}
