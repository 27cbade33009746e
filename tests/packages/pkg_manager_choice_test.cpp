#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "packages/pkg_manager.h"
#include "packages/pkg_manager_steps.h"
#include "packages/provider_choice.h"
#include "packages/source.h"
#include "system/log.h"
#include "tests/packages/resolver_fixture.h"

namespace {

class DownloadSource : public Source {
public:
    explicit DownloadSource(Repository& repository) : Source(repository) {}
    void doGetBrief() override {}
    void doGetFull() override {}
    bool isDownloadable() const override { return true; }
};

class ProviderChoiceTest : public ResolverFixture {};

TEST_F(ProviderChoiceTest, SameNamedProvidersAreRankedByKindVersionAndOption) {
    struct Case {
        const char* installed;
        const char* other;
        bool upgradeSystemPackages;
        const char* winner;
    } cases[] = {
        {"s lib 1.0", "u lib 2.0", false, "lib-1.0.i686"}, {"s lib 1.0", "u lib 2.0", true, "lib-2.0.i686"},
        {"s lib 1.0", "b lib 2.0", false, "lib-2.0.i686"}, {"s lib 1.0", "b lib 2.0", true, "lib-2.0.i686"},
        {"s lib 1.0", "t lib 2.0", false, "lib-1.0.i686"}, {"u lib 1.0", "t lib 2.0", false, "lib-1.0.i686"},
    };
    for (const Case& c : cases) {
        renewRepository();
        add("b app 1.0; R:lib");
        add(c.installed);
        add(c.other);
        ResolverOptions options;
        options.upgradeSystemPackages = c.upgradeSystemPackages;
        Outcome outcome = resolve({"app-1.0.i686"}, options);
        EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", c.winner}))
            << c.installed << " against " << c.other << " option " << c.upgradeSystemPackages;
    }
}

TEST_F(ProviderChoiceTest, FullyEqualProvidersAreDecidedByResolverOrder) {
    add("b app 1.0; R:lib");
    add("u lib 1.0; P:first");
    add("u lib 1.0; P:second");
    Outcome outcome = resolve({"app-1.0.i686"});
    // Twins (same name, version and arch): the second is "already in list" after the first.
    EXPECT_EQ(outcome.necessary.size(), 2u);
    EXPECT_EQ(manager_->getNecessary()[1], repository_->getPackages()[1]);
    EXPECT_NE(logged().find("select currBest by index."), std::string::npos);
}

TEST_F(ProviderChoiceTest, DownloadableSourceWinsWhenAllElseIsEqual) {
    add("b app 1.0; R:lib");
    add("u lib 1.0");
    DownloadSource source(*repository_);
    Package* downloadable = add("u lib 1.0");
    downloadable->setSource(&source);
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(manager_->getNecessary().at(1), downloadable);
    EXPECT_NE(logged().find("select currTest by cmpPriority (source downloadable)"), std::string::npos);
}

TEST_F(ProviderChoiceTest, ArchitecturePriorityFollowsTheMachine) {
    struct Case {
        const char* osArch;
        const char* best;
        const char* test;
        Preferred expected;
    } cases[] = {
        {"i386", "i686", "i586", Preferred::best},        {"i386", "i586", "i686", Preferred::test},
        {"i686", "i586", "i386", Preferred::best},        {"x86_64", "noarch", "x86_64", Preferred::test},
        {"x86_64", "x86_64", "noarch", Preferred::best},  {"powerpc", "i686", "i586", Preferred::neither},
        {"x86_64", "noarch", "ia64", Preferred::neither}, {"i686", "i686", "i686", Preferred::neither},
    };
    for (const Case& c : cases) {
        renewRepository();
        Package* best = add(std::string("u lib 1.0 ") + c.best);
        Package* test = add(std::string("u lib 1.0 ") + c.test + "; noself");
        PackageList start{best};
        PkgManagerSteps manager(*repository_, start, {});
        manager.setOsArch(c.osArch);
        EXPECT_EQ(manager.archPriority(best, test), c.expected) << c.osArch << ": " << c.best << " against " << c.test;
    }
}

TEST_F(ProviderChoiceTest, ArchitectureComparisonWithoutOsArchFails) {
    Package* best = add("u lib 1.0 i686");
    Package* test = add("u lib 1.0 i586; noself");
    PackageList start{best};
    PkgManagerSteps manager(*repository_, start, {});
    EXPECT_EQ(errorText([&] { manager.archPriority(best, test); }), "os_arch is not defined in packages resolver\n");
}

TEST_F(ProviderChoiceTest, MachineArchitectureBeatsAnotherAndI686BeatsI586) {
    struct Case {
        const char* osArch;
        const char* winner;
    } cases[] = {{"i386", "lib-1.0.i686"}, {"x86_64", "lib-1.0.x86_64"}};
    for (const Case& c : cases) {
        renewRepository();
        add("b app 1.0 noarch; R:lib");
        add("u lib 1.0 i586");
        add("u lib 1.0 i686");
        add("u lib 1.0 noarch");
        add("u lib 1.0 x86_64");
        Outcome outcome = resolve({"app-1.0.noarch"}, {}, c.osArch);
        EXPECT_EQ(outcome.necessary, (Names{"app-1.0.noarch", c.winner})) << c.osArch;
    }
}

TEST_F(ProviderChoiceTest, BlackListedOrUnresolvableProvidersTakeNoPart) {
    add("b app 1.0; R:svc");
    add("u ghost 1.0; noself; P:svc");  // nothing provides "ghost": not resolvable
    add("u broken 1.0; P:svc; R:missing");
    add("u good 1.0; P:svc");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "good-1.0.i686"}));
    EXPECT_NE(logged().find(
                  "Skip resolver 'svc' that is provided by package 'ghost' because this package is not resolvable."),
              std::string::npos);
}

TEST_F(ProviderChoiceTest, RequirementWithoutUsableProviderBlackListsItsOwner) {
    add("b app 1.0; R:mid");
    add("u mid 1.0; R:svc");
    add("u ghost 1.0; noself; P:svc");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.error, "Unable to install the \"app-1.0.i686\" package.\n");
    EXPECT_TRUE(contains(outcome.black, "mid-1.0.i686"));
}

TEST_F(ProviderChoiceTest, DifferentlyNamedProvidersTieAtLevelOneOnly) {
    add("b app 1.0; R:svc");
    add("u alpha 1.0; P:svc; R:dep");
    add("u beta 1.0; P:svc");
    add("u dep 1.0");
    PackageList start{find("app-1.0.i686")};
    PkgManagerSteps manager(*repository_, start, {});
    manager.setOsArch("i686");
    DependencyPtr svc = find("app-1.0.i686")->getRequire(0);
    Package* alpha = find("alpha-1.0.i686");
    Package* beta = find("beta-1.0.i686");
    struct Case {
        int level;
        Preferred expected;
    } cases[] = {{1, Preferred::neither}, {2, Preferred::test}, {3, Preferred::neither}, {5, Preferred::test}};
    for (const Case& c : cases) EXPECT_EQ(manager.smartGravity(svc, alpha, beta, c.level), c.expected) << c.level;
    preferredPackageNames().insert("alpha");
    EXPECT_EQ(manager.smartGravity(svc, alpha, beta, 3), Preferred::best);
}

TEST_F(ProviderChoiceTest, InstalledProviderIsPreferredUnlessItIsBeingRemoved) {
    add("b app 1.0; R:svc");
    add("s alpha 1.0; P:svc");
    add("u beta 1.0; P:svc");
    PackageList start{find("app-1.0.i686")};
    PkgManagerSteps manager(*repository_, start, {});
    manager.setOsArch("i686");
    DependencyPtr svc = find("app-1.0.i686")->getRequire(0);
    EXPECT_EQ(manager.smartGravity(svc, find("alpha-1.0.i686"), find("beta-1.0.i686"), 2), Preferred::best);
    start.push_back(&repository_->addRemoverFor("alpha"));
    EXPECT_EQ(manager.smartGravity(svc, find("alpha-1.0.i686"), find("beta-1.0.i686"), 2), Preferred::test);
}

TEST_F(ProviderChoiceTest, ConflictingProviderLosesAtLevelTwo) {
    add("b app 1.0; R:svc");
    add("u alpha 1.0; P:svc; C:base");
    add("u beta 1.0; P:svc");
    add("s base 1.0");
    Outcome outcome = resolve({"app-1.0.i686"});
    EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "beta-1.0.i686"}));
}

TEST_F(ProviderChoiceTest, ResolvedRequirementIsNotDecidedAgainUnlessAsked) {
    add("b app 1.0; R:lib");
    add("u lib 1.0");
    PackageList start{find("app-1.0.i686")};
    PkgManagerSteps manager(*repository_, start, {});
    manager.setOsArch("i686");
    DependencyPtr lib = find("app-1.0.i686")->getRequire(0);
    ASSERT_TRUE(manager.selectBestResolvers(lib, 1, false));
    logged();
    EXPECT_TRUE(manager.selectBestResolvers(lib, 1, false));
    EXPECT_NE(logged().find("selectBestResolvers: resolve 'lib': is already resolved, skipped."), std::string::npos);
    EXPECT_TRUE(manager.selectBestResolvers(lib, 1, true));
    EXPECT_NE(logged().find("lib-1.0.i686 is already in list, skip."), std::string::npos);
}

class LevelFourTrialTest : public ResolverFixture {
protected:
    // svc comes from alpha or beta; nothing but the trials separates them: alpha drags in q,
    // which conflicts with the installed t.
    void buildProblem() {
        add("b app 1.0; R:svc");
        add("u alpha 1.0; P:svc; R:q");
        add("u beta 1.0; P:svc; R:r");
        add("u q 1.0; C:t");
        add("u r 1.0");
        add("s t 1.0");
    }
};

TEST_F(LevelFourTrialTest, BranchWithFewerRemovalsOrWithoutErrorWins) {
    struct Case {
        bool force;
        const char* decision;
    } cases[] = {{true, "      reject currBest: more packages to remove."},
                 {false, "      reject currBest by resolving of branch error."}};
    for (const Case& c : cases) {
        renewRepository();
        buildProblem();
        logged();
        ResolverOptions options;
        options.forceRemovePackagesTree = c.force;
        Outcome outcome = resolve({"app-1.0.i686"}, options);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.necessary, (Names{"app-1.0.i686", "beta-1.0.i686", "r-1.0.i686"})) << c.force;
        EXPECT_NE(logged().find(c.decision), std::string::npos) << c.force;
        EXPECT_EQ(logNestingDepth(), 0);
        // One trial per candidate: the comparison the other way round reuses both outcomes.
        EXPECT_EQ(manager_->getCounters().gravityTrials, 2u);
        EXPECT_EQ(manager_->getCounters().deepestTrial, 1);
    }
}

// A resolution from app-1.0 made in full (every shortcut off, every line of the resolver written),
// or with its shortcuts and no line: the latter reuses what its contests asked before, and must
// answer the same.
class ShortcutChoiceTest : public ResolverFixture {
protected:
    struct Run {
        Outcome outcome;
        std::uint64_t contests = 0;
    };

    Run resolveProblem(const std::vector<std::string>& packages, bool shortcuts, ResolverOptions options = {}) {
        renewRepository();
        for (const std::string& line : packages) add(line);
        for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
            setLogThreshold(output, -1);
        std::optional<AllShortcutsOff> off;
        if (!shortcuts) {
            off.emplace();
            setLogThreshold(LogOutput::capture, 3);
        }
        Run run;
        run.outcome = resolve({"app-1.0.i686"}, options);
        run.contests = manager_->getCounters().contests;
        setLogThreshold(LogOutput::capture, 3);
        return run;
    }
};

// Three requirements whose providers only level 5 separates: s1 (a1 over b1), s2 (a2 over b2) and
// s3 (b3 over a3). Once s1 is settled, a1 lists q, which a3's trial needs: from then on a3's
// branch is the smaller one and level 4 settles s3 for a3. Levels 1 to 3 never see q.
TEST_F(ShortcutChoiceTest, TiedTrialContestRunsAgainOnlyWhenAnEntryItsTrialsAskedAboutArrives) {
    const std::vector<std::string> problem = {
        "b app 1.0; R:s1; R:s2; R:s3", "u a1 1.0; P:s1 = 2; R:q", "u b1 1.0; P:s1 = 1; R:k",
        "u a2 1.0; P:s2 = 2",          "u b2 1.0; P:s2 = 1",      "u a3 1.0; P:s3 = 1; R:m",
        "u b3 1.0; P:s3 = 2; R:n",     "u m 1.0; R:q",            "u n 1.0; R:r",
        "u q 1.0",                     "u r 1.0",                 "u k 1.0"};
    Run inFull = resolveProblem(problem, false);
    Run shortcut = resolveProblem(problem, true);
    EXPECT_EQ(inFull.outcome.error, "");
    EXPECT_EQ(inFull.outcome.necessary,
              (Names{"app-1.0.i686", "a1-1.0.i686", "q-1.0.i686", "a3-1.0.i686", "m-1.0.i686", "a2-1.0.i686"}));
    EXPECT_EQ(shortcut.outcome.necessary, inFull.outcome.necessary);
    EXPECT_EQ(shortcut.outcome.black, inFull.outcome.black);
    EXPECT_EQ(shortcut.outcome.error, inFull.outcome.error);
    // An undecided contest is not run again while nothing it asked about arrives.
    EXPECT_LT(shortcut.contests, inFull.contests);
}

// Two requirements, s before t, that level 1 leaves open. On level 2, s (a over b) is still tied
// while z is not listed; t then settles for z, the one of its providers installable alone. z is
// what a conflicts with: s's contest on level 2 must run again and settle for b there, with no
// trial. Level 1 never asked about z, so its contests are not run again.
TEST_F(ShortcutChoiceTest, UndecidedContestRunsAgainOnlyWhenAnEntryItAskedAboutArrives) {
    const std::vector<std::string> problem = {"b app 1.0; R:s; R:t", "u a 1.0; P:s; C:z", "u b 1.0; P:s",
                                              "u z 1.0; P:t",        "u d 1.0; P:t; R:q",  "u q 1.0"};
    Run inFull = resolveProblem(problem, false);
    std::uint64_t loggedTrials = manager_->getCounters().gravityTrials;
    Run shortcut = resolveProblem(problem, true);
    EXPECT_EQ(inFull.outcome.error, "");
    EXPECT_EQ(inFull.outcome.necessary, (Names{"app-1.0.i686", "z-1.0.i686", "b-1.0.i686"}));
    EXPECT_EQ(shortcut.outcome.necessary, inFull.outcome.necessary);
    EXPECT_EQ(shortcut.outcome.black, inFull.outcome.black);
    EXPECT_EQ(loggedTrials, 0u);
    EXPECT_EQ(manager_->getCounters().gravityTrials, 0u);
    // Left out: the level-1 contests of s and t in the first walk (nothing arrived) and of s in
    // the second (z arrived, which level 1 never asked about).
    EXPECT_EQ(shortcut.contests + 3, inFull.contests);
}

// Deferred t (p, installable alone, over q on level 2) and s (a or b), then x listed. A walk that
// passes over the entries whose noted contests hold must still meet the ones the arrivals changed,
// in list order.
struct DeferredWalkCase {
    const char* name;
    std::vector<std::string> problem;
    Names necessary;
    // Contests the shortcuts leave out: t's on level 1 in both walks.
    std::uint64_t contestsLeftOut;
};

TEST_F(ShortcutChoiceTest, WalkOfTheDeferredMeetsTheEntriesTheArrivalsChanged) {
    const std::vector<std::string> common = {"u a 1.0; P:s", "u b 1.0; P:s", "u p 1.0; P:t", "u q 1.0; P:t; R:r",
                                             "u r 1.0"};
    const DeferredWalkCase cases[] = {
        // x lists a, which s's contest asked about: the noted s wakes and settles for a on level
        // 1 while t, asked about nothing listed since, is passed over.
        {"an arrival wakes a noted entry",
         {"b app 1.0; R:t; R:s; R:x", "u x 1.0; R:a"},
         {"app-1.0.i686", "x-1.0.i686", "a-1.0.i686", "p-1.0.i686"},
         2},
        // x settles its own s for the a it listed: the deferred s of the same text is settled with
        // it, and is taken from the list on level 1 behind t, which is passed over.
        {"another requirement settles a deferred one",
         {"b app 1.0; R:t; R:s; R:x", "u x 1.0; R:a; R:s"},
         {"app-1.0.i686", "x-1.0.i686", "a-1.0.i686", "p-1.0.i686"},
         2},
    };
    for (const DeferredWalkCase& c : cases) {
        std::vector<std::string> problem = c.problem;
        problem.insert(problem.end(), common.begin(), common.end());
        Run inFull = resolveProblem(problem, false);
        Run shortcut = resolveProblem(problem, true);
        EXPECT_EQ(inFull.outcome.error, "") << c.name;
        EXPECT_EQ(inFull.outcome.necessary, c.necessary) << c.name;
        EXPECT_EQ(shortcut.outcome.necessary, inFull.outcome.necessary) << c.name;
        EXPECT_EQ(shortcut.outcome.black, inFull.outcome.black) << c.name;
        EXPECT_EQ(shortcut.outcome.error, inFull.outcome.error) << c.name;
        EXPECT_EQ(shortcut.contests + c.contestsLeftOut, inFull.contests) << c.name;
    }
}

// Without debug lines, a contest takes the order of two same-named candidates from their comparison the other
// way round: each criterion must then pick the same package.
TEST_F(ShortcutChoiceTest, SameNamedCandidatesRankAlikeWithAndWithoutLines) {
    struct Case {
        std::vector<std::string> providers;
        bool upgradeSystemPackages;
    } cases[] = {
        {{"s lib 1.0", "u lib 2.0", "t lib 3.0"}, false},
        {{"s lib 1.0", "u lib 2.0", "t lib 3.0"}, true},
        {{"t lib 3.0", "u lib 2.0", "s lib 1.0"}, false},
        {{"u lib 1.0 i586", "u lib 1.0 noarch", "u lib 1.0 i686"}, false},
        {{"u lib 1.0 noarch", "u lib 1.0 i586", "t lib 1.0 i686"}, true},
        {{"u lib 1.0; P:first", "u lib 1.0; P:second", "u lib 0.9"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problem = {"b app 1.0; R:lib"};
        problem.insert(problem.end(), c.providers.begin(), c.providers.end());
        ResolverOptions options;
        options.upgradeSystemPackages = c.upgradeSystemPackages;
        Run inFull = resolveProblem(problem, false, options);
        Run shortcut = resolveProblem(problem, true, options);
        EXPECT_EQ(inFull.outcome.error, "") << c.providers[0];
        EXPECT_EQ(inFull.outcome.necessary.size(), 2u) << c.providers[0];
        EXPECT_EQ(shortcut.outcome.necessary, inFull.outcome.necessary) << c.providers[0] << " " << c.upgradeSystemPackages;
    }
}

// Versions of one package stand side by side among a requirement's providers and share what a
// contest learns of their name: whether it is listed or installed answers for each of them, asked
// through whichever version met a differently named candidate first.
TEST_F(ShortcutChoiceTest, VersionsOfOnePackageShareWhatTheContestLearnsOfTheirName) {
    const struct Case {
        std::vector<std::string> providers;
        Names expected;
    } cases[] = {
        // lib is listed before svc is met: its versions win over other's at level 1.
        {{"b app 1.0; R:lib; R:svc", "u lib 1.0; P:svc", "u lib 2.0; P:svc", "u other 1.0; P:svc"},
         {"app-1.0.i686", "lib-2.0.i686"}},
        {{"b app 1.0; R:lib; R:svc", "u other 1.0; P:svc", "u lib 2.0; P:svc", "u lib 1.0; P:svc"},
         {"app-1.0.i686", "lib-2.0.i686"}},
        // lib is installed: its versions win over other's at level 2.
        {{"b app 1.0; R:svc", "u lib 1.0; P:svc", "u lib 2.0; P:svc", "u other 1.0; P:svc", "s lib 0.5"},
         {"app-1.0.i686", "lib-2.0.i686"}},
    };
    for (const Case& c : cases) {
        Run inFull = resolveProblem(c.providers, false);
        Run shortcut = resolveProblem(c.providers, true);
        EXPECT_EQ(inFull.outcome.necessary, c.expected) << c.providers[1];
        EXPECT_EQ(shortcut.outcome.necessary, c.expected) << c.providers[1];
    }
}

// A level-4 trial asked about packages a black-choice trial changes: whether a cheap provider of
// the candidate's requirement is listed and black-listed. The conflict of b-2.0 with `a` (which
// obsoletes it) is decided by two trials, one with `a` black-listed, where x costs five packages and
// z wins, then one with b-2.0 black-listed, where `a` is listed, x costs two and wins, so that
// keeping `a` installs one package less. Taking x's first outcome in the second trial would make z
// win there too and keep b-2.0 instead.
TEST_F(LevelFourTrialTest, ATrialOutcomeIsNotTakenWhereTheListOrTheBlackListAnswerOtherwise) {
    for (const char* line :
         {"u r 1; R:cap; R:s", "u s 1; R:sa; R:sb", "u b 2.0; P:sb", "u b 1.0; P:sb; R:b1x; R:b1y", "u b1x 1",
          "u b1y 1", "u a 1; P:sa; P:xdep; O:b >= 2.0", "u a2 1; P:sa; R:a2x", "u a2x 1", "u x 1; P:cap; R:xdep; R:xq",
          "u xq 1", "u w 1; P:xdep; R:w1; R:w2", "u w1 1", "u w2 1", "u z 1; P:cap; R:z1", "u z1 1; R:z2",
          "u z2 1; R:z3", "u z3 1"})
        add(line);
    const Names expected{"r-1.i686", "s-1.i686", "b-1.0.i686", "b1x-1.i686", "b1y-1.i686",
                         "a-1.i686", "x-1.i686", "xq-1.i686"};
    for (bool shortcuts : {true, false}) {
        std::optional<AllShortcutsOff> off;
        if (!shortcuts) off.emplace();
        Outcome outcome = resolve({"r-1.i686"});
        SCOPED_TRACE(shortcuts ? "with the shortcuts" : "every trial run");
        EXPECT_EQ(outcome.error, "");
        Names listed = outcome.necessary;
        std::sort(listed.begin(), listed.end());
        Names wanted = expected;
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(listed, wanted);
        EXPECT_EQ(outcome.black, Names{"b-2.0.i686"});
        EXPECT_GE(manager_->getCounters().blackChoiceTrials, 2u);
    }
}

TEST_F(LevelFourTrialTest, TrialLinesCarryOneNestingMarkMore) {
    buildProblem();
    openLogFile("C:\\resolver.log", true);
    resolve({"app-1.0.i686"});
    std::ifstream file(host("C:\\resolver.log"));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\n#["), std::string::npos);
    EXPECT_EQ(logNestingDepth(), 0);
}

}  // namespace
