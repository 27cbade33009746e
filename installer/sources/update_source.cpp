#include "installer/sources/update_source.h"

#include "packages/package.h"
#include "packages/repository.h"
#include "installer/options/option_masking.h"
#include "installer/sources/source_error_places.h"
#include "system/error.h"
#include "system/log.h"

namespace {

struct PackageDirectory {
    std::string directory;
    std::string headersFile;
};

PackageDirectory packageDirectoryOf(const BuildInfFile& description, char type) {
    switch (type) {
        case Package::kTypeBuild: return {description.buildDir, description.buildHeadersFile};
        case Package::kTypeThirdParty: return {description.thirdpartyDir, description.thirdpartyHeadersFile};
        case Package::kTypeUpdate: return {description.updatesDir, description.updatesHeadersFile};
        default: throw internalError(internal_errors::kSourceOfUnknownPackageType) << ".";
    }
}

// The package directory lies beside the build description on the update source. A description
// at the top of the source has no directory part, and the offset then starts with the package
// directory itself: a leading "/" would make every package name absolute, which the fetcher
// rightly refuses.
std::string packageOffset(const std::string& descriptionPath, const std::string& directory) {
    std::size_t last = descriptionPath.rfind('/');
    if (last == std::string::npos) return directory;
    return descriptionPath.substr(0, last) + "/" + directory;
}

}  // namespace

// --- SourceQuorl ---

SourceQuorl::SourceQuorl(Repository& repository, const FileFetcher& fetcher, BuildPtr build, char type)
    : Source(repository), fetcher_(fetcher), build_(std::move(build)), type_(type) {
    if (!build_) throw ZO_INTERNAL_ERROR();
    const BuildInfFile& description = build_->getBuildInfFile();
    PackageDirectory directory = packageDirectoryOf(description, type_);
    headersFile_ = directory.headersFile;
    if (directory.directory.empty()) throw internalError(internal_errors::kSourceWithoutDirectory) << ".";
    fetcher_.setSubdirsOffset(packageOffset(description.sourceName, directory.directory));
    releaseId_ = description.product.releaseId;
    LogLine(2) << "Use package source "
               << maskLocationPassword(fetcher_.getSources().front() + fetcher_.getSubdirsOffset());
}

void SourceQuorl::downloadPackage(Package& package) {
    if (!dynamic_cast<WinPackage*>(&package)) return;
    // A file of size 0 is fetched and checked like any other: leaving the bare name in place
    // would have the engine run whatever file of that name lies in its working directory.
    LogLine(3) << "Download";
    // The declared size bounds the download: a server sending more is not sending this package.
    std::string localPath = fetcher_.fetch(package.getFileName(), package.getMd5().toString(), package.getSize());
    package.setFileName(localPath);
}

bool SourceQuorl::isDownloadable() const { return true; }

void SourceQuorl::printId(std::ostream& out) const { out << "QuorlSource_" << type_ << "_" << releaseId_; }

void SourceQuorl::doGetBrief() {}

void SourceQuorl::doGetFull() { LogLine(2) << "Get full packages info from headers."; }

// --- SourceDistQuorl ---

SourceDistQuorl::SourceDistQuorl(Repository& repository, const FileFetcher& fetcher, BuildPtr build)
    : SourceQuorl(repository, fetcher, std::move(build), Package::kTypeBuild) {}

// --- SourceConfig ---

SourceConfig::SourceConfig(Repository& repository) : Source(repository) {}

void SourceConfig::doGetBrief() {}

void SourceConfig::doGetFull() {
    Repository& repository = getRepository();
    for (Package* package : repository.getPackages())
        if (package->getSource() == this) package->setType(Package::kTypeRemoved);
    repository.dropRemovedPackages();
}

// --- SourceConfigLazyAddon ---

SourceConfigLazyAddon::SourceConfigLazyAddon(Repository& repository, std::shared_ptr<Release> addon)
    : SourceConfig(repository), addon_(std::move(addon)) {}
