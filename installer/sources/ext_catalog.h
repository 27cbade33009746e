// The extension-catalogue feed: a web service that answers a GET with a JSON document of the
// extensions available for a platform and a product version. A build whose description has an
// "ext_catalog" element offers every item of the feed as an `ExtCatalogPackage`.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/catalog/build_inf_file.h"

class ExtCatalogPackage;

namespace tinybind {
class Element;
}

namespace ExtCatalog {

// One extension of the feed.
struct FeedItem {
    std::string name;
    std::string version;
    std::string release;
    std::string download_url;
};

// The items of a feed by code, ordered byte-wise.
using Feed = std::map<std::string, FeedItem>;

class IFeedDownloader {
public:
    virtual ~IFeedDownloader() = default;
    // The feed document for `platform` and `version`. Raises `error` when it cannot be read.
    virtual std::string download(const std::string& platform, const std::string& version) = 0;
};

// Reads the feed over HTTP or HTTPS (peers verified against the download CA settings).
class CurlFeedDownloader : public IFeedDownloader {
public:
    // Keeps `url`; an empty one raises the internal error.
    explicit CurlFeedDownloader(const std::string& url);

    // GET url + "?platform=" + platform + "&version=" + version + "&zo-compatible", the values
    // URL-escaped. Raises the internal error for an empty platform or version,
    // "err_no_space2" for a failed write, and "err_ext_catalog_feed_dwnld" (kErrorSystem, kAgainNoAdvice, kStateStable,
    // kSupportMaybe) for any other failure, a non-2xx answer among them.
    std::string download(const std::string& platform, const std::string& version) override;

    // The request URL download uses.
    std::string requestUrl(const std::string& platform, const std::string& version) const;

    const std::string& getUrl() const { return url_; }

private:
    std::string url_;
};

// The items of the downloaded feed (an array of objects, or an object of objects). An item
// that lacks a member, has an empty version, a code outside [A-Za-z0-9._-] or a version or
// release that could change a path is logged at level 2 and skipped; a later item replaces an
// earlier one of the same code. Raises the downloader's errors and
// "err_ext_catalog_feed_parse" (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) for a document that is not
// JSON.
Feed readFeed(IFeedDownloader& downloader, const std::string& platform, const std::string& version);

// One package per item, in code order, each made from a copy of `packageTemplate` (a
// `package` element) named "ext-" + code, with no file, the item's version and release, arch
// "noarch", type 'e', and the item's code, display name and download URL. Raises what
// Package::createFromXml raises.
std::vector<std::unique_ptr<ExtCatalogPackage>> makePackages(const tinybind::Element& packageTemplate,
                                                             const Feed& feed);

// The extension packages of a build description, as its reader (CatalogReading) asks for
// them: none when `extCatalog` has no `package` child; otherwise the feed at `url` of platform
// "win" and version `version`, made into packages. Raises what readFeed and makePackages raise.
PackageOwners readPackages(const tinybind::Element& extCatalog, const std::string& url, const std::string& version);

}  // namespace ExtCatalog
