/*
 * Checks how package stages add up to a state and a percentage for each release. Tests register
 * packages under a release or as common ones, set stages by package name, and let get_progress
 * merge the result into a list of records. A package counts 3 when complete, -10000 marks it as
 * failed, and common packages are shared among the releases in whole numbers. Releases are matched
 * by pointer ownership, and the object announces itself through a static instance(), which allows
 * one live object at a time.
 */
#include "installer/run/products_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/error.h"
#include "system/log.h"
#include "tests/installer/installer_fixture.h"

namespace {

// Releases are told apart by the object their pointers own, so a pointer that owns a distinct
// object stands for a distinct release without building one.
std::shared_ptr<Release> releaseStandIn() { return std::shared_ptr<Release>(std::make_shared<int>(0), nullptr); }

// Captures every log level, because several tests compare whole log lines. Reading logged() also
// empties it, so a call whose result is ignored discards the lines written so far.
class ProductsProgressTest : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        captureEveryLevel();
    }

    // The record of `release` in `report`; fails the test when there is none.
    static const ReleaseProgress& recordOf(const std::list<ReleaseProgress>& report,
                                           const std::shared_ptr<Release>& release) {
        for (const auto& record : report)
            if (!record.release.owner_before(release) && !release.owner_before(record.release)) return record;
        ADD_FAILURE() << "no record for the release";
        // ADD_FAILURE does not leave the function, so a reference must still be returned; a static
        // record outlives the call.
        static const ReleaseProgress none;
        return none;
    }
};

// With two releases the common package's 3 gives each a share of 3/2 = 1. Release a has 1 + 3 + 1
// = 5 done of 3 + 3 + 1 = 7, which is 71 percent. Release b has 0 + 1 = 1 of 3 + 1 = 4, which is
// 25.
TEST_F(ProductsProgressTest, WorkedExampleGivesItsFigures) {
    const auto a = releaseStandIn();
    const auto b = releaseStandIn();
    ProductsProgress progress;
    progress.add_package("a1", a);
    progress.add_package("a2", a);
    progress.add_package("b1", b);
    progress.add_common_package("common");
    progress.set_progress(1, "a1");
    progress.set_progress(3, "a2");
    progress.set_progress(3, "common");

    std::list<ReleaseProgress> report;
    progress.get_progress(report);
    ASSERT_EQ(2u, report.size());
    EXPECT_EQ(ReleaseProgress::kInProgress, recordOf(report, a).state);
    EXPECT_EQ(71, recordOf(report, a).percent);
    EXPECT_EQ(ReleaseProgress::kInProgress, recordOf(report, b).state);
    EXPECT_EQ(25, recordOf(report, b).percent);
}

TEST_F(ProductsProgressTest, TwoPointersToOneReleaseAreOneRelease) {
    const auto a = releaseStandIn();
    // A copy shares its owner with the original, so both packages fall under one record: 3 done of
    // 3 + 3 is 50 percent.
    const std::shared_ptr<Release> sameA = a;
    ProductsProgress progress;
    progress.add_package("x", a);
    progress.add_package("y", sameA);
    progress.set_progress(3, "x");
    std::list<ReleaseProgress> report;
    progress.get_progress(report);
    ASSERT_EQ(1u, report.size());
    EXPECT_EQ(50, report.front().percent);
}

// The started flag matters only while no package has moved, where it turns waiting into started.
// Percentages are cut down, not rounded: 1 of 6 gives 16. Complete packages still leave the
// release in progress at 100. A failed package adds nothing to the done part but keeps its 3 in
// the total, so stages 3 and -10000 give 3 of 6, or 50.
TEST_F(ProductsProgressTest, StateOfAReleaseFollowsItsPackages) {
    using R = ReleaseProgress;
    struct Case {
        std::vector<int> stages;
        bool started;
        int state;
        int percent;
    };
    const Case cases[] = {
        {{0, 0}, false, R::kWaiting, 0},
        {{0, 0}, true, R::kStarted, 0},
        {{1, 0}, false, R::kInProgress, 16},
        {{3, 3}, true, R::kInProgress, 100},
        {{3, -10000}, true, R::kFailed, 50},
        // Every package failed: the release failed, not the report.
        {{-10000}, true, R::kFailed, 0},
        {{-10000, -10000}, false, R::kFailed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case with " << c.stages.size() << " packages, first " << c.stages[0]);
        const auto release = releaseStandIn();
        ProductsProgress progress;
        progress.set_started(c.started);
        for (std::size_t i = 0; i < c.stages.size(); ++i) {
            const std::string name = "p" + std::to_string(i);
            progress.add_package(name, release);
            progress.set_progress(c.stages[i], name);
        }
        std::list<ReleaseProgress> report;
        ASSERT_NO_THROW(progress.get_progress(report));
        ASSERT_EQ(1u, report.size());
        EXPECT_EQ(c.state, report.front().state);
        EXPECT_EQ(c.percent, report.front().percent);
    }
}

TEST_F(ProductsProgressTest, FailedReleaseBesideAnotherKeepsTheOtherFiguresRight) {
    const auto broken = releaseStandIn();
    const auto fine = releaseStandIn();
    ProductsProgress progress;
    progress.add_package("b", broken);
    progress.add_package("f", fine);
    progress.add_common_package("c");
    progress.set_progress(-10000, "b");
    progress.set_progress(1, "f");
    progress.set_progress(3, "c");
    std::list<ReleaseProgress> report;
    progress.get_progress(report);
    EXPECT_EQ(ReleaseProgress::kFailed, recordOf(report, broken).state);
    // fine: total 3 + 3/2 = 4, done 1 + 3/1 = 4.
    EXPECT_EQ(100, recordOf(report, fine).percent);
}

TEST_F(ProductsProgressTest, EmptyProgressLogsNoDataAndLeavesTheListAsItWas) {
    ProductsProgress progress;
    // A common package belongs to no release, so on its own it yields no record and the caller's
    // list keeps its entry at 42.
    progress.add_common_package("only common");
    const auto release = releaseStandIn();
    std::list<ReleaseProgress> report{{release, ReleaseProgress::kStarted, 42}};
    // Discards the lines of the setup, so that the comparison at the end sees only what
    // get_progress writes.
    logged();
    progress.get_progress(report);
    ASSERT_EQ(1u, report.size());
    EXPECT_EQ(ReleaseProgress::kStarted, report.front().state);
    EXPECT_EQ(42, report.front().percent);
    EXPECT_EQ("ProductsProgress::get_progress: no data for now\n", logged());
}

TEST_F(ProductsProgressTest, KnownReleaseIsUpdatedInPlaceAndANewOneAppended) {
    const auto known = releaseStandIn();
    const auto other = releaseStandIn();
    const auto fresh = releaseStandIn();
    ProductsProgress progress;
    progress.add_package("k", known);
    progress.add_package("f", fresh);
    progress.set_progress(3, "k");

    // The list arrives with an unknown release first and a known one second. Order is kept: the
    // first stays at 7, the second goes to 3 of 3, or 100, and the new release is added at the
    // end.
    std::list<ReleaseProgress> report{{other, ReleaseProgress::kWaiting, 7}, {known, ReleaseProgress::kWaiting, 0}};
    progress.get_progress(report);
    ASSERT_EQ(3u, report.size());
    auto it = report.begin();
    EXPECT_EQ(7, it->percent) << "a release the progress does not know is left alone";
    ++it;
    EXPECT_EQ(100, it->percent);
    EXPECT_EQ(ReleaseProgress::kInProgress, it->state);
    ++it;
    EXPECT_FALSE(it->release.owner_before(fresh) || fresh.owner_before(it->release));
    EXPECT_EQ(ReleaseProgress::kWaiting, it->state);
}

TEST_F(ProductsProgressTest, UnknownNameChangesNothingButIsLogged) {
    const auto release = releaseStandIn();
    ProductsProgress progress;
    progress.add_package("known", release);
    logged();
    progress.set_progress(3, "stranger");
    EXPECT_EQ("ProductsProgress::set_progress: stranger stage 3\n", logged());
    // The known package is still at 0 of 3, so the stray name added nothing to its release.
    std::list<ReleaseProgress> report;
    progress.get_progress(report);
    EXPECT_EQ(0, report.front().percent);
}

TEST_F(ProductsProgressTest, PercentOutsideItsRangeIsCutWithALogLine) {
    struct Case {
        int stage;
        int percent;
        const char* line;
    };
    // A single package has a total of 3, so stage 7 gives 7 * 100 / 3 = 233, which is cut to 100.
    // Stage -5 is below zero without being the failure value -10000; it is logged and the
    // percentage becomes 0.
    const Case cases[] = {
        {7, 100, "DEBUG: ProductsProgress::get_progress(): percents too big- 233, strip to 100\n"},
        {-5, 0,
         "WARNING: Internal error in ProductsProgress::get_progress(): num_done[rel]=-5 - percent is negative, "
         "dropped\n"},
    };
    for (const auto& c : cases) {
        ProductsProgress progress;
        progress.add_package("p", releaseStandIn());
        progress.set_progress(c.stage, "p");
        logged();
        std::list<ReleaseProgress> report;
        progress.get_progress(report);
        EXPECT_EQ(c.percent, report.front().percent);
        EXPECT_EQ(c.line, logged());
    }
}

TEST_F(ProductsProgressTest, InstanceIsTheOneLiveObject) {
    EXPECT_EQ(nullptr, ProductsProgress::instance());
    {
        ProductsProgress progress;
        EXPECT_EQ(&progress, ProductsProgress::instance());
        // Reading the log here also empties it, which is why the destructor's line can be expected
        // at position 0 further down.
        const std::string log = logged();
        EXPECT_EQ(0u, log.find("ProductsProgress::ProductsProgress(): _instance=0x")) << log;
    }
    EXPECT_EQ(0u, logged().find("ProductsProgress::~ProductsProgress(): this=0x"));
    EXPECT_EQ(nullptr, ProductsProgress::instance());
}

// Creating a second object raises nothing by itself. The error comes from instance(), which cannot
// tell which of the two is meant.
TEST_F(ProductsProgressTest, TwoLiveObjectsAreAnInternalError) {
    ProductsProgress first;
    ProductsProgress second;
    try {
        ProductsProgress::instance();
        ADD_FAILURE() << "no error raised";
    } catch (const error& failure) {
        EXPECT_EQ(kErrorInternal, failure.getClass());
        EXPECT_NE(std::string::npos, failure.text().find("installer\\ProductsProgress")) << failure.text();
    }
}

}  // namespace
