// Copies of the sample update source for what the sample itself does not show.
#pragma once

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "system/md5.h"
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

// What the sample's full statistics note in HKLM\SOFTWARE\Vondrelis\Quorl\Stats when they are
// added where Quorl 17.5's panel and web server are installed: the facts their detected settings
// read from the machine, by value name.
inline constexpr std::pair<const char*, const char*> kStatisticsFactsOfInstalledQuorl[] = {
    {"PanelVersion", "17.5.0"},
    {"PanelProgramVersion", "17.5.0.7"},
    {"WebServer", "Quorl web server"},
    {"WebVersion", "17.5.0"},
    {"WebProgram", "C:\\Program Files\\Quorl Web\\quorl-web.exe"},
    {"WebProgramVersion", "17.5.0.12"},
    {"WebProduct", "{5A1E0C2D-7B1F-4C43-9E61-17050000BEB0}"},
    {"AccessLog", "enabled"},
    {"LogFormat", "w3c-extended"},
};

// Where the sample's control panel keeps the file its patch replaces.
inline const std::string kPatchedFile = "C:\\Program Files\\Quorl\\quorl-core.txt";

// Gives Quorl 17.5 of the sample copy at `directory` a patch: the build of the demo machine lists
// "17.5/patches.xml", whose patch 1 puts `content` in place of kPatchedFile.
inline void addSamplePatch(const std::filesystem::path& directory, const std::string& content) {
    const std::filesystem::path product = directory / "quorl/product.inf3";
    // The sample's own patch of 17.5, if it has one, gives way to this one.
    std::string text = std::regex_replace(readFile(product), std::regex(" patches=\"17\\.5/[^\"]*\""), "");
    const std::string build = "config=\"17.5/build-win2012r2-x64.inf3\"";
    text.replace(text.find(build), build.size(), build + " patches=\"17.5/patches.xml\"");
    writeFile(product, text);
    writeFile(directory / "quorl/17.5/patch/quorl-core.txt", content);
    const std::string items = "<file name=\"patch/quorl-core.txt\" md5=\"" + md5Hex(content) + "\" target=\"" +
                              kPatchedFile + "\"/>";
    writeFile(directory / "quorl/17.5/patches.xml",
              "<?xml version=\"1.0\"?>\n<patches><product id=\"panel\" version=\"17.5.0\">"
              "<patch version=\"1\" timestamp=\"20250301T120000\" security=\"yes\"><package>" +
                  items + "</package></patch></product></patches>\n");
}

// Copies the sample source into `directory` with a catalogue that requires installer 3.17.30, which
// it offers (the build's program of that version, with its checksum file); returns `directory`.
inline std::filesystem::path copySampleRequiringNewerInstaller(const std::filesystem::path& directory) {
    std::filesystem::copy(kSampleSource, directory, std::filesystem::copy_options::recursive);
    std::string catalogue = readFile(directory / "products.inf3");
    catalogue.replace(catalogue.find("<vendors>"), 9,
                      "<vendors><required_zolvane version=\"3.17.30\" binary_name=\"vondrelis_installer_3.17.30.exe\"/>");
    writeFile(directory / "products.inf3", catalogue);
    const std::filesystem::path offered = directory / "Vondrelis_Installer" / "vondrelis_installer_3.17.30.exe";
    std::filesystem::create_directories(offered.parent_path());
    std::filesystem::copy_file(std::filesystem::path(ZOLVANE_BIN_DIR) / "vondrelis_installer_3.17.30", offered);
    writeFile(offered.string() + ".md5sum", md5Hex(readFile(offered)) + "\n");
    return directory;
}

}  // namespace testsupport
