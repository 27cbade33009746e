// The package sources of the update source. Download sources (`SourceQuorl`, `SourceDistQuorl`)
// stand for one package directory of a loaded build and fetch package files from it;
// configuration sources (`SourceConfig`, `SourceConfigLazyAddon`) own the packages the build
// loader reads from build descriptions and read or fetch nothing themselves.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "packages/source.h"
#include "installer/catalog/build.h"
#include "installer/net/file_fetcher.h"

class SourceQuorl : public Source {
public:
    // Registers with `repository`, copies `fetcher` and points the copy's offset at the
    // directory of `build` for `type` ('b' build, 'u' updates, 't' thirdparty). Raises the
    // internal error for another letter or an empty directory. Logs the location at level 2.
    SourceQuorl(Repository& repository, const FileFetcher& fetcher, BuildPtr build, char type);

    // Fetches the file of a WinPackage (checked against its MD5) and sets the package's file
    // name to the local path; other packages are left alone. Raises the fetcher's errors, the
    // file name unchanged then.
    void downloadPackage(Package& package) override;
    // True: its packages must be downloaded before installation.
    bool isDownloadable() const override;
    // "QuorlSource_" + type letter + "_" + release id.
    void printId(std::ostream& out) const override;
    // Nothing: the build loader registers the packages.
    void doGetBrief() override;
    // Only logs at level 2.
    void doGetFull() override;

    const BuildPtr& getBuild() const { return build_; }
    char getType() const { return type_; }
    const std::string& getHeadersFile() const { return headersFile_; }
    const std::string& getReleaseId() const { return releaseId_; }
    // The source's own fetcher copy.
    const FileFetcher& getFetcher() const { return fetcher_; }

private:
    FileFetcher fetcher_;
    BuildPtr build_;
    std::string headersFile_;
    char type_;
    std::string releaseId_;
};

// The download source of a build's own package directory (type letter 'b').
class SourceDistQuorl : public SourceQuorl {
public:
    // A SourceQuorl of type 'b'; raises as it does.
    SourceDistQuorl(Repository& repository, const FileFetcher& fetcher, BuildPtr build);
};

// The owner of the packages the build loader reads from the build descriptions.
class SourceConfig : public Source {
public:
    // Registers with `repository`.
    explicit SourceConfig(Repository& repository);

    // Nothing.
    void doGetBrief() override;
    // Takes every package it owns out of the repository (as its destruction does).
    void doGetFull() override;
};

// The owner of the packages of one lazily attached addon; holds the addon while it lives.
class SourceConfigLazyAddon : public SourceConfig {
public:
    // Registers with `repository` and keeps `addon`.
    SourceConfigLazyAddon(Repository& repository, std::shared_ptr<Release> addon);

    const std::shared_ptr<Release>& getAddon() const { return addon_; }

private:
    std::shared_ptr<Release> addon_;
};
