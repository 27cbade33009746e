// Shared set-up of the catalogue tests: the download fixture (a fresh machine, a served
// directory and an HTTP server on first use), a log captured at every level, update sources
// written as small XML files, and installed products registered with `zolvane-machine`.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/net/file_fetcher.h"
#include "installer/sources/system_sources.h"
#include "system/error.h"
#include "system/log.h"
#include "system/msi_products.h"
#include "system/opsys.h"
#include "system/translate.h"
#include "tests/installer/net/download_test_support.h"

class CatalogFixture : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        setLogThreshold(LogOutput::capture, 3);
        translate("err_malfrm_src");  // the first translation logs the locale
        capture_ = std::make_unique<LogCapture>();
    }

    void TearDown() override {
        capture_.reset();
        DownloadFixture::TearDown();
    }

    // A fetcher reading the served directory in place.
    FileFetcher localFetcher() const { return FileFetcher(served_.string() + "/", "C:\\target"); }
    // A fetcher reading the served directory from the HTTP server.
    FileFetcher httpFetcher() { return FileFetcher(http().url(), "C:\\target"); }

    // Registers an installed Windows Installer product on the test machine.
    void registerProduct(const std::string& productCode, const std::string& version,
                         const std::string& upgradeCode = "") {
        std::string command = std::string(ZOLVANE_BIN_DIR) + "/zolvane-machine msi register '" + productCode +
                              "' --name Product --version '" + version + "'";
        if (!upgradeCode.empty()) command += " --upgrade-code '" + upgradeCode + "'";
        ASSERT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
    }

    // The log text written since the last call.
    std::string logged() { return capture_->readNewLines(); }

    // The text of the `error` `action` raises; "no error" when none.
    template <typename Action>
    static std::string errorText(Action action) {
        try {
            action();
        } catch (const error& failure) {
            return failure.text();
        }
        return "no error";
    }

    // The ids of `releases`, in order.
    static std::vector<std::string> idsOf(const BuildManager::ReleaseList& releases) {
        std::vector<std::string> ids;
        for (const ReleasePtr& release : releases) ids.push_back(release->getId());
        return ids;
    }

    std::unique_ptr<LogCapture> capture_;
};

namespace catalog_xml {

// A `build` element of a product description for the test machine's system by default.
inline std::string build(const std::string& config, const std::string& version = "6.3", const std::string& extra = "") {
    return "<build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"" + version +
           "\" os_arch=\"x86_64\" config=\"" + config + "\" " + extra + "/>";
}

// A `release` element with one build for the test machine.
inline std::string release(const std::string& id, const std::string& version, const std::string& upgradeFrom = "1.0",
                           const std::string& attributes = "", const std::string& body = "") {
    return "<release id=\"" + id + "\" name=\"Release " + id + "\" version=\"" + version +
           "\" upgrade_allowed_from=\"" + upgradeFrom + "\" " + attributes + ">" +
           (body.empty() ? build(id + "/build.inf3") : body) + "</release>";
}

// A product description with the given releases and product codes.
inline std::string product(const std::string& id, const std::string& releases, const std::string& productCode = "",
                           const std::string& upgradeCode = "") {
    std::string keys = "<keypackages><keypackage>" + id + "-core</keypackage>";
    if (!productCode.empty()) keys += "<product_code>" + productCode + "</product_code>";
    if (!upgradeCode.empty()) keys += "<upgrade_code>" + upgradeCode + "</upgrade_code>";
    keys += "</keypackages>";
    return "<product id=\"" + id + "\">" + keys + releases + "</product>";
}

// A catalogue with one vendor listing `entries` (product, addon and lazy_addon elements).
inline std::string vendors(const std::string& entries) {
    return "<vendors><vendor><products>" + entries + "</products></vendor></vendors>";
}

inline std::string productEntry(const std::string& id, const std::string& reference, const std::string& body = "",
                                const std::string& attributes = "") {
    return "<product id=\"" + id + "\" name=\"" + id + " name\" reference=\"" + reference + "\" " + attributes + ">" +
           body + "</product>";
}

// A build description with one component, for the test machine's system.
inline std::string buildDescription(const std::string& rootAttributes = "", const std::string& body = "") {
    return "<build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"6.3\" os_arch=\"x86_64\" "
           "environment=\"\" build_dir=\"dist\" " +
           rootAttributes + ">" +
           (body.empty() ? "<component name=\"core\" description=\"Core\"><keypackages><keypackage name=\"core\"/>"
                           "</keypackages></component>"
                         : body) +
           "</build>";
}

}  // namespace catalog_xml
