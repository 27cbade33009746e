// A pass record's questions are kept as changes from the one before, each step's first whole: a
// reading from any step's first question on must find every question as asked, whatever the
// changes between them (up to the edges of each width) and across the steps' runs.
#include "packages/question_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

TEST(QuestionListTest, QuestionsReadBackAsAskedFromAnyRunsStart) {
    const std::uint32_t most = 0xFFFFFFFF;
    // Runs of numbers asked, each changing by the widths' edges from the one before.
    const std::vector<std::vector<std::uint32_t>> runs = {
        {1000, 1127, 1001, 1128, 1000},             // 8 bits: 127 and -126 fit, 128 and -127 do not
        {40000, 72767, 40000, 72768, 40000, 7232},  // 16 bits: 32767 fits, 32768 and -32768 do not
        {0, most, 0, most - 1, 5},                  // whole
        {most},
        {300, 300, 301},
    };
    QuestionList questions;
    std::vector<std::size_t> runStarts;
    for (const std::vector<std::uint32_t>& run : runs)
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (i == 0) runStarts.push_back(questions.size());
            questions.push(run[i], i == 0);
        }
    for (std::size_t first = 0; first < runs.size(); ++first) {
        SCOPED_TRACE(first);
        std::vector<std::uint32_t> expected;
        for (std::size_t run = first; run < runs.size(); ++run)
            expected.insert(expected.end(), runs[run].begin(), runs[run].end());
        std::vector<std::uint32_t> read;
        questions.forEach(runStarts[first], questions.size(),
                          [&read](std::uint32_t number) { read.push_back(number); });
        EXPECT_EQ(read, expected);
    }
    // A question is found where it begins, and only within the bounds.
    EXPECT_EQ(questions.find(0, questions.size(), [](std::uint32_t number) { return number == 300; }), runStarts[4]);
    EXPECT_EQ(questions.find(0, runStarts[4], [](std::uint32_t number) { return number == 300; }), runStarts[4]);
}

TEST(QuestionListTest, AQuestionAfterACutGoesOnFromTheLastKept) {
    QuestionList questions;
    questions.push(5000, true);
    questions.push(5001, false);
    const std::size_t secondRun = questions.size();
    questions.push(9000, true);
    questions.push(9100, false);
    const std::size_t cutAt = questions.size();
    questions.push(20, true);
    questions.truncate(cutAt, secondRun);
    // The step cut away asked again, as a pass resuming the second step does.
    questions.push(9105, false);
    std::vector<std::uint32_t> read;
    questions.forEach(0, questions.size(), [&read](std::uint32_t number) { read.push_back(number); });
    EXPECT_EQ(read, (std::vector<std::uint32_t>{5000, 5001, 9000, 9100, 9105}));
}

}  // namespace
