// Replays the committed seed corpora of the catalogue fuzz targets through the same entry
// functions, so that an input that once failed keeps being checked by the normal test run.
#include <gtest/gtest.h>

#include "tests/fuzz/catalog_fuzz_entries.h"
#include "tests/installer/catalog/catalog_test_support.h"
#include "tests/support/corpus_replay.h"

namespace {

using CatalogueFuzzCorpusReplay = CatalogFixture;

using testsupport::replayCorpus;

TEST_F(CatalogueFuzzCorpusReplay, CatalogueCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("catalogue", fuzz::runCatalogueInput), 0);
}

TEST_F(CatalogueFuzzCorpusReplay, ProductDescriptionCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("product_description", fuzz::runProductDescriptionInput), 0);
}

TEST_F(CatalogueFuzzCorpusReplay, BuildDescriptionCorpusRunsCleanly) {
    EXPECT_GT(replayCorpus("build_description", fuzz::runBuildDescriptionInput), 0);
}

}  // namespace
