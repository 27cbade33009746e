// A generated problem as an update source the installer reads: one product "big" with one
// release "big-1" whose build holds one component per requested package and every other package
// in its thirdparty section. The installed packages are either left to a package cache file or
// put in the build with a registry detection, as a real update source finds what the machine
// holds: then the machine's registry names their versions.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "system/registry.h"
#include "system/text.h"
#include "tests/support/resolver/universe_generator.h"

namespace bench {

// Where the detections read an installed package's version: a string value named after the
// package under this key of the 64-bit registry.
inline constexpr const wchar_t* kDetectionKey = L"SOFTWARE\\ZolvaneBench\\Packages";

enum class InstalledPackages {
    inPackageCache,  // left out of the source (the caller writes a package cache file)
    detected,        // in the build's thirdparty section, each with its registry detection
};

namespace source_detail {

inline void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

inline std::string detectionElement(const resolver_bench::GenPackage& package) {
    return "<detection property=\"installed.version\"><read-registry-string root=\"HKLM\" key=\"" +
           cstr(kDetectionKey) + "\" value=\"" + package.name + "\" context=\"x64\"/></detection>";
}

}  // namespace source_detail

inline std::string packageElement(const resolver_bench::GenPackage& package, bool withDetection = false) {
    std::string text = "<package name=\"" + package.name + "\" file=\"\" version=\"" + package.version +
                       "\" release=\"\" arch=\"" + package.arch + "\">";
    auto add = [&](const char* tag, const std::vector<std::string>& entries) {
        for (const std::string& entry : entries)
            text += std::string("<") + tag + ">" + source_detail::xmlEscaped(entry) + "</" + tag + ">";
    };
    add("requires", package.requirements);
    add("provides", package.provides);
    add("conflicts", package.conflicts);
    add("obsoletes", package.obsoletes);
    if (withDetection) text += source_detail::detectionElement(package);
    return text + "</package>";
}

// Writes the update source of `problem` under `root`.
inline void writeUpdateSource(const std::filesystem::path& root, const resolver_bench::Problem& problem,
                              InstalledPackages installed) {
    using source_detail::writeFile;
    writeFile(root / "products.inf3",
              "<vendors><vendor><products><product id=\"big\" name=\"Big\" reference=\"big/product.inf3\"/>"
              "</products></vendor></vendors>");
    writeFile(root / "big/product.inf3",
              "<product id=\"big\"><release id=\"big-1\" name=\"Big 1\" version=\"1.0\" upgrade_allowed_from=\"1.0\" "
              "tags=\"stable\"><build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"6.3\" "
              "os_arch=\"x86_64\" config=\"1/build.inf3\"/></release></product>");
    std::string build =
        "<build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"6.3\" os_arch=\"x86_64\" "
        "environment=\"\" build_dir=\"dist\"><product id=\"big\"><release id=\"big-1\" version=\"1.0\"/></product>";
    std::vector<bool> requested(problem.packages.size());
    for (std::size_t index : problem.start) {
        requested[index] = true;
        const resolver_bench::GenPackage& package = problem.packages[index];
        build += "<component name=\"c-" + package.name + "\" description=\"" + package.name +
                 "\"><keypackages><keypackage name=\"" + package.name + "\"/></keypackages>" + packageElement(package) +
                 "</component>";
    }
    build += "<thirdparty thirdparty_dir=\"thirdparty\">";
    for (std::size_t index = 0; index < problem.packages.size(); ++index) {
        const resolver_bench::GenPackage& package = problem.packages[index];
        if (requested[index]) continue;
        if (!package.installed)
            build += packageElement(package);
        else if (installed == InstalledPackages::detected)
            build += packageElement(package, true);
    }
    writeFile(root / "big/1/build.inf3", build + "</thirdparty></build>");
}

// Records the installed packages of `problem` where the detections of a source written with
// InstalledPackages::detected read them, on the machine this process works on.
inline void recordInstalledInRegistry(const resolver_bench::Problem& problem) {
    registry key(HKEY_LOCAL_MACHINE, kDetectionKey, KEY_WRITE | KEY_WOW64_64KEY, false);
    for (const resolver_bench::GenPackage& package : problem.packages)
        if (package.installed) key.set(wstr(package.name), wstr(package.version));
}

}  // namespace bench
