// Replays the committed seed corpus of the source-location fuzz target through the same entry
// function, so that an input that once failed keeps being checked by the normal run.
#include <gtest/gtest.h>

#include "tests/fuzz/source_url_fuzz_entries.h"
#include "tests/support/corpus_replay.h"
#include "tests/support/logged_machine_fixture.h"

namespace {

using SourceUrlFuzzCorpusReplay = LoggedMachineFixture;

TEST_F(SourceUrlFuzzCorpusReplay, SourceUrlCorpusRunsCleanly) {
    EXPECT_GT(testsupport::replayCorpus("source_url", fuzz::runSourceUrlInput), 0);
}

TEST(SourceUrlFuzzInput, PartsAreSplitAtNulBytesAndMissingOnesAreEmpty) {
    const std::uint8_t input[] = {'a', 0, 0, 'b'};
    EXPECT_EQ(fuzz::inputParts(input, sizeof input, 4), (std::vector<std::string>{"a", "", "b", ""}));
}

}  // namespace
