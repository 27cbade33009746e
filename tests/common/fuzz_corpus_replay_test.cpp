// Replays the committed seed corpora of the package fuzz targets through the same entry
// functions, so that an input that once failed keeps being checked by the normal test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/common/package_reading_fixture.h"
#include "tests/fuzz/package_fuzz_entries.h"

namespace {

using PackageFuzzCorpusReplay = PackageReadingFixture;

using Entry = void (*)(const std::uint8_t*, std::size_t);

// Feeds every file of the named corpus to `entry`; returns how many there were.
int replay(const std::string& corpus, Entry entry) {
    std::filesystem::path directory = std::filesystem::path(ZOLVANE_SOURCE_DIR) / "tests/fuzz/corpus" / corpus;
    int count = 0;
    for (const auto& file : std::filesystem::directory_iterator(directory)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(file.path().filename().string());
        entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    return count;
}

TEST_F(PackageFuzzCorpusReplay, PackageCacheFileCorpusRunsCleanly) {
    EXPECT_GT(replay("package_cache_file", fuzz::runPackageCacheFileInput), 0);
}

TEST_F(PackageFuzzCorpusReplay, PackageXmlCorpusRunsCleanly) {
    EXPECT_GT(replay("package_xml", fuzz::runPackageXmlInput), 0);
}

}  // namespace
