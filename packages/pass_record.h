// `PassRecord`: the steps of one pass of the resolver, kept so that a later pass or a
// black-choice trial can take over this pass's state instead of making the same steps again. A
// pass whose black list differs from this one's only by packages this pass did not ask about
// between steps S and T makes exactly this pass's steps from S to T once it stands where this
// pass stood at S. Each step is one part of a package's findRequiredFor (one requirement, or the
// searches after them) or one resolveDefferedDependencies of the work loop. Records are kept only
// while the resolver's lines are written nowhere: a step taken over writes no lines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "packages/address_table.h"
#include "packages/dependency.h"
#include "packages/package.h"
#include "packages/question_list.h"
#include "packages/step_starts.h"

class PassRecord {
public:
    static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

    // Where a pass stood at the start of a step (the list is its first `listSize` entries): at the
    // part `part` of the package at `position`.
    struct State {
        std::size_t position = 0;
        std::size_t listSize = 0;
        std::size_t part = 0;
        DependencyList deferred;
        // The requirements settled, a bit by number: each of a ladder's nested trials keeps such a
        // state while it lives, and a number for each settled one made it as long as its list.
        std::vector<bool> resolved;
    };
    // One change of the deferred list: an added dependency, or the index of a removed one. Steps,
    // positions and numbers are kept in 32 bits: a record holds thousands of each, per live trial.
    struct DeferredChange {
        std::uint32_t step;
        std::uint32_t removedAt;
        DependencyPtr added;
        bool operator==(const DeferredChange& other) const {
            return step == other.step && added == other.added && removedAt == other.removedAt;
        }
    };
    // What one step changed, besides the entries it appended to the list.
    struct StepChanges {
        std::span<const DeferredChange> deferred;
        std::span<const std::pair<std::uint32_t, std::uint32_t>> resolved;  // step, requirement number
        bool operator==(const StepChanges& other) const;
    };

    // A record of a pass that starts at its first step; `packageCount` is the number of packages
    // its repository had then. `packageNumbers` numbers the packages asked about (shared by the
    // records of a resolution, filed as they are first met); it must outlive the recording.
    PassRecord(std::size_t packageCount, AddressTable& packageNumbers);

    PassRecord(const PassRecord&) = delete;
    PassRecord& operator=(const PassRecord&) = delete;

    // The repository's package count when the pass began: a dummy remover made since changes
    // what every step could have found, so a pass with another count cannot take this one over.
    std::size_t packageCount() const { return packageCount_; }

    // --- Recording (the running pass) ---

    // A step begins with the work loop at part `part` of `position` and the list `listSize` long.
    void beginStep(std::size_t position, std::size_t listSize, std::size_t part = 0);
    // The running step asked whether `package` is black-listed; false when it was noted for this
    // step already.
    bool asked(const Package* package) { return askedNumbered(numberOf(package)); }
    // The number the records of the resolution give `package` (filed when first met), and
    // `asked` for the package of that number: the records of nested passes ask by it at once.
    std::uint32_t numberOf(const Package* package) {
        return packageNumbers_->findOrAdd(package, static_cast<std::uint32_t>(packageNumbers_->size()));
    }
    bool askedNumbered(std::uint32_t number);
    // The running step counts as asking about every package, from now until it ends: a
    // black-choice trial runs nested in it, and its questions are not noted one by one. Such a
    // step almost always ends with a restart, and a running step's questions are never read.
    // False when the step counted so already; `asked` answers false for the rest of the step.
    bool askedEveryPackage();
    // True when the running step counts as asking about every package.
    bool asksEveryPackage() const { return everyPackageStep_ == currentStep(); }
    void deferredAdded(const DependencyPtr& dependency);
    void deferredRemoved(std::size_t index);
    void resolved(std::size_t key);
    // The pass will record no more steps (others only read it now): frees what recording alone
    // needs and the room its lists hold beyond their entries. Recording again afterwards stays
    // correct, if slower.
    void endRecording();
    // The steps from `from` up to `to` are `source`'s: this pass stood where `source`'s stood at
    // `from` and took over `source`'s state `state` at `to` (from <= to <= source's current
    // step). `source` must outlive this record and keep those steps.
    void takeOver(const PassRecord& source, std::size_t from, std::size_t to, State state);

    // --- Reading ---

    // The step running now (the last begun).
    std::size_t currentStep() const;
    // The step the pass begins next, and whether the pass made the one before it itself.
    std::size_t nextStep() const;
    bool madeLastStep() const { return !pieces_.back().starts.empty(); }
    // The first step from `from` on, and before `until`, that asked about `package`; kNever when
    // none did.
    std::size_t nextAsking(const Package* package, std::size_t from, std::size_t until = kNever) const;
    // The last step a pass may take over, from `from` on, when `packages` are black-listed in it
    // and not here: the next that asked about any of them, else the current step.
    template <typename Packages>
    std::size_t takeableUpTo(const Packages& packages, std::size_t from) const {
        std::size_t step = currentStep();
        // Questions of the running step and later cannot lower the answer: they are not read.
        for (const Package* package : packages) step = std::min(step, nextAsking(package, from, step));
        return step;
    }
    // The state at the start of `step` (at most the current step).
    State stateAt(std::size_t step) const;
    // The work loop's position and the list's size at the start of `step`, and its part.
    std::pair<std::size_t, std::size_t> startOf(std::size_t step) const;
    std::size_t partOf(std::size_t step) const;
    // The changes of `step` (before the current step).
    StepChanges changesOf(std::size_t step) const;
    // The first step from `from` on from which every step read here lies in this record or in
    // `held` (sorted), or in the records those borrow from in turn that are held too.
    std::size_t readsOnlyFrom(const std::vector<const PassRecord*>& held, std::size_t from) const;
    // Appends to `read` the records the steps from `from` on read: those they borrow from, and
    // the records those borrow from for them in turn (with repeats).
    void lendersOf(std::size_t from, std::vector<const PassRecord*>& read) const;
    // Forgets every step from `step` on, for a pass that resumes at `step`.
    void truncate(std::size_t step);

private:
    // A run of consecutive steps: the pass's own, or another record's (`borrowed`). A piece ends
    // where the next begins.
    struct Piece {
        std::size_t first = 0;
        const PassRecord* borrowed = nullptr;
        // Borrowed pieces: the count of the numbered packages when the steps were borrowed. The
        // source had made those steps by then, so a package numbered later was not asked about
        // in them: the steps of a ladder's trials, borrowed from trial to trial, are not read
        // for the packages of the rungs below.
        std::uint32_t numbersBefore = 0;
        // Own pieces: the state at `first`, then each step's start and changes.
        State base;
        using Start = StepStarts::Start;
        StepStarts starts;
        std::vector<DeferredChange> deferredChanges;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> resolvedKeys;  // step, requirement number
    };

    const Piece& pieceOf(std::size_t step) const;
    // nextAsking for the package numbered `number`.
    std::size_t nextAskingNumbered(std::uint32_t number, std::size_t from, std::size_t until) const;
    // Where `step` begins (at most the current step's end).
    Piece::Start fullStartOf(std::size_t step) const;
    Piece& ownPiece();

    std::size_t packageCount_;
    std::vector<Piece> pieces_;
    // The questions of the own steps, in step order: the number of each package asked about,
    // once per step, and where each step that asked begins among them (the step and the place of
    // its first question). A step asks a few questions: a step apiece would double the room.
    QuestionList askedNumbers_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> askingSteps_;
    // Which packages the running step noted already, by number: a step asks about the same
    // package many times, and noting it once is enough. A record of each nested trial lives at
    // once, so a number each (shared) and a mark apiece here cost far less than a table per
    // record; the marks of a step are taken off when the next step notes its first question.
    static constexpr std::uint32_t kNotAsked = std::numeric_limits<std::uint32_t>::max();
    // Among the questions: the step asked about every package (askedEveryPackage).
    static constexpr std::uint32_t kEveryPackage = kNotAsked - 1;
    std::uint32_t everyPackageStep_ = kNotAsked;  // the running step when it asked about all
    // A trial's pass asks in a few steps and settles a few requirements of its own: the first
    // room of those lists is the least a heap block holds (three pairs), not grown one by one.
    static constexpr std::size_t kFirstRoom = 3;
    AddressTable* packageNumbers_;
    std::vector<bool> markedInStep_;
    std::uint32_t markedStep_ = kNotAsked;  // the step the marks belong to
    void unmarkStep(std::uint32_t step);
    // The step after the last one from `from` on that reads a record neither here nor held
    // (readsOnlyFrom); 0 when there is none.
    std::size_t unheldUpTo(const std::vector<const PassRecord*>& held, std::size_t from) const;
    // lendersOf for the steps before `until`.
    void lendersOf(std::size_t from, std::size_t until, std::vector<const PassRecord*>& read) const;
    // Where piece `k` ends: where the next begins, or after the current step.
    std::size_t endOfPiece(std::size_t k) const {
        return k + 1 < pieces_.size() ? pieces_[k + 1].first : currentStep() + 1;
    }
};
