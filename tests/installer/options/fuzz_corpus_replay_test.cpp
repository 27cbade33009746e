// Replays the committed seed corpora of the option fuzz targets through the same entry functions,
// so that an input that once failed keeps being checked by the normal test run.
#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_entries.h"
#include "tests/installer/options/options_test_support.h"
#include "tests/support/corpus_replay.h"

namespace {

using FuzzCorpusReplay = OptionsFixture;

using testsupport::replayCorpus;

TEST_F(FuzzCorpusReplay, CommandLineCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("command_line", fuzz::runCommandLineInput), 0);
}

TEST_F(FuzzCorpusReplay, RcFileCorpusRunsCleanly) { EXPECT_GT(replayCorpus("rc_file", fuzz::runRcFileInput), 0); }

TEST(FuzzInput, CommandLineWordsAreSplitAtNulBytes) {
    const std::uint8_t input[] = {'-', '-', 'd', 'e', 'b', 'u', 'g', 0, 0, 'x'};
    EXPECT_EQ(fuzz::commandLineWords(input, sizeof input),
              (std::vector<std::string>{"vondrelis_installer.exe", "--debug", "", "x"}));
}

}  // namespace
