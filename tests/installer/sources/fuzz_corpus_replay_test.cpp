// Replays the committed seed corpus of the extension-catalogue fuzz target through the same entry
// function, so that an input that once failed keeps being checked by the normal run.
#include <gtest/gtest.h>

#include "tests/fuzz/feed_fuzz_entries.h"
#include "tests/support/corpus_replay.h"
#include "tests/support/logged_machine_fixture.h"

namespace {

using FeedFuzzCorpusReplay = LoggedMachineFixture;

TEST_F(FeedFuzzCorpusReplay, ExtCatalogFeedCorpusRunsCleanly) {
    EXPECT_GT(testsupport::replayCorpus("ext_catalog_feed", fuzz::runExtCatalogFeedInput), 0);
}

}  // namespace
