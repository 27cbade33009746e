// The inputs the catalogue fuzz targets feed to the update-source readers: a catalogue file, a
// product or addon description, and a build description. Each is written into a source
// directory under the machine root and read as the installer reads it; the same functions
// replay the committed corpora in the normal test build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/required_installer.h"
#include "installer/catalog/source_path.h"
#include "installer/net/file_fetcher.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "platform/machine/machine_root.h"
#include "system/error.h"
#include "system/tinybind.h"

namespace fuzz {

// The update source the inputs are written into (created on first use).
inline std::filesystem::path catalogueSource() {
    std::filesystem::path directory = machine::currentRoot().value_or("/tmp") / "fuzz-source";
    std::filesystem::create_directories(directory);
    return directory;
}

inline void writeSourceFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::ofstream(catalogueSource() / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void writeSourceFile(const std::string& name, const std::string& text) {
    writeSourceFile(name, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Aborts when a catalogue that was read breaks what its users rely on: every release has a
// build, every addon a compatibility range, and every path stays inside the update source.
inline void checkCatalogue(const BuildManager& catalogue) {
    for (const ReleasePtr& release : catalogue.getReleases()) {
        if (release->getBuilds().empty()) std::abort();
        for (const BuildPtr& build : release->getBuilds()) {
            if (!source_path::staysInside(build->getConfig())) std::abort();
            for (const std::string& patches : build->getPatchFiles())
                if (!source_path::staysInside(patches)) std::abort();
        }
    }
    for (const AddonPtr& addon : catalogue.getAddons()) {
        if (addon->getCompatibility().empty()) std::abort();
        for (const BuildPtr& build : addon->getBuilds())
            if (!source_path::staysInside(build->getConfig())) std::abort();
    }
}

// The self-upgrade's record of a required installer, as the program reads a source; no
// extension catalogue, whose feed would be fetched from wherever the input says.
inline CatalogReading fuzzReading() {
    CatalogReading reading;
    reading.recordRequirement = &SelfUpgrade::recordRequirement;
    return reading;
}

inline void readCatalogue(const std::string& name) {
    FileFetcher fetcher(catalogueSource().string() + "/", "C:\\fuzz-target");
    try {
        BuildManager catalogue(fetcher, name, fuzzReading());
        checkCatalogue(catalogue);
    } catch (const error&) {
    } catch (const tinybind::err&) {
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {}  // the source asks for a newer installer
}

// The input as the catalogue file.
inline void runCatalogueInput(const std::uint8_t* data, std::size_t size) {
    writeSourceFile("products.inf3", data, size);
    readCatalogue("products.inf3");
}

// The input as a product description and as an addon description of a fixed catalogue.
inline void runProductDescriptionInput(const std::uint8_t* data, std::size_t size) {
    writeSourceFile("described.inf3", data, size);
    writeSourceFile("fixed.inf3",
                    "<vendors><vendor><products><product id=\"p\" name=\"P\" reference=\"described.inf3\"/>"
                    "</products></vendor><vendor><products><addon id=\"a\" reference=\"described.inf3\"/>"
                    "</products></vendor></vendors>");
    readCatalogue("fixed.inf3");
}

// Aborts when a build description that was read names a package directory outside the source
// or has no component.
inline void checkBuildDescription(const BuildInfFile& description) {
    for (const std::string* path :
         {&description.buildDir, &description.buildHeadersFile, &description.updatesDir,
          &description.updatesHeadersFile, &description.thirdpartyDir, &description.thirdpartyHeadersFile})
        if (!source_path::staysInside(*path)) std::abort();
    if (description.components.empty()) std::abort();
    for (const auto& component : description.components)
        if (component->name == BuildInfFile::kIncludeName && !source_path::staysInside(component->description))
            std::abort();
}

// The input as a build description, read directly and as a one-build catalogue.
inline void runBuildDescriptionInput(const std::uint8_t* data, std::size_t size) {
    writeSourceFile("build.inf3", data, size);
    try {
        BuildInfFile description((catalogueSource() / "build.inf3").string(), "build.inf3", fuzzReading());
        checkBuildDescription(description);
    } catch (const error&) {
    } catch (const tinybind::err&) {
    } catch (const SelfUpgrade::NeedSelfUpgrade&) {}  // the description asks for a newer installer
    readCatalogue("build.inf3");
}

}  // namespace fuzz
