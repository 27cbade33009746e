// The catalogue records the package sources read: a build with the parts of its build
// description (`BuildInfFile`) that locate its package directories, and the release or addon
// (`Release`) whose description lists packages. The catalogue reader fills them; these records
// only carry what it read.
#pragma once

#include <memory>
#include <string>

// What the package sources read of a build description: each text empty when absent.
struct BuildInfFile {
    // The path under which the description was fetched from the update source.
    std::string path;
    // "build_dir" and "headers_file" of the build element.
    std::string buildDir;
    std::string buildHeadersFile;
    // "updates_dir" and "headers_file" of the "updates" element.
    std::string updatesDir;
    std::string updatesHeadersFile;
    // "thirdparty_dir" and "headers_file" of the "thirdparty" element.
    std::string thirdpartyDir;
    std::string thirdpartyHeadersFile;
    // The "id" of the "release" element inside the "product" element.
    std::string releaseId;
};

// One build of a release. The sources compare builds by identity (the same object).
class Build {
public:
    // Keeps `description`.
    explicit Build(BuildInfFile description) : description_(std::move(description)) {}
    virtual ~Build() = default;

    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    const BuildInfFile& getBuildInfFile() const { return description_; }

private:
    BuildInfFile description_;
};

using BuildPtr = std::shared_ptr<Build>;

// The catalogue's record of a release or addon; packages keep a reference to it.
class Release {
public:
    // Keeps `id`.
    explicit Release(std::string id) : id_(std::move(id)) {}
    virtual ~Release() = default;

    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;

    const std::string& getId() const { return id_; }

private:
    std::string id_;
};
