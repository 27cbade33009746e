#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "packages/pkg_manager.h"
#include "packages/pkg_manager_steps.h"
#include "messages/messages.h"
#include "system/log.h"
#include "system/own_stack.h"
#include "system/translate.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/resolver/result_checker.h"
#include "tests/support/resolver/solver_run.h"
#include "tests/support/resolver/universe_generator.h"

namespace {

using namespace resolver_bench;

class ResolverComparisonTest : public MachineRootFixture, public ::testing::WithParamInterface<Workload> {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setTranslator(&Messages::translate);
        for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
            setLogThreshold(output, -1);
        // The explanations of a failure are kept for the failure message.
        setLogThreshold(LogOutput::notify, 1);
        directory_ = (root_ / "problem").string();
        std::filesystem::create_directories(directory_);
    }

    // A mid-sized generated problem of this workload, for runs compared side by side.
    Problem midSizedProblem(unsigned long seed) const {
        GeneratorSettings settings;
        settings.packages = 3000;
        settings.seed = seed;
        settings.startPackages = 150;
        return generateProblem(GetParam(), settings);
    }

    // The same problem on a machine where nothing is installed: every generated package is
    // offered instead. The conflicts nobody asked for then nest trials of every kind.
    static Problem onFreshMachine(Problem problem) {
        for (GenPackage& package : problem.packages) package.installed = false;
        return problem;
    }

    // Runs our resolver on `problem` afresh: the process-wide warnings are forgotten first.
    SolverRun runAfresh(const Problem& problem) {
        PkgManagerSteps::resetWarnings();
        return runOurResolver(problem, directory_);
    }

    // How the log is set up for a run: the file's threshold (-1: no file) and notify's.
    struct LogSetting {
        const char* name;
        int fileThreshold;
        int notifyThreshold;
    };
    static constexpr LogSetting kLogSettings[] = {
        {"no log", -1, -1}, {"log as shipped", 2, 1}, {"log with --debug", 3, 1}};

    // Sets the log up as `setting` says, the file in this test's machine root. The file's share
    // is kept small: the debug lines of a whole resolution would take many megabytes.
    void useLog(const LogSetting& setting) {
        resetLogState();
        for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
            setLogThreshold(output, -1);
        setLogThreshold(LogOutput::notify, setting.notifyThreshold);
        if (setting.fileThreshold < 0) return;
        setLogFileShareLimit(64 * 1024);
        ASSERT_TRUE(openLogFile("C:\\zolvane3.log", true));
        setLogThreshold(LogOutput::file, setting.fileThreshold);
    }

    // Two runs gave the same answers and made the same choices the same way.
    static void expectSameAnswersAndWork(const SolverRun& one, const SolverRun& other, unsigned long seed) {
        expectSameAnswers(one, other, seed);
        EXPECT_EQ(one.necessary, other.necessary) << seed;
        EXPECT_EQ(one.blackList, other.blackList) << seed;
        EXPECT_EQ(one.problems, other.problems) << seed;
        EXPECT_EQ(one.passes, other.passes) << seed;
        EXPECT_EQ(one.restarts, other.restarts) << seed;
        EXPECT_EQ(one.contests, other.contests) << seed;
        EXPECT_EQ(one.blackChoiceTrials, other.blackChoiceTrials) << seed;
        EXPECT_EQ(one.gravityTrials, other.gravityTrials) << seed;
        EXPECT_EQ(one.repositoryCopies, other.repositoryCopies) << seed;
        EXPECT_EQ(one.stepsTakenOver, other.stepsTakenOver) << seed;
        EXPECT_EQ(one.trialPassesTakenOver, other.trialPassesTakenOver) << seed;
        EXPECT_EQ(one.trialEndsTaken, other.trialEndsTaken) << seed;
    }

    // Runs each of `problems` (a fresh install also on a fresh machine) with `shortcut` off, then
    // on, expects the same list, black list and problems, and hands both runs to `compare`
    // (without, with, seed) for what the shortcut spares. The shortcut stays on.
    template <typename Compare>
    void compareWithShortcut(void (*shortcut)(bool), std::initializer_list<GeneratorSettings> problems,
                             Compare compare) {
        for (const GeneratorSettings& settings : problems) {
            for (bool freshMachine : {false, true}) {
                if (freshMachine && GetParam() != Workload::freshInstall) continue;
                Problem problem = generateProblem(GetParam(), settings);
                if (freshMachine) problem = onFreshMachine(std::move(problem));
                shortcut(false);
                SolverRun without = runAfresh(problem);
                shortcut(true);
                SolverRun with = runAfresh(problem);

                SCOPED_TRACE(freshMachine ? "fresh machine" : "generated machine");
                expectSameAnswers(with, without, settings.seed);
                EXPECT_EQ(with.necessary, without.necessary) << settings.seed;
                EXPECT_EQ(with.blackList, without.blackList) << settings.seed;
                EXPECT_EQ(with.problems, without.problems) << settings.seed;
                compare(without, with, settings.seed);
            }
        }
    }

    // The answers of two runs on the same problem are the same.
    static void expectSameAnswers(const SolverRun& one, const SolverRun& other, unsigned long seed) {
        EXPECT_EQ(one.solved, other.solved) << seed;
        EXPECT_EQ(one.failure, other.failure) << seed;
        EXPECT_EQ(one.final, other.final) << seed;
    }

    static std::string violations(const CheckReport& report) {
        std::string text;
        for (const std::string& line : report.violations) text += "  " + line + "\n";
        return text;
    }

    std::string directory_;
};

TEST_P(ResolverComparisonTest, BothSolversGiveSoundAnswersToTheSameGeneratedProblem) {
    GeneratorSettings settings;
    settings.packages = std::getenv("RESOLVER_PACKAGES") ? std::stoul(std::getenv("RESOLVER_PACKAGES")) : 400;
    settings.seed = std::getenv("RESOLVER_SEED") ? std::stoul(std::getenv("RESOLVER_SEED")) : 17;
    settings.startPackages = 30;
    Problem problem = generateProblem(GetParam(), settings);
    ASSERT_TRUE(!problem.start.empty() || !problem.removeName.empty());

    SolverRun ours = runOurResolver(problem, directory_);
    ASSERT_TRUE(ours.solved) << ours.failure << getNotifyBufferText();
    CheckReport ourReport = checkResult(problem, ours.final);
    EXPECT_TRUE(ourReport.violations.empty()) << "our resolver:\n" << violations(ourReport);

    if (!referenceSolverAvailable())
        GTEST_SKIP() << "testsolv (Debian libsolv-tools) is not installed: only our answer was checked";
    SolverRun reference = runReferenceSolver(problem, directory_);
    ASSERT_TRUE(reference.solved) << reference.failure;
    CheckReport referenceReport = checkResult(problem, reference.final);
    EXPECT_TRUE(referenceReport.violations.empty()) << "reference:\n" << violations(referenceReport);

    // The two may choose differently; the counts are reported side by side.
    RecordProperty("ours", countsText(ourReport));
    RecordProperty("reference", countsText(referenceReport));
    std::cout << workloadName(GetParam()) << ": ours " << countsText(ourReport) << "; reference "
              << countsText(referenceReport) << "\n";
    if (GetParam() == Workload::removal) {
        EXPECT_GT(ourReport.removed, 0);
    }
}

// Test names by workload ("fresh", "upgrade", "removal").
std::string workloadTestName(const ::testing::TestParamInfo<Workload>& info) { return workloadName(info.param); }

INSTANTIATE_TEST_SUITE_P(Workloads, ResolverComparisonTest,
                         ::testing::Values(Workload::freshInstall, Workload::upgrade, Workload::removal),
                         workloadTestName);

// Whatever the log takes, the resolver makes the same choices the same way: the same answers
// and the same work, counted by its counters.
TEST_P(ResolverComparisonTest, TheLogChangesNeitherTheAnswersNorTheWork) {
    std::vector<std::pair<unsigned long, Problem>> problems;
    for (unsigned long seed : {17ul, 23ul}) problems.emplace_back(seed, midSizedProblem(seed));
    if (GetParam() == Workload::freshInstall) problems.emplace_back(17ul, onFreshMachine(midSizedProblem(17ul)));
    for (const auto& [seed, problem] : problems) {
        std::vector<SolverRun> runs;
        for (const LogSetting& setting : kLogSettings) {
            useLog(setting);
            runs.push_back(runAfresh(problem));
        }
        for (std::size_t i = 1; i < runs.size(); ++i) {
            SCOPED_TRACE(std::string(kLogSettings[i].name) + " against " + kLogSettings[0].name);
            expectSameAnswersAndWork(runs[i], runs[0], seed);
        }
    }
}

// A resolution decides at most its limit of choices by trials and makes the rest without them:
// on a large catalogue with many conflicts the trials nested in trials would otherwise never end.
// A fresh install on a fresh machine meets the conflicts that make the trials.
class TrialLimitTest : public ResolverComparisonTest {};

INSTANTIATE_TEST_SUITE_P(FreshMachine, TrialLimitTest, ::testing::Values(Workload::freshInstall),
                         workloadTestName);

// Within the limit nothing changes; past it the answer stays sound, and the log changes neither
// it nor the work.
TEST_P(TrialLimitTest, PastItsTrialLimitAResolutionStillGivesASoundAnswer) {
    struct LimitRestored {
        ~LimitRestored() { PkgManagerSteps::limitTrials(0); }
    } restored;
    const Problem problem = onFreshMachine(midSizedProblem(17ul));
    useLog(kLogSettings[0]);
    const SolverRun withinTheLimit = runAfresh(problem);
    ASSERT_TRUE(withinTheLimit.solved) << withinTheLimit.failure;
    ASSERT_EQ(0u, withinTheLimit.choicesWithoutTrials);
    ASSERT_GT(withinTheLimit.trialComparisons, 40u);

    PkgManagerSteps::limitTrials(withinTheLimit.trialComparisons);
    const SolverRun atTheLimit = runAfresh(problem);
    expectSameAnswersAndWork(atTheLimit, withinTheLimit, 17);
    EXPECT_EQ(0u, atTheLimit.choicesWithoutTrials);

    const std::uint64_t limit = withinTheLimit.trialComparisons / 10;
    PkgManagerSteps::limitTrials(limit);
    std::vector<SolverRun> runs;
    std::vector<std::string> notices;
    for (const LogSetting& setting : kLogSettings) {
        useLog(setting);
        runs.push_back(runAfresh(problem));
        notices.push_back(getNotifyBufferText());
    }
    const SolverRun& limited = runs[0];
    ASSERT_TRUE(limited.solved) << limited.failure;
    const CheckReport report = checkResult(problem, limited.final);
    EXPECT_TRUE(report.violations.empty()) << violations(report);
    EXPECT_EQ(limit, limited.trialComparisons);
    EXPECT_GT(limited.choicesWithoutTrials, 0u);
    const std::string said = "The resolution decided " + std::to_string(limit) +
                             " choices by trial resolutions, as many as it may: " +
                             std::to_string(limited.choicesWithoutTrials) + " more were made without them.";
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(std::string(kLogSettings[i].name) + " against " + kLogSettings[0].name);
        expectSameAnswersAndWork(runs[i], limited, 17);
        EXPECT_EQ(runs[i].choicesWithoutTrials, limited.choicesWithoutTrials);
        EXPECT_NE(std::string::npos, notices[i].find(said)) << notices[i];
    }
}

// A black-choice trial is answered by an earlier trial of the same choice; running every trial
// must give the same answers.
TEST_P(ResolverComparisonTest, ReusingBlackChoiceOutcomesChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    for (unsigned long seed : {17ul, 23ul, 31ul}) {
        Problem problem = midSizedProblem(seed);
        PkgManagerSteps::reuseBlackChoiceOutcomes(false);
        SolverRun worked = runAfresh(problem);
        PkgManagerSteps::reuseBlackChoiceOutcomes(true);
        SolverRun reusing = runAfresh(problem);

        expectSameAnswers(reusing, worked, seed);
        EXPECT_EQ(reusing.blackChoiceTrials, worked.blackChoiceTrials) << seed;
        EXPECT_LE(reusing.passes, worked.passes) << seed;
    }
}

// A level-4 trial is answered by an earlier trial of the same candidate, whoever ran it, whose
// questions the list and the black list answer the same way now; running every trial must give
// the same answers.
TEST_P(ResolverComparisonTest, ReusingTrialOutcomesAcrossStatesChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    // Problems that meet conflicts, some with nested trials; on a fresh machine they nest deeper.
    std::uint64_t trialsSpared = 0;
    compareWithShortcut(&PkgManagerSteps::reuseTrialOutcomesAcrossStates, {{2000, 5, 150}, {4000, 6, 150}},
                        [&](const SolverRun& worked, const SolverRun& reusing, unsigned long seed) {
                            EXPECT_LE(reusing.gravityTrials, worked.gravityTrials) << seed;
                            trialsSpared += worked.gravityTrials - reusing.gravityTrials;
                        });
    if (GetParam() == Workload::freshInstall) {
        EXPECT_GT(trialsSpared, 0u);
    }
}

// A pass that takes over steps of the pass it follows keeps its contest notes and trial outcomes
// where asking them again would write nothing; dropping them all, as any change of state does,
// must give the same answers after the same choices.
TEST_P(ResolverComparisonTest, KeepingNotesOverTakenStepsChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    std::uint64_t contestsSpared = 0;
    compareWithShortcut(&PkgManagerSteps::keepNotesOverTakenSteps, {{2000, 5, 150}, {4000, 6, 150}},
                        [&](const SolverRun& worked, const SolverRun& keeping, unsigned long seed) {
                            EXPECT_EQ(keeping.passes, worked.passes) << seed;
                            EXPECT_EQ(keeping.blackChoiceTrials, worked.blackChoiceTrials) << seed;
                            EXPECT_LE(keeping.contests, worked.contests) << seed;
                            contestsSpared += worked.contests - keeping.contests;
                        });
    if (GetParam() == Workload::freshInstall) {
        EXPECT_GT(contestsSpared, 0u);
    }
}

// A contest of levels 2 to 4 run in one resolver of the resolution is answered in another, or
// after a restart, where the black list and the list answer its questions the same and its
// trials' outcomes are known the same; it asks what the contest would have asked, so running
// every contest must give the same answers after the same choices, made the same way.
TEST_P(ResolverComparisonTest, ReusingKeptContestsChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    std::uint64_t contestsReused = 0;
    compareWithShortcut(&PkgManagerSteps::reuseKeptContests, {{2000, 5, 150}, {4000, 6, 150}, {3000, 2, 300}},
                        [&](const SolverRun& worked, const SolverRun& reusing, unsigned long seed) {
                            expectSameAnswersAndWork(reusing, worked, seed);
                            EXPECT_EQ(reusing.keptTrialPassesTakenOver, worked.keptTrialPassesTakenOver) << seed;
                            EXPECT_EQ(reusing.keptTrialPassesJoined, worked.keptTrialPassesJoined) << seed;
                            EXPECT_EQ(worked.contestsReused, 0u) << seed;
                            EXPECT_LE(reusing.contestsReused, reusing.contests) << seed;
                            contestsReused += reusing.contestsReused;
                        });
    if (GetParam() == Workload::freshInstall) {
        EXPECT_GT(contestsReused, 0u);
    }
}

// A trial that restarted has read the whole list, and its outcome holds for that state alone:
// the questions it asks after are not noted. Noting them must change no choice and no work.
TEST_P(ResolverComparisonTest, SkippingQuestionsOfTheWholeListChangesNoWork) {
    setLogThreshold(LogOutput::notify, -1);
    compareWithShortcut(&PkgManagerSteps::skipQuestionsOfWholeList, {{2000, 5, 150}, {4000, 6, 150}, {4000, 9, 150}},
                        [](const SolverRun& noting, const SolverRun& skipping, unsigned long seed) {
                            expectSameAnswersAndWork(skipping, noting, seed);
                            EXPECT_EQ(skipping.contestsReused, noting.contestsReused) << seed;
                            EXPECT_EQ(skipping.keptTrialPassesTakenOver, noting.keptTrialPassesTakenOver) << seed;
                            EXPECT_EQ(skipping.keptTrialPassesJoined, noting.keptTrialPassesJoined) << seed;
                        });
}

// A trial outcome filed for the running state is checked by its questions against the entries
// appended since when asked again, instead of being watched by the index: the index tells the
// same, so no choice and no work may change.
TEST_P(ResolverComparisonTest, CheckingOutcomesWhenAskedChangesNoWork) {
    setLogThreshold(LogOutput::notify, -1);
    compareWithShortcut(&PkgManagerSteps::checkOutcomesWhenAsked, {{2000, 5, 150}, {4000, 6, 150}},
                        [](const SolverRun& watching, const SolverRun& checking, unsigned long seed) {
                            expectSameAnswersAndWork(checking, watching, seed);
                            EXPECT_EQ(checking.contestsReused, watching.contestsReused) << seed;
                        });
}

// A pass restarting after a black choice takes over the winning trial's final pass up to its
// first question about a package the two black lists part on, or the trial's end where it stands
// where the trial started; making every step again must give the same list, black list, problems
// and error.
TEST_P(ResolverComparisonTest, TakingOverTrialPassesChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    // Problems that meet conflicts, some with nested trials.
    const GeneratorSettings problems[] = {{2000, 5, 150}, {4000, 6, 150}, {4000, 7, 400}, {4000, 9, 150}};
    std::uint64_t passesTakenOver = 0;
    for (const GeneratorSettings& settings : problems) {
        Problem problem = generateProblem(GetParam(), settings);
        PkgManagerSteps::takeOverTrialPasses(false);
        PkgManagerSteps::takeOverTrialEnds(false);
        SolverRun worked = runAfresh(problem);
        PkgManagerSteps::takeOverTrialPasses(true);
        PkgManagerSteps::takeOverTrialEnds(true);
        SolverRun takingOver = runAfresh(problem);

        expectSameAnswers(takingOver, worked, settings.seed);
        EXPECT_EQ(takingOver.necessary, worked.necessary) << settings.seed;
        EXPECT_EQ(takingOver.blackList, worked.blackList) << settings.seed;
        EXPECT_EQ(takingOver.problems, worked.problems) << settings.seed;
        // A trial's end taken makes none of the trial's choices again.
        EXPECT_LE(takingOver.blackChoiceTrials, worked.blackChoiceTrials) << settings.seed;
        EXPECT_EQ(worked.trialPassesTakenOver + worked.trialEndsTaken, 0u) << settings.seed;
        EXPECT_LE(takingOver.contests, worked.contests) << settings.seed;
        passesTakenOver += takingOver.trialPassesTakenOver + takingOver.trialEndsTaken;
    }
    // The generated removals meet no conflict; the other workloads must show the takeover.
    if (GetParam() != Workload::removal) {
        EXPECT_GT(passesTakenOver, 0u);
    }
}

// Nested trials reach one black list in several orders, and a trial restarting after a
// black-listing takes over a pass another trial kept once it had black-listed the same: the
// answers must be those of a resolution that keeps no pass at all, and of one that takes over
// no trial pass.
class KeptTrialPassComparisonTest : public ResolverComparisonTest {
protected:
    // Runs `problem` with no pass recorded, then with `shortcut` off and on, expects both to give
    // the unrecorded run's answers, list, black list and problems, and hands the two to `compare`
    // (without, with) for what the shortcut spares. The shortcut stays on.
    template <typename Compare>
    void compareWithUnrecorded(void (*shortcut)(bool), const Problem& problem, unsigned long seed, Compare compare) {
        PkgManagerSteps::recordPasses(false);
        SolverRun unrecorded = runAfresh(problem);
        PkgManagerSteps::recordPasses(true);
        shortcut(false);
        SolverRun without = runAfresh(problem);
        shortcut(true);
        SolverRun with = runAfresh(problem);

        for (const SolverRun* run : {&without, &with}) {
            expectSameAnswers(*run, unrecorded, seed);
            EXPECT_EQ(run->necessary, unrecorded.necessary) << seed;
            EXPECT_EQ(run->blackList, unrecorded.blackList) << seed;
            EXPECT_EQ(run->problems, unrecorded.problems) << seed;
        }
        compare(unrecorded, without, with);
    }

    // compareWithUnrecorded on the generated fresh-machine universes of 3,000 and 6,000 packages;
    // `compare` gets each universe's seed after the three runs.
    template <typename Compare>
    void compareOnFreshMachines(void (*shortcut)(bool), Compare compare) {
        for (const GeneratorSettings& settings : {GeneratorSettings{3000, 2, 300}, GeneratorSettings{6000, 6, 600}})
            compareWithUnrecorded(shortcut, onFreshMachine(generateProblem(Workload::freshInstall, settings)),
                                  settings.seed,
                                  [&](const SolverRun& unrecorded, const SolverRun& without, const SolverRun& with) {
                                      compare(unrecorded, without, with, settings.seed);
                                  });
    }
};

TEST_F(KeptTrialPassComparisonTest, TakingOverKeptTrialPassesChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    // A trial following its ended passes makes too few steps of its own to keep them: this
    // problem would then keep no pass to take over.
    PkgManagerSteps::followEndedPasses(false);
    std::uint64_t keptPassesTakenOver = 0;
    for (const GeneratorSettings& settings : {GeneratorSettings{8000, 23, 400}}) {
        compareWithUnrecorded(
            &PkgManagerSteps::takeOverTrialPasses, generateProblem(Workload::freshInstall, settings), settings.seed,
            [&](const SolverRun& unrecorded, const SolverRun& worked, const SolverRun& takingOver) {
                EXPECT_EQ(unrecorded.keptTrialPassesTakenOver + worked.keptTrialPassesTakenOver, 0u) << settings.seed;
                keptPassesTakenOver += takingOver.keptTrialPassesTakenOver;
            });
    }
    PkgManagerSteps::followEndedPasses(true);
    EXPECT_GT(keptPassesTakenOver, 0u);
}

// A pass resuming after a restart, with no kept pass to take over, follows the pass that ended
// and takes over its steps wherever they asked about no package black-listed since: in a trial
// that keeps its passes, and in one that keeps none (a level-4 trial meeting package after
// package that conflicts with a requested one). Making those steps again, or keeping no pass at
// all, must give the same answers after the same choices.
TEST_F(KeptTrialPassComparisonTest, FollowingEndedPassesChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    std::uint64_t stepsSpared = 0;
    std::uint64_t passesFollowedUnkept = 0;
    for (const GeneratorSettings& settings : {GeneratorSettings{8000, 23, 400}, GeneratorSettings{4000, 9, 150}}) {
        compareWithUnrecorded(&PkgManagerSteps::followEndedPasses, generateProblem(Workload::freshInstall, settings),
                              settings.seed,
                              [&](const SolverRun&, const SolverRun& worked, const SolverRun& following) {
                                  EXPECT_EQ(following.passes, worked.passes) << settings.seed;
                                  EXPECT_EQ(following.restarts, worked.restarts) << settings.seed;
                                  EXPECT_EQ(following.blackChoiceTrials, worked.blackChoiceTrials) << settings.seed;
                                  EXPECT_GE(following.stepsTakenOver, worked.stepsTakenOver) << settings.seed;
                                  EXPECT_EQ(worked.endedPassesFollowed, 0u) << settings.seed;
                                  stepsSpared += following.stepsTakenOver - worked.stepsTakenOver;
                                  passesFollowedUnkept += following.endedPassesFollowed;
                              });
    }
    EXPECT_GT(stepsSpared, 0u);
    EXPECT_GT(passesFollowedUnkept, 0u);
}

// A black choice answered by the outcome of an earlier trial of it leaves that trial's end, as a
// trial run there would, and the restart after the choice takes it instead of resolving again:
// the answers must be those of a resolution that keeps no pass, and the choices those of one that
// resumes after the choice.
TEST_F(KeptTrialPassComparisonTest, KeepingTrialEndsWithOutcomesChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    std::uint64_t endsTakenMore = 0;
    compareOnFreshMachines(
        &PkgManagerSteps::keepTrialEndsWithOutcomes,
        [&](const SolverRun&, const SolverRun& resumed, const SolverRun& taking, unsigned long seed) {
            EXPECT_GE(taking.trialEndsTaken, resumed.trialEndsTaken) << seed;
            EXPECT_LE(taking.passes, resumed.passes) << seed;
            endsTakenMore += taking.trialEndsTaken - resumed.trialEndsTaken;
        });
    EXPECT_GT(endsTakenMore, 0u);
}

// Trials of one group of conflicts part from the passes they branch from at the same step in the
// same way, and a trial's pass that stops following takes over a pass another trial kept that
// stood where it stands: the answers must be those of a resolution that keeps no pass at all, and
// the choices those of one that joins no kept pass.
TEST_F(KeptTrialPassComparisonTest, JoiningKeptTrialPassesChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    std::uint64_t passesJoined = 0;
    compareOnFreshMachines(&PkgManagerSteps::joinKeptTrialPasses, [&](const SolverRun&, const SolverRun& worked,
                                                                      const SolverRun& joining, unsigned long seed) {
        EXPECT_EQ(joining.passes, worked.passes) << seed;
        EXPECT_EQ(joining.restarts, worked.restarts) << seed;
        EXPECT_EQ(joining.blackChoiceTrials, worked.blackChoiceTrials) << seed;
        EXPECT_LE(joining.contests, worked.contests) << seed;
        EXPECT_EQ(worked.keptTrialPassesJoined, 0u) << seed;
        passesJoined += joining.keptTrialPassesJoined;
    });
    EXPECT_GT(passesJoined, 0u);
}

// A ladder of conflicts nobody asked for: each rung is settled by a trial nested in the one before,
// and a restart after a choice takes the winning trial's end instead of making its passes again.
// Making every pass must give the same answers.
// The helpers of the comparisons, for a problem that is none of the generated workloads.
class ResolverLadderComparisonTest : public ResolverComparisonTest {};

TEST_F(ResolverLadderComparisonTest, TakingOverTrialEndsChangesNoAnswer) {
    setLogThreshold(LogOutput::notify, -1);
    for (const auto& [depth, conflicts] : {std::pair{1, 12}, std::pair{3, 6}}) {
        Problem problem = generateLadder(depth, conflicts);
        PkgManagerSteps::takeOverTrialEnds(false);
        SolverRun worked = runAfresh(problem);
        PkgManagerSteps::takeOverTrialEnds(true);
        SolverRun takingOver = runAfresh(problem);

        ASSERT_TRUE(worked.solved) << worked.failure;
        expectSameAnswers(takingOver, worked, static_cast<unsigned long>(conflicts));
        EXPECT_EQ(takingOver.necessary, worked.necessary) << conflicts;
        EXPECT_EQ(takingOver.blackList, worked.blackList) << conflicts;
        EXPECT_EQ(takingOver.problems, worked.problems) << conflicts;
        // Each rung restarts once instead of once for every rung below it.
        EXPECT_EQ(takingOver.restarts, static_cast<std::uint64_t>(conflicts)) << conflicts;
        EXPECT_GT(worked.restarts, takingOver.restarts) << conflicts;
    }
}

// A ladder whose every rung made a pass once as many times with the log on as off: solved the
// same way whatever the log takes.
TEST_F(ResolverLadderComparisonTest, ALongLadderIsSolvedTheSameWayWithTheLogOn) {
    Problem problem = generateLadder(1, 64);
    std::vector<SolverRun> runs;
    for (const LogSetting& setting : kLogSettings) {
        useLog(setting);
        runs.push_back(runAfresh(problem));
        ASSERT_TRUE(runs.back().solved) << setting.name << ": " << runs.back().failure;
    }
    for (std::size_t i = 1; i < runs.size(); ++i) {
        SCOPED_TRACE(std::string(kLogSettings[i].name) + " against " + kLogSettings[0].name);
        expectSameAnswersAndWork(runs[i], runs[0], 64);
    }
    EXPECT_EQ(runs[1].restarts, 64u);
}

// Each rung's trial runs inside the one before it: a ladder longer than the stack of the thread
// that asks for the resolution holds must still be solved, not overflow that stack.
TEST_F(ResolverLadderComparisonTest, ALadderDeeperThanTheCallersStackIsSolved) {
    setLogThreshold(LogOutput::notify, -1);
    constexpr int kConflicts = 1000;
    const Problem problem = generateLadder(1, kConflicts);
    SolverRun run;
    runOnOwnStack(std::size_t{4} << 20, [&] { run = runAfresh(problem); });
    ASSERT_TRUE(run.solved) << run.failure;
    EXPECT_EQ(run.restarts, static_cast<std::uint64_t>(kConflicts));
}

// Each run works in its own machine root, so runs side by side never share a directory.
class ResolverLadderTest : public MachineRootFixture {};

TEST_F(ResolverLadderTest, NestedTrialsPreferTheBranchThatRemovesNothing) {
    for (int depth : {1, 3}) {
        Problem problem = generateLadder(depth, 2);
        std::filesystem::path directory = root_ / ("ladder-" + std::to_string(depth));
        std::filesystem::create_directories(directory);
        SolverRun ours = runOurResolver(problem, directory.string());
        ASSERT_TRUE(ours.solved) << ours.failure;
        CheckReport report = checkResult(problem, ours.final);
        EXPECT_TRUE(report.violations.empty()) << depth;
        EXPECT_EQ(report.removed, 0) << depth;
        EXPECT_GE(ours.deepestTrial, depth) << depth;
        EXPECT_EQ(logNestingDepth(), 0);
    }
}

}  // namespace
