// Replays the committed seed corpora of the package fuzz targets through the same entry
// functions, so that an input that once failed keeps being checked by the normal test run.
#include <gtest/gtest.h>

#include "tests/packages/package_reading_fixture.h"
#include "tests/fuzz/package_fuzz_entries.h"
#include "tests/support/corpus_replay.h"

namespace {

using PackageFuzzCorpusReplay = PackageReadingFixture;

using testsupport::replayCorpus;

TEST_F(PackageFuzzCorpusReplay, PackageCacheFileCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("package_cache_file", fuzz::runPackageCacheFileInput), 0);
}

TEST_F(PackageFuzzCorpusReplay, PackageXmlCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("package_xml", fuzz::runPackageXmlInput), 0);
}

}  // namespace
