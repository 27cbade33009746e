// Replays the committed seed corpora of the fuzz targets of the machine's stores through the same
// entry functions, so that an input that once failed keeps being checked by the normal run.
#include <gtest/gtest.h>

#include "tests/fuzz/store_fuzz_entries.h"
#include "tests/support/corpus_replay.h"
#include "tests/support/machine_root_fixture.h"

namespace {

using StoreFuzzCorpusReplay = MachineRootFixture;

using testsupport::replayCorpus;

TEST_F(StoreFuzzCorpusReplay, RegistryHiveCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("registry_hive", fuzz::runRegistryHiveInput), 0);
}

TEST_F(StoreFuzzCorpusReplay, MachineStoresCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("machine_stores", fuzz::runMachineStoreInput), 0);
}

}  // namespace
