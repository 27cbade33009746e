// Copies of the sample update source for what the sample itself does not show.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

// The sample update source as the build writes it.
inline const std::filesystem::path kSampleSource = std::filesystem::path(ZOLVANE_BIN_DIR) / "../samples/update-source";

namespace testsupport {

// A text of the descriptions and what it becomes.
using TextEdit = std::pair<std::string, std::string>;

// Copies the sample source `sample` into `directory` with `edits` made in every description;
// returns `directory`.
inline std::filesystem::path copySampleWithEdits(const std::filesystem::path& sample,
                                                 const std::filesystem::path& directory,
                                                 const std::vector<TextEdit>& edits) {
    std::filesystem::copy(sample, directory, std::filesystem::copy_options::recursive);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        if (entry.path().extension() != ".inf3") continue;
        std::string text = readFile(entry.path());
        for (const auto& [from, to] : edits)
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        writeFile(entry.path(), text);
    }
    return directory;
}

}  // namespace testsupport
