/*
 * Checks how the resolver explains a failure and how it counts the result of a run. Most tests put
 * packages on the black list by hand with a reason object, call explainProblem() to turn the
 * reasons into problem texts, and read these through getProblems() or reportProblems(). The set of
 * visited packages passed along keeps packages that depend on each other from being explained
 * again. The last test needs no reasons: it fills the necessary list itself and checks the totals
 * from calcStatistics().
 */
#include <gtest/gtest.h>

#include "packages/pkg_manager.h"
#include "packages/pkg_manager_steps.h"
#include "system/log.h"
#include "tests/packages/resolver_fixture.h"

namespace {

class PkgManagerReasonsTest : public ResolverFixture {
protected:
    void TearDown() override {
        // The resolver was built on the fixture's repository, so it is released before the fixture
        // tears that down; renew() keeps the same order.
        steps_.reset();
        ResolverFixture::TearDown();
    }

    // Starts over with an empty repository and no resolver.
    void renew() {
        steps_.reset();
        renewRepository();
    }

    // A resolver whose problems list holds one line per package of `count` black-listed ones.
    PkgManagerSteps& withProblems(int count) {
        // need does have a provider here. The p packages are black-listed by the explicit
        // addBlackPackage() calls below.
        add("u provider 1.0; P:need");
        PackageList packages;
        for (int i = 0; i < count; ++i) packages.push_back(add("u p" + std::to_string(i) + " 1.0; R:need"));
        necessary_ = {find("provider-1.0.i686")};
        steps_ = std::make_unique<PkgManagerSteps>(*repository_, necessary_, ResolverOptions{});
        steps_->setOsArch("i686");
        steps_->blackListUnresolved();
        for (Package* package : packages) {
            steps_->addBlackPackage(package, std::make_shared<ReasonUnresolved>(package->getRequire(0)));
            // Each package starts with its own empty set, so that explaining one cannot suppress
            // the next.
            ConstPackageSet visited;
            steps_->explainProblem(package, visited);
        }
        return *steps_;
    }

    // withProblems() returns a reference to this object, which is valid until the next renew() or
    // TearDown().
    std::unique_ptr<PkgManagerSteps> steps_;
};

TEST_F(PkgManagerReasonsTest, ReportNumbersProblemsAndKeepsThreeInItsText) {
    // The path matters: the report quotes it when it has more problems than it shows.
    openLogFile("C:\\report.log", true);
    // A single problem gets no number. Three are numbered and shown in full. With four, the text
    // stops after the third and points to the log file.
    struct Case {
        int problems;
        std::vector<std::string> inText;
        std::vector<std::string> notInText;
    } cases[] = {
        {1, {"\n\nThe following dependency problems were found:\np0-1.0.i686: No suitable"}, {"1) ", "log file"}},
        {3, {"1) p0-1.0.i686", "2) p1-1.0.i686", "3) p2-1.0.i686"}, {"4) ", "log file"}},
        {4, {"3) p2-1.0.i686", "refer to the log file: C:\\report.log.\n"}, {"4) "}},
    };
    for (const Case& c : cases) {
        renew();
        std::string report = withProblems(c.problems).reportProblems();
        for (const std::string& text : c.inText)
            EXPECT_NE(report.find(text), std::string::npos) << c.problems << ": " << text;
        for (const std::string& text : c.notInText)
            EXPECT_EQ(report.find(text), std::string::npos) << c.problems << ": " << text;
    }
    std::string log = logged();
    // The fourth problem, left out of the report text, must still reach the log, where the number
    // is followed by no space.
    EXPECT_NE(log.find("4)p3-1.0.i686: No suitable"), std::string::npos);
}

// Explaining a leads to b, whose requirement leads back to a. The visited set ends the walk there,
// which leaves one problem for each package.
TEST_F(PkgManagerReasonsTest, PackagesResolvingEachOtherAreExplainedOnce) {
    Package* a = add("u a 1.0; R:b");
    Package* b = add("u b 1.0; R:a");
    necessary_ = {add("u c 1.0")};
    PkgManagerSteps manager(*repository_, necessary_, {});
    manager.addBlackPackage(a, std::make_shared<ReasonUnresolved>(a->getRequire(0)));
    manager.addBlackPackage(b, std::make_shared<ReasonUnresolved>(b->getRequire(0)));
    logged();
    ConstPackageSet visited;
    manager.explainProblem(a, visited);
    EXPECT_EQ(manager.getProblems().size(), 2u);
    std::string log = logged();
    // The inner search finds where b is examined and the outer one continues from there, so a
    // second look at a after b would be caught.
    EXPECT_EQ(log.find("Searching problems for the \"a\" package.", log.find("Searching problems for the \"b\"")),
              std::string::npos);
}

// app requires both x and y, so it appears as the origin of each. The text gives the clash first,
// then the conflict that x declares, then the dependencies that selected either side.
TEST_F(PkgManagerReasonsTest, ClashExplanationNamesTheConflictAndWhyEachSideWasChosen) {
    Package* x = add("u x 1.0; C:y");
    Package* y = add("u y 1.0");
    add("b app 1.0; R:x; R:y");
    necessary_ = {find("app-1.0.i686")};
    PkgManagerSteps manager(*repository_, necessary_, {});
    manager.addBlackPackage(x, std::make_shared<ReasonClash>(*x, *y));
    ConstPackageSet visited;
    manager.explainProblem(x, visited);
    ASSERT_EQ(manager.getProblems().size(), 1u);
    EXPECT_EQ(manager.getProblems()[0],
              "Packages \"x-1.0.i686\" and \"y-1.0.i686\" cannot be installed at the same time\n"
              "because \"x-1.0.i686\" conflicts with \"y\".\n"
              "The package \"x-1.0.i686\" was chosen because of the following dependencies:\n"
              "    \"x\" from \"app-1.0.i686\"\n"
              "The package \"y-1.0.i686\" was chosen because of the following dependencies:\n"
              "    \"y\" from \"app-1.0.i686\"\n");
}

// Both sides of the clash carry the same name, and the installed one is newer, so the text speaks
// of a downgrade instead of a conflict.
TEST_F(PkgManagerReasonsTest, ClashOfTwoVersionsIsExplainedAsADowngrade) {
    Package* older = add("u x 1.0");
    Package* newer = add("s x 2.0");
    necessary_ = {older};
    PkgManagerSteps manager(*repository_, necessary_, {});
    manager.addBlackPackage(newer, std::make_shared<ReasonClash>(*older, *newer));
    ConstPackageSet visited;
    manager.explainProblem(newer, visited);
    ASSERT_EQ(manager.getProblems().size(), 1u);
    EXPECT_EQ(manager.getProblems()[0],
              "Unable to downgrade 'x' package to version 1.0:\n  version 2.0 is currently installed.\n");
}

TEST_F(PkgManagerReasonsTest, StatisticsCountNewUpgradedAndRemovedPackages) {
    add("s kept 1.0");
    add("s lib 1.0");
    Package* upgrade = add("u lib 2.0");
    upgrade->setSize(3000);
    Package* fresh = add("b app 1.0");
    fresh->setSize(2000);
    Package* update = add("u extra 1.0");
    update->setSize(500);
    // kept is already installed in this very version, so it adds to none of the counts. lib 2.0 is
    // an upgrade because lib 1.0 is installed, app and extra are new, and the remover counts as a
    // removal.
    necessary_ = {find("kept-1.0.i686"), fresh, upgrade, update, &repository_->addRemoverFor("gone")};
    PkgManager manager(*repository_, necessary_, {});
    ResolverStatistics statistics;
    // A leftover value shows that the totals are set afresh: the result must be 2, not 101.
    statistics.totalNew = 99;
    manager.calcStatistics(statistics);
    EXPECT_EQ(statistics.newBuild, 1u);
    EXPECT_EQ(statistics.upgradedBuild, 0u);
    EXPECT_EQ(statistics.newUpdates, 1u);
    EXPECT_EQ(statistics.upgradedUpdates, 1u);
    EXPECT_EQ(statistics.removals, 1u);
    EXPECT_EQ(statistics.totalRemovals, 1u);
    EXPECT_EQ(statistics.totalNew, 2u);
    EXPECT_EQ(statistics.totalUpgraded, 1u);
    // lib and extra come from updates, 3000 + 500 = 3500; app adds 2000 from the build, which
    // makes 5500 in total.
    EXPECT_EQ(statistics.updatesSize, 3500u);
    EXPECT_EQ(statistics.buildSize, 2000u);
    EXPECT_EQ(statistics.totalSize, 5500u);
}

}  // namespace
