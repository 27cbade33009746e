// The input the extension-catalogue fuzz target feeds to the feed reader: the document the feed
// service answers. The same function replays the committed corpus in the normal test build; it
// needs a machine root.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "packages/package.h"
#include "installer/sources/ext_catalog.h"
#include "system/error.h"
#include "system/tinybind.h"

namespace fuzz {

// Answers the fuzzer's document.
class FixedFeed : public ExtCatalog::IFeedDownloader {
public:
    explicit FixedFeed(std::string document) : document_(std::move(document)) {}
    std::string download(const std::string&, const std::string&) override { return document_; }

private:
    std::string document_;
};

// True when the text could name another directory or a stream of a file as part of a path.
inline bool couldLeaveItsDirectory(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':') return true;
    return text.find("..") != std::string::npos;
}

// Reads the input as a feed and makes its packages. Aborts when an item the reader kept, or the
// file name of a package made of it, could lead outside the packages' directory.
inline void runExtCatalogFeedInput(const std::uint8_t* data, std::size_t size) {
    FixedFeed feed(std::string(reinterpret_cast<const char*>(data), size));
    ExtCatalog::Feed items;
    try {
        items = ExtCatalog::readFeed(feed, "win", "17.5");
    } catch (const error&) {
        return;
    }
    for (const auto& [code, item] : items)
        if (code.empty() ||
            code.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
                std::string::npos ||
            item.version.empty() || couldLeaveItsDirectory(item.version) || couldLeaveItsDirectory(item.release))
            std::abort();

    TiXmlDocument packageTemplate;
    tinybind::parseText(packageTemplate, "<package name=\"x\" file=\"\" version=\"0\" release=\"0\" arch=\"\"/>");
    try {
        for (const auto& package : ExtCatalog::makePackages(tinybind::Element(packageTemplate.RootElement()), items)) {
            const std::string name = package->getFileName();
            if (name.find_first_of("/\\:") != std::string::npos) std::abort();
        }
    } catch (const error&) {
        // A version the feed gave may still be refused by the version reader.
    }
}

}  // namespace fuzz
