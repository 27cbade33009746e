// Shared set-up of the package-source tests: the download fixture with a repository, a log
// captured at every level, and builders for builds and packages.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "packages/dependency.h"
#include "packages/package.h"
#include "packages/package_description.h"
#include "packages/repository.h"
#include "packages/source.h"
#include "installer/catalog/build.h"
#include "installer/catalog/release.h"
#include "installer/components/component_manager.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"
#include "system/version.h"
#include "tests/installer/net/download_test_support.h"

class SourcesFixture : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        setLogThreshold(LogOutput::capture, 3);
        // The first translation of the process logs the locale; keep that out of the captures.
        translate("err_malfrm_src");
        capture_ = std::make_unique<LogCapture>();
        repository_ = std::make_unique<Repository>();
    }

    void TearDown() override {
        repository_.reset();
        capture_.reset();
        DownloadFixture::TearDown();
    }

    // A build whose description was fetched as `path`, of release `releaseId`.
    static BuildPtr makeBuild(const std::string& path, const std::string& buildDir, const std::string& updatesDir = "",
                              const std::string& thirdpartyDir = "", const std::string& releaseId = "R1") {
        auto description = std::make_shared<BuildInfFile>();
        description->sourceName = path;
        description->buildDir = buildDir;
        description->buildHeadersFile = "build.hdr";
        description->updatesDir = updatesDir;
        description->updatesHeadersFile = "updates.hdr";
        description->thirdpartyDir = thirdpartyDir;
        description->thirdpartyHeadersFile = "thirdparty.hdr";
        description->product.releaseId = releaseId;
        auto build = std::make_shared<Build>(nullptr, "Windows-server", "Microsoft", "6.3", "x86_64", "", "", path, "");
        build->setDescription(description);
        return build;
    }

    // A package read from `xml` (a `package` element) as build descriptions are read.
    static std::unique_ptr<Package> fromXml(const std::string& xml, char type = Package::kTypeBuild) {
        return package_description::createFromXmlText(xml, type);
    }

    // The printId texts of `sources`, in order.
    template <typename List>
    static std::vector<std::string> idsOf(const List& sources) {
        std::vector<std::string> ids;
        for (const auto& source : sources) ids.push_back(source->id());
        return ids;
    }

    static std::string printed(const DependencyPtr& dependency) {
        std::ostringstream out;
        out << *dependency;
        return out.str();
    }

    // The text of the error `action` raises; "no error" when it raises none.
    template <typename Action>
    static std::string errorText(Action action) {
        try {
            action();
        } catch (const error& failure) {
            return failure.text();
        }
        return "no error";
    }

    // The log text written since the last call.
    std::string logged() { return capture_->readNewLines(); }

    // The names of the packages of the repository owned by `source`, in order.
    std::vector<std::string> namesOwnedBy(const Source* source) const {
        std::vector<std::string> names;
        for (Package* package : repository_->getPackages())
            if (package->getSource() == source) names.push_back(package->getName());
        return names;
    }

    std::unique_ptr<LogCapture> capture_;
    std::unique_ptr<Repository> repository_;
};
