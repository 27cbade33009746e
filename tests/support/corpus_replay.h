// Replaying the committed seed corpora of the fuzz targets through their entry functions, so
// that an input that once failed keeps being checked by the normal test run.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/files.h"

namespace testsupport {

using FuzzEntry = void (*)(const std::uint8_t*, std::size_t);

// Feeds every file of the corpus `name` (under tests/fuzz/corpus of the sources) to `entry`, each
// under a trace naming the file; returns how many files there were.
inline int replayCorpus(const std::string& name, FuzzEntry entry) {
    const std::filesystem::path directory = std::filesystem::path(ZOLVANE_SOURCE_DIR) / "tests/fuzz/corpus" / name;
    int count = 0;
    for (const auto& file : std::filesystem::directory_iterator(directory)) {
        const std::string bytes = readFile(file.path());
        SCOPED_TRACE(file.path().filename().string());
        entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    return count;
}

}  // namespace testsupport
