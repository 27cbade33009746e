#include "packages/pass_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

DependencyPtr requirement(const std::string& text) { return DependencyLogical::create(text, nullptr); }

// The numbers of the requirements a state holds settled, in increasing order.
std::vector<std::uint32_t> resolvedNumbers(const PassRecord::State& state) {
    std::vector<std::uint32_t> numbers;
    for (std::size_t number = 0; number < state.resolved.size(); ++number)
        if (state.resolved[number]) numbers.push_back(static_cast<std::uint32_t>(number));
    return numbers;
}

class PassRecordTest : public ::testing::Test {
protected:
    // Steps 0 to 4 of a pass: 0 lists two entries and defers x, 1 settles requirement 7 and asks
    // about a, 2 defers y and asks about b, 3 takes x off the deferred list and asks about a
    // again, 4 is running (the second part of the package at 2).
    void record(PassRecord& pass) {
        pass.beginStep(0, 1);
        pass.deferredAdded(x_);
        pass.beginStep(1, 2);
        pass.resolved(7);
        pass.asked(&a_);
        pass.beginStep(2, 2);
        pass.deferredAdded(y_);
        pass.asked(&b_);
        pass.asked(&b_);
        pass.beginStep(2, 3);
        pass.deferredRemoved(0);
        pass.asked(&a_);
        pass.beginStep(2, 3, 1);
    }

    AddressTable numbers_;
    Package a_{"a", "1.0"};
    Package b_{"b", "1.0"};
    Package c_{"c", "1.0"};
    DependencyPtr x_ = requirement("x");
    DependencyPtr y_ = requirement("y");
};

TEST_F(PassRecordTest, TheStateOfAStepHoldsTheChangesOfTheStepsBeforeIt) {
    PassRecord pass(10, numbers_);
    record(pass);
    struct Case {
        std::size_t step, position, listSize, part;
        DependencyList deferred;
        std::vector<std::uint32_t> resolved;
    } cases[] = {
        {0, 0, 1, 0, {}, {}},        {1, 1, 2, 0, {x_}, {}},  {2, 2, 2, 0, {x_}, {7}},
        {3, 2, 3, 0, {x_, y_}, {7}}, {4, 2, 3, 1, {y_}, {7}},
    };
    for (const Case& c : cases) {
        PassRecord::State state = pass.stateAt(c.step);
        EXPECT_EQ(state.position, c.position) << c.step;
        EXPECT_EQ(state.listSize, c.listSize) << c.step;
        EXPECT_EQ(state.part, c.part) << c.step;
        EXPECT_EQ(pass.partOf(c.step), c.part) << c.step;
        EXPECT_EQ(state.deferred, c.deferred) << c.step;
        EXPECT_EQ(resolvedNumbers(state), c.resolved) << c.step;
    }
    EXPECT_EQ(pass.currentStep(), 4u);
    EXPECT_EQ(pass.nextStep(), 5u);
}

TEST_F(PassRecordTest, AStepMayBeTakenOverUpToTheNextQuestionAboutAPackageBlackListedSince) {
    PassRecord pass(10, numbers_);
    record(pass);
    struct Case {
        std::vector<const Package*> packages;
        std::size_t from, upTo;
    } cases[] = {
        {{&a_}, 0, 1}, {{&a_}, 2, 3}, {{&a_}, 4, 4}, {{&b_}, 0, 2},
        {{&c_}, 0, 4},  // never asked about: up to the running step
        {{&c_, &b_, &a_}, 0, 1}, {{}, 0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pass.takeableUpTo(c.packages, c.from), c.upTo) << c.packages.size() << " from " << c.from;
}

// A step asks about several packages, and some steps about none: a question must count for the
// step that asked it, wherever it stands among that step's questions.
TEST_F(PassRecordTest, EachQuestionBelongsToTheStepThatAskedIt) {
    PassRecord pass(10, numbers_);
    pass.beginStep(0, 1);
    pass.asked(&a_);
    pass.asked(&b_);
    pass.beginStep(1, 1);
    pass.beginStep(1, 2);
    pass.asked(&c_);
    pass.asked(&a_);
    pass.beginStep(2, 2);
    struct Case {
        const Package* package;
        std::size_t from, next;
    } cases[] = {
        {&a_, 0, 0}, {&a_, 1, 2}, {&a_, 3, PassRecord::kNever}, {&b_, 0, 0},
        {&b_, 1, PassRecord::kNever}, {&c_, 0, 2}, {&c_, 2, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(pass.nextAsking(c.package, c.from), c.next) << c.package->getName() << c.from;
    // With a bound, only the steps before it count.
    struct Bounded {
        const Package* package;
        std::size_t from, until, next;
    } bounded[] = {
        {&a_, 0, 0, PassRecord::kNever}, {&a_, 0, 1, 0}, {&a_, 1, 2, PassRecord::kNever},
        {&a_, 1, 3, 2}, {&c_, 0, 2, PassRecord::kNever}, {&c_, 0, 3, 2},
    };
    for (const Bounded& c : bounded)
        EXPECT_EQ(pass.nextAsking(c.package, c.from, c.until), c.next) << c.package->getName() << c.from << c.until;
    pass.truncate(2);
    EXPECT_EQ(pass.nextAsking(&a_, 1), PassRecord::kNever);
    EXPECT_EQ(pass.nextAsking(&b_, 0), 0u);
}

TEST_F(PassRecordTest, APassThatTookStepsOverAnswersForThemWithTheSourcesRecord) {
    PassRecord source(10, numbers_);
    record(source);
    // The follower made step 0 as the source did, took over steps 1 and 2, and made step 3 in
    // its own way; step 4 is running.
    PassRecord follower(10, numbers_);
    follower.beginStep(0, 1);
    follower.deferredAdded(x_);
    follower.takeOver(source, 1, 3, source.stateAt(3));
    follower.beginStep(2, 3);
    follower.asked(&c_);
    follower.resolved(9);
    follower.beginStep(3, 4);

    EXPECT_EQ(follower.currentStep(), 4u);
    EXPECT_EQ(follower.stateAt(2).deferred, (DependencyList{x_}));
    EXPECT_EQ(resolvedNumbers(follower.stateAt(2)), (std::vector<std::uint32_t>{7}));
    PassRecord::State fourth = follower.stateAt(4);
    EXPECT_EQ(fourth.listSize, 4u);
    EXPECT_EQ(fourth.deferred, (DependencyList{x_, y_}));
    EXPECT_EQ(resolvedNumbers(fourth), (std::vector<std::uint32_t>{7, 9}));
    // The source's questions count only within the steps taken over: a at 1, not at 3.
    EXPECT_EQ(follower.nextAsking(&a_, 0), 1u);
    EXPECT_EQ(follower.nextAsking(&a_, 2), PassRecord::kNever);
    EXPECT_EQ(follower.nextAsking(&b_, 0), 2u);
    EXPECT_EQ(follower.nextAsking(&c_, 0), 3u);
    // A bound inside the steps taken over ends the source's answers there as well.
    EXPECT_EQ(follower.nextAsking(&b_, 0, 2), PassRecord::kNever);
    EXPECT_EQ(follower.nextAsking(&b_, 0, 3), 2u);
    EXPECT_EQ(follower.nextAsking(&c_, 0, 3), PassRecord::kNever);
    // A package the source first asks about in its running step, after the steps were taken
    // over, is not found in them; one it asked about before still is.
    Package d("d", "1.0");
    source.asked(&d);
    source.asked(&b_);
    EXPECT_EQ(source.nextAsking(&d, 0), 4u);
    EXPECT_EQ(follower.nextAsking(&d, 0), PassRecord::kNever);
    EXPECT_EQ(follower.nextAsking(&b_, 0), 2u);
    EXPECT_TRUE(follower.changesOf(1) == source.changesOf(1));
    EXPECT_FALSE(follower.changesOf(3) == source.changesOf(3));
    EXPECT_EQ(follower.startOf(2), source.startOf(2));
}

// A pass that takes over a step inside a package must go on at the part where the source stood.
TEST_F(PassRecordTest, AStepTakenOverBeginsAtThePartOfItsPackageTheSourceBeganAt) {
    PassRecord source(10, numbers_);
    record(source);
    PassRecord follower(10, numbers_);
    follower.takeOver(source, 0, 4, source.stateAt(4));
    struct Case {
        const PassRecord* pass;
        std::size_t step, part;
    } cases[] = {{&source, 3, 0}, {&source, 4, 1}, {&follower, 3, 0}, {&follower, 4, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.pass->partOf(c.step), c.part) << c.step;
        EXPECT_EQ(c.pass->stateAt(c.step).part, c.part) << c.step;
    }
    follower.beginStep(2, 3, 1);
    EXPECT_EQ(follower.startOf(4), source.startOf(4));
    EXPECT_EQ(follower.partOf(4), 1u);
}

TEST_F(PassRecordTest, AResumedPassForgetsTheStepsFromTheOneItResumesAt) {
    PassRecord source(10, numbers_);
    record(source);
    for (std::size_t step : {0u, 2u, 4u}) {
        PassRecord pass(10, numbers_);
        record(pass);
        pass.truncate(step);
        pass.beginStep(source.startOf(step).first, source.startOf(step).second);
        EXPECT_EQ(pass.currentStep(), step);
        EXPECT_EQ(pass.stateAt(step).deferred, source.stateAt(step).deferred) << step;
        EXPECT_EQ(resolvedNumbers(pass.stateAt(step)), resolvedNumbers(source.stateAt(step))) << step;
        EXPECT_EQ(pass.nextAsking(&a_, step), PassRecord::kNever) << step;
        EXPECT_TRUE(pass.changesOf(step) == PassRecord::StepChanges{}) << step;
    }
    // Resuming inside steps taken over keeps the source's answers before that step.
    PassRecord follower(10, numbers_);
    follower.takeOver(source, 0, 3, source.stateAt(3));
    follower.beginStep(2, 3);
    follower.truncate(2);
    follower.beginStep(2, 2);
    EXPECT_EQ(follower.stateAt(2).deferred, (DependencyList{x_}));
    EXPECT_EQ(follower.nextAsking(&a_, 0), 1u);
    EXPECT_EQ(follower.nextAsking(&b_, 0), PassRecord::kNever);
}

// A record read only from a later step on needs only the records those steps borrow from: the
// others may be let go, and their pieces are not looked at.
TEST_F(PassRecordTest, AStepReadsTheRecordsItsStepsBorrowFromAndNoOthers) {
    PassRecord source(10, numbers_);
    record(source);
    // Steps 0 and 1 are the source's, 2 is the middle record's own.
    PassRecord middle(10, numbers_);
    middle.takeOver(source, 0, 2, source.stateAt(2));
    middle.beginStep(2, 2);
    middle.beginStep(2, 3);
    // Step 0 is the last record's own, 1 and 2 the middle record's.
    PassRecord last(10, numbers_);
    last.beginStep(0, 1);
    last.takeOver(middle, 1, 3, middle.stateAt(3));
    last.beginStep(2, 3);

    using Records = std::vector<const PassRecord*>;
    auto sorted = [](Records records) {
        std::sort(records.begin(), records.end());
        records.erase(std::unique(records.begin(), records.end()), records.end());
        return records;
    };
    const struct {
        std::size_t from;
        Records read;
        Records held;
        std::size_t readsOnlyFrom;
    } cases[] = {
        {0, {&source, &middle}, {&source, &middle}, 0},
        {0, {&source, &middle}, {&middle}, 2},
        {0, {&source, &middle}, {}, 3},
        {2, {&middle}, {&middle}, 2},
        {2, {&middle}, {}, 3},
        {3, {}, {}, 3},
    };
    for (const auto& c : cases) {
        Records read;
        last.lendersOf(c.from, read);
        EXPECT_EQ(sorted(read), sorted(c.read)) << c.from;
        EXPECT_EQ(last.readsOnlyFrom(sorted(c.held), c.from), c.readsOnlyFrom) << c.from << " " << c.held.size();
    }
}

TEST_F(PassRecordTest, AQuestionIsNotedOncePerStepByEachRecordOfItsOwn) {
    // The records share the packages' numbers, not what they noted.
    PassRecord first(10, numbers_);
    PassRecord second(10, numbers_);
    first.beginStep(0, 1);
    second.beginStep(0, 1);
    struct Case {
        PassRecord* pass;
        bool nextStep;
        const Package* package;
        bool noted;
    } cases[] = {
        {&first, false, &a_, true},  {&first, false, &a_, false}, {&second, false, &a_, true},
        {&second, false, &b_, true}, {&first, false, &b_, true},  {&first, true, &a_, true},
        {&first, false, &b_, true},  {&second, false, &a_, false}, {&first, false, &c_, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        if (c.nextStep) c.pass->beginStep(1, 1);
        EXPECT_EQ(c.pass->asked(c.package), c.noted) << "case " << i;
    }
    EXPECT_EQ(first.nextAsking(&b_, 1), 1u);
    EXPECT_EQ(second.nextAsking(&c_, 0), PassRecord::kNever);
    // A resumed pass notes its questions afresh.
    first.truncate(1);
    first.beginStep(1, 1);
    EXPECT_TRUE(first.asked(&a_));
    // A step that asks nothing in between leaves no question noted for the next.
    first.beginStep(2, 1);
    first.beginStep(3, 1);
    EXPECT_TRUE(first.asked(&a_));
    EXPECT_FALSE(first.asked(&a_));
    EXPECT_TRUE(first.asked(&b_));
    EXPECT_EQ(first.nextAsking(&a_, 2), 3u);
}

TEST_F(PassRecordTest, AStepAskingAboutEveryPackageCountsForEachAndNotesNoMore) {
    PassRecord pass(10, numbers_);
    pass.beginStep(0, 1);
    EXPECT_TRUE(pass.asked(&a_));
    EXPECT_FALSE(pass.asksEveryPackage());
    pass.beginStep(1, 1);
    EXPECT_TRUE(pass.askedEveryPackage());
    EXPECT_TRUE(pass.asksEveryPackage());
    EXPECT_FALSE(pass.askedEveryPackage());
    // Noted already, a package met for the first time included.
    EXPECT_FALSE(pass.asked(&a_));
    EXPECT_FALSE(pass.asked(&c_));
    pass.beginStep(2, 1);
    EXPECT_FALSE(pass.asksEveryPackage());
    // The step's marks are gone: the next step notes each question again, once.
    for (const Package* package : {&a_, &b_, &c_}) {
        EXPECT_TRUE(pass.asked(package)) << package->getName();
        EXPECT_FALSE(pass.asked(package)) << package->getName();
    }
    EXPECT_EQ(pass.nextAsking(&a_, 0), 0u);
    EXPECT_EQ(pass.nextAsking(&a_, 1), 1u);
    EXPECT_EQ(pass.nextAsking(&c_, 0), 1u);
    EXPECT_EQ(pass.takeableUpTo(std::array<const Package*, 1>{&c_}, 0), 1u);
    pass.beginStep(3, 1);
    // A borrower reads the step as asking about every package it borrows.
    PassRecord borrower(10, numbers_);
    borrower.takeOver(pass, 0, 3, pass.stateAt(3));
    EXPECT_EQ(borrower.nextAsking(&c_, 0), 1u);
    // Cut back to the step, the pass notes its questions one by one again.
    pass.truncate(1);
    pass.beginStep(1, 1);
    EXPECT_FALSE(pass.asksEveryPackage());
    EXPECT_TRUE(pass.asked(&c_));
    EXPECT_EQ(pass.nextAsking(&a_, 1), PassRecord::kNever);
}

}  // namespace
