#include "packages/pkg_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>

#include "packages/pkg_manager_steps.h"

#include "system/log.h"
#include "tests/packages/resolver_fixture.h"

namespace {

class PkgManagerTest : public ResolverFixture {};

TEST_F(PkgManagerTest, EmptyStartListIsAnInternalErrorOfClassThree) {
    add("u a 1.0");
    PackageList empty;
    PkgManager manager(*repository_, empty, {});
    try {
        manager.findNecessaryPackages(false);
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "start packages list for resolver is empty\n");
        EXPECT_EQ(failure.getClass(), 3);
        EXPECT_EQ(failure.getSupport(), 2);
    }
}

TEST_F(PkgManagerTest, PassLimitIsThePackageCountButAtLeastThree) {
    struct Case {
        int packages;
        std::size_t limit;
    } cases[] = {{1, 3}, {2, 3}, {3, 3}, {5, 5}};
    for (const Case& c : cases) {
        Repository repository;
        for (int i = 0; i < c.packages; ++i) {
            auto package = std::make_unique<WinPackage>("p" + std::to_string(i), "1.0");
            repository.addPackage(std::move(package), nullptr);
        }
        PackageList start{repository.getPackages().front()};
        PkgManagerSteps manager(repository, start, {});
        EXPECT_EQ(manager.passLimit(), c.limit) << c.packages << " packages";
    }
}

TEST_F(PkgManagerTest, EachBrokenNewestVersionCostsOneRestartUntilAWorkingOneIsFound) {
    add("b app 1.0; R:lib");
    add("u lib 3.0; R:gone-a");
    add("u lib 2.0; R:gone-b");
    add("u lib 1.0");
    PackageList start{find("app-1.0.i686")};
    PkgManager manager(*repository_, start, {});
    manager.setOsArch("i686");
    manager.findNecessaryPackages(false);  // the broken ones are found during the passes
    EXPECT_EQ(printedAll(start), (Names{"app-1.0.i686", "lib-1.0.i686"}));
    EXPECT_EQ(manager.getCounters().restarts, 2u);
    EXPECT_EQ(manager.getBlackList().size(), 2u);
    EXPECT_NE(logged().find("Unhappy caught; try to resolve again."), std::string::npos);
}

TEST_F(PkgManagerTest, ResolvedResultIsLoggedWithTypeLettersAndFileNames) {
    add("b app 1.0; R:lib");
    add("u lib 1.0");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "");
    std::string log = logged();
    EXPECT_NE(log.find("=== Package resolving sucessfuly ends ==="), std::string::npos);
    EXPECT_NE(log.find(" (u) dummy_filename_lib-1.0.rpm"), std::string::npos);
}

TEST_F(PkgManagerTest, InstalledStartPackageAddsNothing) {
    add("s app 1.0; R:lib");
    add("u lib 1.0");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.necessary, Names{"app-1.0.i686"});
}

TEST_F(PkgManagerTest, TwoVersionsOfOneNameBlackListTheOlderWithAClash) {
    add("b app 1.0; R:x >= 1; R:y");
    add("u x 2.0");
    add("u x 1.0");
    add("u y 1.0; R:x < 2");
    Outcome outcome = resolve({"app-1.0.i686"});
    // y can only live with x 1.0, which loses against the listed 2.0: nothing is left for app.
    EXPECT_EQ(outcome.error, "Unable to install the \"app-1.0.i686\" package.\n");
    ASSERT_TRUE(contains(outcome.black, "x-1.0.i686"));
    const ReasonPtr& reason = manager_->getBlackList().at(find("x-1.0.i686"));
    EXPECT_EQ(reason->text(), "x-1.0.i686 is conflicting with newly installed x-2.0.i686");
}

TEST_F(PkgManagerTest, SameVersionInTwoArchitecturesIsAccepted) {
    add("b app 1.0; R:x; R:x-compat");
    add("u x 1.0 i686");
    add("u x 1.0 i586; noself; P:x-compat");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "x-1.0.i686", "x-1.0.i586"}));
}

TEST_F(PkgManagerTest, PackageObsoletingAListedOneClashesWithIt) {
    add("b app 1.0; R:old; R:svc");
    add("u old 1.0");
    add("u new 1.0; O:old; P:svc = 2");
    add("u plain 1.0; P:svc = 1");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "");
    // new wins the choice of svc, but it would take old away, which app needs: plain is taken.
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "old-1.0.i686", "plain-1.0.i686"}));
}

TEST_F(PkgManagerTest, DeferredRequirementsDifferingInVersionAreKeptBoth) {
    add("b app 1.0; R:v >= 1; R:v >= 2");
    add("b other 1.0; R:v >= 1");
    add("u p2 1.0; P:v = 2");
    add("u p3 1.0; P:v = 3");
    PackageList start{find("app-1.0.i686")};
    PkgManagerSteps manager(*repository_, start, {});
    manager.setOsArch("i686");
    manager.findRequiredFor(find("app-1.0.i686"));
    manager.findRequiredFor(find("other-1.0.i686"));
    Names waiting;
    for (const DependencyPtr& dependency : manager.getDeferred()) {
        std::ostringstream text;
        text << *dependency;
        waiting.push_back(text.str());
    }
    EXPECT_EQ(waiting, (Names{"v >= 1", "v >= 2"}));
}

TEST_F(PkgManagerTest, PredictiveModeResolvesOnlyTheLastStartPackageInPassZero) {
    add("b a 1.0; R:liba");
    add("b c 1.0; R:libc");
    add("u liba 1.0");
    add("u libc 1.0");
    Outcome outcome = resolve({"a-1.0.i686", "c-1.0.i686"}, {}, "i686", true);
    EXPECT_EQ(outcome.necessary, (Names{"a-1.0.i686", "c-1.0.i686", "libc-1.0.i686"}));
}

TEST_F(PkgManagerTest, PredictiveModeResolvesEveryStartPackageAfterARestart) {
    add("b a 1.0; R:liba");
    add("b c 1.0; R:libc");
    add("u liba 1.0");
    add("u libc 2.0; R:gone");
    add("u libc 1.0");
    PackageList start{find("a-1.0.i686"), find("c-1.0.i686")};
    PkgManager manager(*repository_, start, {});
    manager.setOsArch("i686");
    manager.findNecessaryPackages(true);
    EXPECT_EQ(printedAll(start), (Names{"a-1.0.i686", "c-1.0.i686", "liba-1.0.i686", "libc-1.0.i686"}));
}

TEST_F(PkgManagerTest, BlackListedPredictivePackageEndsWithNoChance) {
    add("b a 1.0");
    add("u c 1.0; R:x");
    add("u x 2.0; R:gone");
    // c is not requested once the start copy is taken from a list without it.
    PackageList only{find("a-1.0.i686")};
    PkgManager manager(*repository_, only, {});
    manager.setOsArch("i686");
    only.push_back(find("c-1.0.i686"));
    EXPECT_EQ(errorText([&] { manager.findNecessaryPackages(true); }),
              "Unable to resolve the package dependencies: there are no more alternatives to try.\n");
    EXPECT_NE(
        logged().find("Can't find solution with predictionally for package c-1.0.i686: it was added to blacklist"),
        std::string::npos);
}

TEST_F(PkgManagerTest, RequestedPackageWithoutProviderIsExplainedAndFails) {
    add("b app 1.0; R:missing >= 2");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "Unable to install the \"app-1.0.i686\" package.\n");
    ASSERT_EQ(manager_->getProblems().size(), 2u);
    EXPECT_EQ(manager_->getProblems()[0],
              "app-1.0.i686: No suitable solutions were found\nfor the \"missing >= 2\" dependency.\n");
    EXPECT_EQ(
        manager_->getProblems()[1],
        "The dependency for \"missing >= 2\" required\n by the \"app-1.0.i686\" package could not be resolved.\n");
    std::string log = logged();
    EXPECT_NE(log.find("The requested package \"app\" could not be installed: dependency 'missing >= 2' is unresolved"),
              std::string::npos);
    EXPECT_NE(log.find("    ---- start dependency problems explanation -----"), std::string::npos);
}

TEST_F(PkgManagerTest, RequestedPackageReplacedByANewerOneOfItsNameDoesNotFail) {
    add("b top 1.0; R:app >= 2; R:legacy");
    add("u app 2.0");
    add("b app 1.0; P:legacy");
    add("u shim 1.0; P:legacy");
    PackageList start{find("top-1.0.i686")};
    PkgManager manager(*repository_, start, {});
    manager.setOsArch("i686");
    manager.addStartPackages({find("app-1.0.i686")});
    manager.findNecessaryPackages(false);
    EXPECT_EQ(printedAll(start), (Names{"top-1.0.i686", "app-2.0.i686", "shim-1.0.i686"}));
    EXPECT_EQ(manager.getBlackList().count(find("app-1.0.i686")), 1u);
    EXPECT_NE(logged().find("Allow to replace build packageapp-1.0.i686\n  with newer package app-2.0.i686"),
              std::string::npos);
}

TEST_F(PkgManagerTest, RequestedStartPackageLosingToANewerVersionFails) {
    add("b app 1.0; R:helper");
    add("u helper 1.0; R:app >= 2");
    add("u app 2.0");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "Unable to install the \"app-1.0.i686\" package.\n");
}

TEST_F(PkgManagerTest, InstallMessageOfAPackageNamedLikeTheMissingDependencyIsTheError) {
    add("b app 1.0; R:runtime >= 5");
    Package* runtime = add("u runtime 1.0");
    giveInfoChild(runtime, "install-message", "Install the runtime first.");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "Install the runtime first.\n");
    EXPECT_EQ(outcome.errorClass, 0);
}

TEST_F(PkgManagerTest, UndecidedRequirementAtLevelFiveBlackListsItsOwnerAtOnce) {
    add("u mid 1.0; R:svc");
    add("u alpha 1.0; P:svc");
    add("u beta 1.0; P:svc");
    PackageList start{add("u other 1.0")};
    PkgManagerSteps manager(*repository_, start, {});
    manager.setOsArch("i686");
    manager.setLevel(5);
    // alpha and beta have the same number of requirements and no versioned provide of svc.
    EXPECT_THROW(manager.findRequiredFor(find("mid-1.0.i686")), PkgManager::unhappy);
    EXPECT_EQ(manager.getBlackList().count(find("mid-1.0.i686")), 1u);
    EXPECT_TRUE(manager.getDeferred().empty());
}

TEST_F(PkgManagerTest, TiedProvidersAreDeferredAndDecidedAtALaterLevel) {
    add("b app 1.0; R:svc");
    add("u alpha 1.0; P:svc = 1");
    add("u beta 1.0; P:svc = 2");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "");
    // Level 5: beta's provide of svc has the higher version.
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "beta-1.0.i686"}));
    EXPECT_NE(logged().find("Will try to resolve it later, put to deffered list"), std::string::npos);
}

TEST_F(PkgManagerTest, TraceFramesOperationsAndMarksThoseLeftByAnException) {
    add("b app 1.0; R:missing");
    resolve({"app-1.0.i686"});
    std::string log = logged();
    EXPECT_NE(log.find("DEBUG: function entry [addBlackPackage app-1.0.i686]"), std::string::npos);
    EXPECT_NE(log.find("DEBUG: function exception [addBlackPackage app-1.0.i686]"), std::string::npos);
    EXPECT_EQ(log.find("DEBUG: function return [addBlackPackage app-1.0.i686]"), std::string::npos);
}

// --- Conflicts between packages nobody asked for -----------------------------------------------------

class ConflictChoiceTest : public ResolverFixture {
protected:
    // app needs x and y; the newest x conflicts with the newest y. Keeping x-2 costs the removal
    // of t (through y-1); keeping y-2 costs the removals of s1 and s2 (through x-1).
    void buildProblem() {
        add("b app 1.0; R:x; R:y");
        add("u x 2.0; C:y >= 2");
        add("u x 1.0; C:s1; C:s2");
        add("u y 2.0");
        add("u y 1.0; C:t");
        add("s s1 1.0");
        add("s s2 1.0");
        add("s t 1.0");
    }
};

TEST_F(ConflictChoiceTest, TheSideThatNeedsFewerRemovalsStays) {
    buildProblem();
    ResolverOptions force;
    force.forceRemovePackagesTree = true;
    Outcome outcome = resolve({"app-1.0.i686"}, force);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "x-2.0.i686", "y-1.0.i686", "dummy_obsoleter_t-0.0"}));
    EXPECT_EQ(manager_->getCounters().blackChoiceTrials, 2u);
    EXPECT_EQ(logNestingDepth(), 0);
}

TEST_F(ConflictChoiceTest, TrialsChangeNothingInTheOriginalRepository) {
    buildProblem();
    ResolverOptions force;
    force.forceRemovePackagesTree = true;
    resolve({"app-1.0.i686"}, force);
    Names packages = printedAll(repository_->getPackages());
    // The trial that kept y-2 made removers for s1 and s2 in its copy only.
    EXPECT_FALSE(contains(packages, "dummy_obsoleter_s1-0.0"));
    EXPECT_FALSE(contains(packages, "dummy_obsoleter_s2-0.0"));
    EXPECT_TRUE(contains(packages, "dummy_obsoleter_t-0.0"));
    std::string log = logged();
    std::size_t rebuilds = 0;
    for (std::size_t at = 0; (at = log.find("Resolve requires dependencies in repository.", at)) != std::string::npos;
         ++at)
        ++rebuilds;
    EXPECT_EQ(rebuilds, 1u);
}

TEST_F(ConflictChoiceTest, WithoutRemovalsAllowedTheSideThatNeedsNoneStays) {
    add("b app 1.0; R:x; R:y");
    add("u x 2.0; C:y >= 2");
    add("u x 1.0");
    add("u y 2.0");
    add("u y 1.0; C:t");
    add("s t 1.0");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "x-1.0.i686", "y-2.0.i686"}));
    EXPECT_NE(logged().find("ends with error."), std::string::npos);
}

// A clash with a requested package black-lists the other side at once, in a trial nested in
// another (whose requested packages it reads as its parent's) as at the top: it runs no trials.
TEST_F(ConflictChoiceTest, AClashWithARequestedPackageRunsNoTrialsInNestedTrials) {
    auto trialsRun = [this](bool clashesWithApp) {
        renewRepository();
        // Two rungs (x against y, then p against q), then w, whose newest clashes with app.
        add("b app 1.0; R:x; R:y; R:p; R:q; R:w");
        add("u x 2.0; C:y >= 2");
        add("u x 1.0");
        add("u y 2.0");
        add("u y 1.0");
        add("u p 2.0; C:q >= 2");
        add("u p 1.0");
        add("u q 2.0");
        add("u q 1.0");
        add(clashesWithApp ? "u w 2.0; C:app" : "u w 1.5");
        add("u w 1.0");
        Outcome outcome = resolve({"app-1.0.i686"});
        EXPECT_EQ(outcome.error, "");
        EXPECT_GE(manager_->getCounters().deepestTrial, 2) << clashesWithApp;
        EXPECT_EQ(contains(outcome.necessary, "w-1.0.i686"), clashesWithApp);
        return manager_->getCounters().blackChoiceTrials;
    };
    EXPECT_EQ(trialsRun(true), trialsRun(false));
}

TEST_F(ConflictChoiceTest, EqualTrialsBlackListTheEarlierMadePackageOnEveryRun) {
    auto run = [this] {
        renewRepository();
        add("b app 1.0; R:x; R:y");
        add("u x 2.0; C:y >= 2");
        add("u x 1.0");
        add("u y 2.0");
        add("u y 1.0");
        Outcome outcome = resolve({"app-1.0.i686"});
        std::string log = std::regex_replace(logged(), std::regex(".*(hash|0x).*\n|\\(\\d+\\)"), "");
        return std::make_pair(outcome, log);
    };
    auto [first, firstLog] = run();
    auto [second, secondLog] = run();
    EXPECT_EQ(first.error, "");
    // x-2 was made before y-2: x-2 goes, y-2 stays.
    EXPECT_EQ(first.necessary, (Names{"app-1.0.i686", "x-1.0.i686", "y-2.0.i686"}));
    EXPECT_EQ(second.necessary, first.necessary);
    EXPECT_EQ(second.black, first.black);
    EXPECT_EQ(secondLog, firstLog);
}

// A trial or a restarted pass takes over the steps of the pass it branched from; the answers must
// be those of a resolution that makes every step.
class TakenOverResolutionTest : public ResolverFixture {
public:
    struct Problem {
        const char* name;
        std::vector<std::string> packages;
        bool forceRemovals;
    };

protected:
    // Resolves `problem` with every shortcut off, without taking over trial passes, and with
    // every shortcut (whose resolver stays for its counters); expects the same answers of all
    // three and answers them.
    Outcome resolveAlikeTakingOverTrialPasses(const Problem& problem) {
        Outcome inFull = resolveWith(problem, false);
        Outcome madeAgain;
        {
            ShortcutOff madeAgainScope(&PkgManagerSteps::takeOverTrialPasses);
            madeAgain = resolveWith(problem, true);
            EXPECT_EQ(manager_->getCounters().trialPassesTakenOver, 0u) << problem.name;
        }
        Outcome takenOver = resolveWith(problem, true);
        for (const Outcome* outcome : {&madeAgain, &takenOver}) {
            EXPECT_EQ(outcome->necessary, inFull.necessary) << problem.name;
            EXPECT_EQ(outcome->black, inFull.black) << problem.name;
            EXPECT_EQ(outcome->error, inFull.error) << problem.name;
        }
        return inFull;
    }

    // Resolves `problem` with the shortcuts on, or with all of them off.
    Outcome resolveWith(const Problem& problem, bool shortcuts) {
        renewRepository();
        for (const std::string& line : problem.packages) add(line);
        std::optional<AllShortcutsOff> off;
        if (!shortcuts) off.emplace();
        for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
            setLogThreshold(output, -1);
        ResolverOptions options;
        options.forceRemovePackagesTree = problem.forceRemovals;
        PkgManagerSteps::resetWarnings();
        Outcome outcome = resolve({"app-1.0.i686"}, options);
        setLogThreshold(LogOutput::capture, 3);
        return outcome;
    }
};

// Keeping y costs x 2.0, and x 1.0 conflicts with z 2.0: the trial without x 2.0 meets the second
// conflict and tries both sides of it; so does the resolution once it black-lists x 2.0.
const TakenOverResolutionTest::Problem kSameChoiceTwice = {
    "the same choice twice",
    {"b app 1.0; R:a; R:b; R:c", "u a 1.0; R:x", "u b 1.0; R:y", "u c 1.0; R:z", "u x 2.0; C:y", "u x 1.0; C:z >= 2",
     "u y 1.0", "u z 2.0", "u z 1.0"},
    false};

TEST_F(TakenOverResolutionTest, StepsTakenOverGiveTheAnswersOfAResolutionThatMakesEveryStep) {
    const Problem problems[] = {
        // The conflict shows only when b's requirement is settled, after a's.
        {"late conflict",
         {"b app 1.0; R:a; R:b; R:c", "u a 1.0; R:x", "u b 1.0; R:y", "u c 1.0; R:z", "u z 1.0",
          "u x 2.0; C:y >= 2", "u x 1.0", "u y 2.0", "u y 1.0"},
         false},
        // Keeping either side of the conflict costs removals of installed packages.
        {"late conflict with removals",
         {"b app 1.0; R:a; R:b", "u a 1.0; R:x", "u b 1.0; R:y", "u x 2.0; C:y >= 2", "u x 1.0; C:s1; C:s2",
          "u y 2.0", "u y 1.0; C:t", "s s1 1.0", "s s2 1.0", "s t 1.0"},
         true},
        // Two conflicts, the second found by the pass that resumed after the first.
        {"conflicts one after the other",
         {"b app 1.0; R:a; R:b; R:c; R:d", "u a 1.0; R:x", "u b 1.0; R:y", "u c 1.0; R:v", "u d 1.0; R:w",
          "u x 2.0; C:y >= 2", "u x 1.0", "u y 2.0", "u y 1.0", "u v 2.0; C:w >= 2", "u v 1.0", "u w 2.0",
          "u w 1.0"},
         false},
        // Providers of different names are tied and deferred before the conflict appears.
        {"deferred providers",
         {"b app 1.0; R:a; R:svc; R:b", "u a 1.0; R:x", "u p 1.0; P:svc", "u q 1.0; P:svc; R:y", "u b 1.0; R:y",
          "u x 2.0; C:y >= 2", "u x 1.0", "u y 2.0", "u y 1.0"},
         false},
        // Each conflict among the requirements of one package: a nested trial takes over its
        // parent's requirements up to the one that differs.
        {"conflicts among the requirements of one package",
         {"b app 1.0; R:x0; R:y0; R:x1; R:y1; R:x2; R:y2", "u x0 2.0; C:y0", "u x0 1.0", "u y0 1.0",
          "u x1 2.0; C:y1", "u x1 1.0", "u y1 1.0", "u x2 2.0; C:y2", "u x2 1.0", "u y2 1.0"},
         false},
        kSameChoiceTwice,
    };
    std::uint64_t takenOver = 0;
    for (const Problem& problem : problems) {
        Outcome inFull = resolveWith(problem, false);
        EXPECT_EQ(manager_->getCounters().stepsTakenOver, 0u) << problem.name;
        Outcome shortcut = resolveWith(problem, true);
        takenOver += manager_->getCounters().stepsTakenOver;
        EXPECT_EQ(shortcut.necessary, inFull.necessary) << problem.name;
        EXPECT_EQ(shortcut.black, inFull.black) << problem.name;
        EXPECT_EQ(shortcut.error, inFull.error) << problem.name;
        EXPECT_GT(manager_->getCounters().blackChoiceTrials, 0u) << problem.name;
    }
    EXPECT_GT(takenOver, 0u);
}

TEST_F(TakenOverResolutionTest, AnEarlierTrialOfTheSameChoiceAnswersForALaterOne) {
    // The resolution meets the second conflict again only when it makes the first trial's passes.
    ShortcutOff passesMade(&PkgManagerSteps::takeOverTrialEnds);
    Outcome inFull = resolveWith(kSameChoiceTwice, false);
    EXPECT_EQ(manager_->getCounters().blackChoiceTrialsReused, 0u);
    std::uint64_t trials = manager_->getCounters().blackChoiceTrials;
    Outcome worked;
    {
        ShortcutOff ignored(&PkgManagerSteps::reuseBlackChoiceOutcomes);
        worked = resolveWith(kSameChoiceTwice, true);
        EXPECT_EQ(manager_->getCounters().blackChoiceTrialsReused, 0u);
    }
    Outcome reused = resolveWith(kSameChoiceTwice, true);
    // Both sides of the second conflict were tried inside the first trial already.
    EXPECT_EQ(manager_->getCounters().blackChoiceTrialsReused, 2u);
    EXPECT_EQ(manager_->getCounters().blackChoiceTrials, trials);
    for (const Outcome* outcome : {&worked, &reused}) {
        EXPECT_EQ(outcome->necessary, inFull.necessary);
        EXPECT_EQ(outcome->black, inFull.black);
        EXPECT_EQ(outcome->error, inFull.error);
    }
    EXPECT_EQ(inFull.necessary, (Names{"app-1.0.i686", "a-1.0.i686", "b-1.0.i686", "c-1.0.i686", "x-1.0.i686",
                                       "y-1.0.i686", "z-1.0.i686"}));
}

// p and q both provide svc and are compared by level-4 trials; each trial extends the list in
// place and meets x 2.0's conflict with y, so a black-choice trial runs inside it from start
// packages copied for it alone. The outcome kept of it outlives both trials, and the later
// lookups of the resolution compare with it (the sanitizers catch a list that went with them).
TEST_F(TakenOverResolutionTest, BlackChoicesInsideLevelFourTrialsAnswerAlikeWithOutcomesReusedOrNot) {
    const Problem problems[] = {
        {"q costs one package more",
         {"b app 1.0; R:y; R:svc", "u p 1.0; P:svc; R:x", "u q 1.0; P:svc; R:x; R:z", "u z 1.0", "u x 2.0; C:y",
          "u x 1.0", "u y 1.0"},
         false},
        {"q costs a chain more",
         {"b app 1.0; R:y; R:svc", "u p 1.0; P:svc; R:x; R:z1", "u q 1.0; P:svc; R:x; R:z2", "u z1 1.0",
          "u z2 1.0; R:z3", "u z3 1.0", "u x 2.0; C:y", "u x 1.0", "u y 1.0"},
         false},
    };
    for (const Problem& problem : problems) {
        Outcome reused = resolveWith(problem, true);
        EXPECT_GT(manager_->getCounters().blackChoiceTrials, 0u) << problem.name;
        EXPECT_EQ(manager_->getCounters().deepestTrial, 2) << problem.name;
        ShortcutOff ignored(&PkgManagerSteps::reuseBlackChoiceOutcomes);
        Outcome runAgain = resolveWith(problem, true);
        EXPECT_EQ(reused.necessary, runAgain.necessary) << problem.name;
        EXPECT_EQ(reused.black, runAgain.black) << problem.name;
        EXPECT_EQ(reused.error, runAgain.error) << problem.name;
        EXPECT_TRUE(reused.error.empty()) << problem.name;
    }
}

// x 1.0 conflicts with y 2.0, and the trial keeping x takes y 1.0. Black-listing y 2.0 takes
// w 1.0 along (nothing else gives "y >= 2"): the trial left w 1.0 alone but asked about it when
// it chose w 2.0, so the resumed pass must make that step itself.
const TakenOverResolutionTest::Problem kDependantOfTheLoser = {
    "a dependant of the loser",
    {"b app 1.0; R:a; R:b; R:c", "u a 1.0; R:x", "u b 1.0; R:y", "u c 1.0; R:w", "u x 1.0; C:y >= 2", "u y 2.0",
     "u y 1.0", "u w 1.0; R:y >= 2", "u w 2.0"},
    false};

TEST_F(TakenOverResolutionTest, ARestartTakesOverTheWinningTrialUpToItsQuestionAboutADependantOfTheLoser) {
    Outcome outcome = resolveAlikeTakingOverTrialPasses(kDependantOfTheLoser);
    EXPECT_EQ(manager_->getCounters().trialPassesTakenOver, 1u);
    // A step per requirement of a package, and one for its searches. Taken over: by the trial
    // keeping x the six steps before b's requirement, by the other trial the four before a's, and
    // by the restart the winning trial's steps but the one that asked about w 1.0 (eight before
    // it, four after).
    EXPECT_EQ(manager_->getCounters().stepsTakenOver, 22u);
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "a-1.0.i686", "b-1.0.i686", "c-1.0.i686", "x-1.0.i686",
                                        "y-1.0.i686", "w-2.0.i686"}));
    EXPECT_EQ(outcome.black, (Names{"y-2.0.i686", "w-1.0.i686"}));
}

// The trial without x 2.0 settles the second conflict inside itself, so its final pass holds
// what the resolution finds once it has black-listed the losers of both conflicts.
TEST_F(TakenOverResolutionTest, ARestartAfterALaterConflictTakesOverAnEarlierTrialThatMetItToo) {
    ShortcutOff passesMade(&PkgManagerSteps::takeOverTrialEnds);
    resolveAlikeTakingOverTrialPasses(kSameChoiceTwice);
    // Inside the first trial after its own conflict, after the first conflict up to the second
    // one's loser, and after the second conflict (answered by the earlier trials) to the end.
    EXPECT_EQ(manager_->getCounters().trialPassesTakenOver, 3u);
    EXPECT_EQ(manager_->getCounters().blackChoiceTrialsReused, 2u);
}

// The first trial (without x 2.0) starts where the resolution stands once it has black-listed x
// 2.0, and settles the second conflict inside itself: the restart takes its end and meets neither
// conflict again. The trial itself took the end of its own trial of the second conflict.
TEST_F(TakenOverResolutionTest, ARestartWhereTheWinningTrialStartedTakesItsEnd) {
    Outcome inFull = resolveWith(kSameChoiceTwice, false);
    const std::uint64_t restartsMade = manager_->getCounters().restarts;
    Outcome shortcut = resolveWith(kSameChoiceTwice, true);
    EXPECT_EQ(manager_->getCounters().trialEndsTaken, 2u);
    EXPECT_LT(manager_->getCounters().restarts, restartsMade);
    EXPECT_EQ(shortcut.necessary, inFull.necessary);
    EXPECT_EQ(shortcut.black, inFull.black);
    EXPECT_EQ(shortcut.error, inFull.error);
}

// y 2.0 loses the first conflict, with x, and takes v 1.0 along (nothing else gives "y >= 2"),
// so the restart cannot take the end of the trial that kept x. It resumes and meets the second
// conflict (p 2.0, needed through dd, against q) with the black list that trial had when it met
// it, once it had chosen v 1.0 and black-listed it: the outcomes of that trial's nested trials
// answer the choice, and the end of the winning one is left for the restart as well.
const TakenOverResolutionTest::Problem kKnownChoiceAfterADependantOfTheLoser = {
    "a known choice after a dependant of the loser",
    {"b app 1.0; R:a; R:b; R:c; R:d; R:e", "u a 1.0; R:x", "u b 1.0; R:y", "u c 1.0; R:v", "u x 1.0; C:y >= 2",
     "u y 2.0", "u y 1.0", "u v 1.0; R:y >= 2", "u v 0.5", "u d 1.0; R:dd", "u dd 1.0; R:p", "u e 1.0; R:q",
     "u p 2.0; C:q", "u p 1.0", "u q 1.0"},
    false};

TEST_F(TakenOverResolutionTest, AChoiceAnsweredByAnEarlierTrialLeavesThatTrialsEndForTheRestart) {
    const Outcome inFull = resolveWith(kKnownChoiceAfterADependantOfTheLoser, false);
    Outcome resumed;
    ResolverCounters resumedCounters;
    {
        ShortcutOff endsOff(&PkgManagerSteps::keepTrialEndsWithOutcomes);
        resumed = resolveWith(kKnownChoiceAfterADependantOfTheLoser, true);
        resumedCounters = manager_->getCounters();
    }
    Outcome taken = resolveWith(kKnownChoiceAfterADependantOfTheLoser, true);
    const ResolverCounters& takenCounters = manager_->getCounters();
    EXPECT_EQ(resumedCounters.blackChoiceTrialsReused, 2u);
    EXPECT_EQ(takenCounters.blackChoiceTrialsReused, 2u);
    // The restart after the second choice takes the end instead of making the last pass.
    EXPECT_EQ(takenCounters.trialEndsTaken, resumedCounters.trialEndsTaken + 1);
    EXPECT_EQ(takenCounters.passes + 1, resumedCounters.passes);
    for (const Outcome* outcome : {&resumed, &taken}) {
        EXPECT_EQ(outcome->necessary, inFull.necessary);
        EXPECT_EQ(outcome->black, inFull.black);
        EXPECT_EQ(outcome->error, inFull.error);
    }
    EXPECT_EQ(inFull.necessary, (Names{"app-1.0.i686", "a-1.0.i686", "b-1.0.i686", "c-1.0.i686", "d-1.0.i686",
                                       "e-1.0.i686", "x-1.0.i686", "y-1.0.i686", "v-0.5.i686", "dd-1.0.i686",
                                       "q-1.0.i686", "p-1.0.i686"}));
    EXPECT_EQ(inFull.black, (Names{"y-2.0.i686", "v-1.0.i686", "p-2.0.i686"}));
}

// A ladder: app needs x_k and y_k for every rung, and the newest x_k conflicts with y_k. Each
// rung's trials nest in the rung's before, all from the start packages, which the trials, the
// outcomes of the choices and the trial ends kept hold as one list: a trial's restarts cut its
// list back to that start and grow it again, and none of them may change the start the others
// read. The answers are those of a resolution that copies nothing and makes every pass.
TEST_F(TakenOverResolutionTest, TrialsOfALadderSharingTheirStartAnswerAsOneMakingEveryPass) {
    for (const int rungs : {1, 3, 6}) {
        Problem ladder{"ladder", {}, false};
        std::string app = "b app 1.0; R:base";
        ladder.packages.push_back("u base 1.0");
        for (int rung = 0; rung < rungs; ++rung) {
            const std::string x = "x" + std::to_string(rung);
            const std::string y = "y" + std::to_string(rung);
            app += "; R:" + x + "; R:" + y;
            ladder.packages.push_back("u " + x + " 2.0; C:" + y);
            ladder.packages.push_back("u " + x + " 1.0");
            ladder.packages.push_back("u " + y + " 1.0");
        }
        ladder.packages.push_back(app);
        const Outcome inFull = resolveWith(ladder, false);
        const Outcome shortcut = resolveWith(ladder, true);
        EXPECT_GT(manager_->getCounters().trialEndsTaken, 0u) << rungs;
        EXPECT_EQ(shortcut.necessary, inFull.necessary) << rungs;
        EXPECT_EQ(shortcut.black, inFull.black) << rungs;
        EXPECT_EQ(shortcut.error, inFull.error) << rungs;
        Names kept{"app-1.0.i686", "base-1.0.i686"};
        for (int rung = 0; rung < rungs; ++rung) {
            kept.push_back("x" + std::to_string(rung) + "-1.0.i686");
            kept.push_back("y" + std::to_string(rung) + "-1.0.i686");
        }
        Names listed = inFull.necessary;
        std::sort(listed.begin(), listed.end());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(listed, kept) << rungs;
    }
}

}  // namespace
