// `Addon`: one release of an addon, with its builds and the product versions it applies to.
// The build loader merges an applicable addon's build into the release it extends.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installer/catalog/build.h"
#include "system/version.h"

class Release;

class Addon {
public:
    // One range of versions of one product the addon applies to; both ends included.
    struct Compatibility {
        std::string productId;
        Version from;
        Version to;
    };

    Addon(std::string id, std::string name, std::string version, bool lazy)
        : id_(std::move(id)), name_(std::move(name)), version_(std::move(version)), lazy_(lazy) {}

    Addon(const Addon&) = delete;
    Addon& operator=(const Addon&) = delete;

    const std::string& getId() const { return id_; }
    const std::string& getName() const { return name_; }
    const std::string& getVersion() const { return version_; }
    bool isLazy() const { return lazy_; }
    const BuildList& getBuilds() const { return builds_; }
    void addBuild(BuildPtr build) { builds_.add(std::move(build)); }
    const std::vector<Compatibility>& getCompatibility() const { return compatibility_; }

    // Appends a range after parsing both texts; a text `Version` rejects raises its error with
    // the line "Wrong addon's compat info: ..." pushed on top.
    void addCompatible(const std::string& productId, const std::string& from, const std::string& to);

    // Whether a range of the release's product holds the release's version. Raises the internal
    // error for an addon without ranges.
    bool applicableTo(const Release& release) const;

private:
    std::string id_;
    std::string name_;
    std::string version_;
    bool lazy_;
    BuildList builds_;
    std::vector<Compatibility> compatibility_;
};

using AddonPtr = std::shared_ptr<Addon>;

// The addon's id.
std::ostream& operator<<(std::ostream& out, const Addon& addon);
