// Real Windows Installer packages for tests, built at test time from WiX sources with Debian's
// `wixl`, and the msitools commands (`msiinfo`, `msiextract`, `msibuild`) that read and change
// them independently of our engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace wix {

// Runs a shell command; returns its standard output. Fails the test when it exits non-zero.
inline std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// A package to build: its WiX source and the files it names (relative to the source).
struct PackageSource {
    std::string wxs;
    std::map<std::string, std::string> files;  // name -> content
    bool x64 = false;
};

// Writes the source and its files under `directory` and builds `directory`/`name`.msi.
inline std::filesystem::path build(const std::filesystem::path& directory, const std::string& name,
                                   const PackageSource& source) {
    std::filesystem::create_directories(directory / name);
    for (const auto& [file, content] : source.files) {
        std::filesystem::create_directories((directory / name / file).parent_path());
        std::ofstream(directory / name / file, std::ios::binary) << content;
    }
    const std::filesystem::path wxs = directory / name / (name + ".wxs");
    std::ofstream(wxs) << source.wxs;
    const std::filesystem::path msi = directory / (name + ".msi");
    run("cd " + quoted(directory / name) + " && wixl " + (source.x64 ? "-a x64 " : "") + "-o " + quoted(msi) + " " +
        quoted(wxs));
    return msi;
}

// Runs an SQL statement on the package (msibuild), for what wixl cannot write.
inline void alter(const std::filesystem::path& msi, const std::string& sql) {
    std::string argument = "'";
    for (char c : sql) argument += c == '\'' ? std::string("'\\''") : std::string(1, c);
    run("msibuild " + quoted(msi) + " -q " + argument + "'");
}

// The rows of a table as msiinfo exports them: each row's fields, the three header lines left out.
inline std::vector<std::vector<std::string>> exportedRows(const std::filesystem::path& msi, const std::string& table) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(run("msiinfo export " + quoted(msi) + " " + table));
    std::string line;
    for (int number = 0; std::getline(lines, line); ++number) {
        if (number < 3) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        rows.push_back(fields);
    }
    return rows;
}

// A product of the test packages: its codes, version, the files it installs and the wxs around them.
struct Product {
    std::string productCode;
    std::string version;
    std::string components;   // Component elements inside INSTALLDIR
    std::string featureRefs;  // ComponentRef elements of the one feature
    std::string extra;        // further elements inside Product
    std::string upgradeCode = "{AAAAAAAA-2222-3333-4444-555555555555}";
    std::string programFilesFolder = "ProgramFilesFolder";
};

inline std::string wxsOf(const Product& product) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id=")" +
           product.productCode + R"(" Name="Sample Tool" Language="1033" Version=")" + product.version +
           R"(" Manufacturer="Vondrelis Test" UpgradeCode=")" + product.upgradeCode + R"(">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="sample.cab" EmbedCab="yes"/>
)" + product.extra +
           R"(
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id=")" +
           product.programFilesFolder + R"(">
        <Directory Id="INSTALLDIR" Name="Sample Tool">
)" + product.components +
           R"(
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1">
)" + product.featureRefs +
           R"(
    </Feature>
  </Product>
</Wix>
)";
}

}  // namespace wix
