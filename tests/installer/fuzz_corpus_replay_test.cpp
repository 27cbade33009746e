// Replays the committed seed corpora of the option fuzz targets through the same entry functions,
// so that an input that once failed keeps being checked by the normal test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/fuzz_entries.h"
#include "tests/installer/options_test_support.h"

namespace {

using FuzzCorpusReplay = OptionsFixture;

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

TEST_F(FuzzCorpusReplay, CommandLineCorpusRunsCleanly) {
    EXPECT_GT(replay("command_line", fuzz::runCommandLineInput), 0);
}

TEST_F(FuzzCorpusReplay, RcFileCorpusRunsCleanly) {
    EXPECT_GT(replay("rc_file", fuzz::runRcFileInput), 0);
}

TEST(FuzzInput, CommandLineWordsAreSplitAtNulBytes) {
    const std::uint8_t input[] = {'-', '-', 'd', 'e', 'b', 'u', 'g', 0, 0, 'x'};
    EXPECT_EQ(fuzz::commandLineWords(input, sizeof input),
              (std::vector<std::string>{"vondrelis_installer.exe", "--debug", "", "x"}));
}

}  // namespace
