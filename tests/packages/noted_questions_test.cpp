// The note of an undecided contest keeps what the contest asked in one block of its own. A
// question lost on the way would keep the note valid where the contest would now end otherwise,
// and the reads of the trials it compared by must live as long as the note, whatever becomes of
// the trial outcomes that made them (the sanitizers catch a read of reads gone with them).
#include "packages/noted_questions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/packages/resolver_fixture.h"

namespace {

class NotedQuestionsTest : public ResolverFixture {};

TEST_F(NotedQuestionsTest, TheQuestionsReadBackAreThoseNoted) {
    const Package* first = add("u first 1.0");
    const Package* second = add("u second 1.0");
    const char* name = first->getPooledName().handle();
    struct Case {
        const char* what;
        bool wholeList;
        std::vector<const Package*> packages;
        std::vector<const char*> names;
        std::size_t trials;
    };
    const Case cases[] = {
        {"nothing asked", false, {}, {}, 0},
        {"packages alone", false, {first, second}, {}, 0},
        {"a name alone", false, {}, {name}, 0},
        {"the whole list", true, {first}, {name}, 0},
        {"with the trials compared by", false, {second}, {name}, 3},
    };
    for (const Case& c : cases) {
        BaseReads asked;
        asked.wholeList = c.wholeList;
        for (const Package* package : c.packages) asked.packages.insert(package);
        for (const char* named : c.names) asked.names.insert(named);
        std::vector<std::shared_ptr<const BaseReads>> trials;
        for (std::size_t k = 0; k < c.trials; ++k) trials.push_back(std::make_shared<BaseReads>());
        const std::unique_ptr<NotedQuestions> noted = NotedQuestions::of(asked, trials);
        EXPECT_EQ(noted->wholeList(), c.wholeList) << c.what;
        EXPECT_EQ(std::vector<const Package*>(noted->packages().begin(), noted->packages().end()), c.packages)
            << c.what;
        EXPECT_EQ(std::vector<const char*>(noted->names().begin(), noted->names().end()), c.names) << c.what;
        EXPECT_EQ(std::vector<std::shared_ptr<const BaseReads>>(noted->trials().begin(), noted->trials().end()), trials)
            << c.what;
        const BaseReads readBack = noted->reads();
        EXPECT_EQ(readBack.wholeList, c.wholeList) << c.what;
        EXPECT_EQ(readBack.packages.size(), c.packages.size()) << c.what;
        for (const Package* package : c.packages) EXPECT_EQ(readBack.packages.count(package), 1u) << c.what;
        EXPECT_EQ(readBack.names.size(), c.names.size()) << c.what;
    }
}

TEST_F(NotedQuestionsTest, TheReadsOfTheTrialsComparedByLiveAsLongAsTheNote) {
    const Package* asked = add("u asked 1.0");
    BaseReads questions;
    questions.packages.insert(asked);
    std::unique_ptr<NotedQuestions> noted;
    {
        auto trial = std::make_shared<BaseReads>();
        trial->packages.insert(asked);
        trial->wholeList = true;
        const std::vector<std::shared_ptr<const BaseReads>> outcomes{trial};
        noted = NotedQuestions::of(questions, outcomes);
    }
    // The outcomes and the contest's scratch are gone: the note alone holds the trial's reads.
    ASSERT_EQ(noted->trials().size(), 1u);
    EXPECT_EQ(noted->trials()[0].use_count(), 1);
    EXPECT_TRUE(noted->trials()[0]->wholeList);
    EXPECT_EQ(noted->trials()[0]->packages.count(asked), 1u);
    std::weak_ptr<const BaseReads> trialReads = noted->trials()[0];
    noted.reset();
    EXPECT_TRUE(trialReads.expired());
}

}  // namespace
