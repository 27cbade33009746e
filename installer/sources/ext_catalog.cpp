/*
 * Turns an online feed of extensions into installer packages. The feed is requested over HTTP for
 * one platform and version, its text is checked for nesting depth and parsed as JSON, and the
 * items that pass the field checks are kept by their code. Each kept item is then laid over a copy
 * of an XML template to make one package. A failed transfer or an unreadable document raises an
 * error and ends the reading, while a bad item is logged and skipped. The steps share no state
 * beyond the values they hand on.
 */
#include "installer/sources/ext_catalog.h"

#include <tinyxml.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

#include "packages/package.h"
#include "installer/net/curl_library.h"
#include "installer/net/downloader.h"
#include "installer/net/tls_trust.h"
#include "installer/options/option_masking.h"
#include "installer/sources/source_error_places.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace ExtCatalog {

namespace {

// Set for the first request and for redirects alike, so a redirect cannot lead the transfer to
// another scheme such as file.
constexpr const char* kFeedProtocols = "http,https";
constexpr long kConnectTimeoutSeconds = 30;
// Together with kLowSpeedSeconds this ends a stalled transfer: one that stays below 500 bytes per
// second for 30 seconds fails. No limit is set on the total time, so a slow but steady feed is
// still read to its end.
constexpr long kLowSpeedBytesPerSecond = 500;
constexpr long kLowSpeedSeconds = 30;

using CurlHandle = std::unique_ptr<CURL, decltype(&::curl_easy_cleanup)>;

// libcurl calls this once per received block, and the block has no terminating zero, hence the
// explicit length. Returning any other number than size * count would make libcurl abort the
// transfer with CURLE_WRITE_ERROR.
extern "C" size_t appendToAnswer(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// libcurl allocates the escaped text, so it is copied into a string and given back through
// curl_free rather than the program's own deallocation.
std::string escaped(CURL* handle, const std::string& value) {
    char* text = curlCalls().curl_easy_escape(handle, value.c_str(), static_cast<int>(value.size()));
    if (!text) throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_curl_setup");
    std::string result(text);
    curlCalls().curl_free(text);
    return result;
}

error downloadFailure(const std::string& url, const std::string& text) {
    return error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
           << (messageFormat("err_ext_catalog_feed_dwnld") % maskLocationPassword(url) % text);
}

// Stops at the first option that is refused and answers false. libcurl copies the URL but keeps
// only the pointers to `answer` and `errorText`, so both must outlive the transfer. The numeric
// options are read as long from a variadic call, which is why the constants have that type.
bool setUpRequest(CURL* handle, const std::string& url, std::string& answer, char* errorText) {
    return curlCalls().curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kFeedProtocols) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kFeedProtocols) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendToAnswer) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer) == CURLE_OK &&
           curlCalls().curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK &&
           setTlsTrust(handle, downloadCaFile());
}

// --- Feed items ---

bool isCodeCharacter(char c) {
    // Explicit ASCII ranges keep the answer independent of the C locale, which isalnum would
    // follow.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

bool isValidCode(const std::string& code) {
    if (code.empty()) return false;
    for (char c : code)
        if (!isCodeCharacter(c)) return false;
    return true;
}

// Version and release become part of the package's file name: nothing in them may name
// another directory or a stream of a file.
bool couldChangePath(const std::string& text) {
    // Two dots in a row are refused anywhere: "1.2" passes, "1..2" does not.
    if (text.find("..") != std::string::npos) return true;
    // The unsigned type matters: as a signed char, a byte from 0x80 up, as in UTF-8 text, would be
    // negative and count as a control character.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f || std::string("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
            return true;
    return false;
}

// The feed's texts become package properties that reach command lines and Windows Installer
// properties: nothing in them may end a quoted argument or mean something to the interpreter.
bool couldChangeCommand(const std::string& text) { return text.find_first_of("\"\r\n&|<>^%") != std::string::npos; }

// Why the item may not be used; empty when it may.
std::string refusalOf(const std::string& code, const FeedItem& item) {
    // The code comes first because the later messages quote it. An empty release passes, an empty
    // version does not. The texts of a refused name or URL are left out of their messages.
    if (!isValidCode(code)) return "invalid code '" + code + "'";
    if (item.version.empty()) return "empty version of '" + code + "'";
    if (couldChangePath(item.version)) return "invalid version '" + item.version + "' of '" + code + "'";
    if (couldChangePath(item.release)) return "invalid release '" + item.release + "' of '" + code + "'";
    if (couldChangeCommand(item.name)) return "invalid name of '" + code + "'";
    // The refused characters include % and &, so an address with an escape such as %20, or with a
    // second query parameter, drops its item.
    if (couldChangeCommand(item.download_url)) return "invalid download URL of '" + code + "'";
    return std::string();
}

void logItemFailure(const std::string& reason) {
    LogLine(2) << (messageFormat("err_ext_catalog_feed_parse_item") % reason);
}

// A feed is an array or object of flat objects. The JSON parser, and the tree it builds, nest
// by recursion: a document nested deeper than this is refused before it reaches them.
constexpr int kMaxFeedDepth = 64;

// Raises the parser's error, at its line, for the first array or object that opens deeper than
// kMaxFeedDepth. Brackets in strings do not count; a bracket that closes what is not open is the
// parser's own error to find.
void checkFeedDepth(const std::string& document) {
    int depth = 0;
    int line = 1;
    bool inString = false;
    for (std::size_t i = 0; i < document.size(); ++i) {
        const char c = document[i];
        if (c == '\n') ++line;
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Counts before comparing: the 64th open bracket passes, the 65th raises.
            if (++depth > kMaxFeedDepth)
                throw boost::property_tree::json_parser_error(
                    "nested deeper than " + std::to_string(kMaxFeedDepth) + " arrays and objects", "",
                    static_cast<unsigned long>(line));
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Stray closing brackets must not take the depth below zero, or the same number of
            // extra levels could open later unnoticed.
            --depth;
        }
    }
}

}  // namespace

// --- CurlFeedDownloader ---

CurlFeedDownloader::CurlFeedDownloader(const std::string& url) : url_(url) {
    if (url_.empty()) throw internalError(internal_errors::kFeedWithoutUrl);
}

// Appends its own "?", so the feed address is expected to carry no query. Platform "win" and
// version "1&x" give "?platform=win&version=1%26x&zo-compatible". The handle made here serves only
// the escaping; the transfer uses another.
std::string CurlFeedDownloader::requestUrl(const std::string& platform, const std::string& version) const {
    CurlHandle handle(curlCalls().curl_easy_init(), curlCalls().curl_easy_cleanup);
    if (!handle) throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_curl_init");
    // The values are data of the catalogue; escaped, they cannot add parameters to the query.
    return url_ + "?platform=" + escaped(handle.get(), platform) + "&version=" + escaped(handle.get(), version) +
           "&zo-compatible";
}

std::string CurlFeedDownloader::download(const std::string& platform, const std::string& version) {
    if (platform.empty()) throw internalError(internal_errors::kFeedWithoutPlatform);
    if (version.empty()) throw internalError(internal_errors::kFeedWithoutVersion);
    const std::string url = requestUrl(platform, version);
    LogLine(3) << "Debug: download extension catalog feed: " << maskLocationPassword(url);

    CurlHandle handle(curlCalls().curl_easy_init(), curlCalls().curl_easy_cleanup);
    if (!handle) throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_curl_init");
    std::string answer;
    // Starts zeroed, so an empty first character after a failure means libcurl wrote no detail,
    // and the general text for the result code is used instead.
    char errorText[CURL_ERROR_SIZE] = {};
    if (!setUpRequest(handle.get(), url, answer, errorText))
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_curl_setup");

    CURLcode result = curlCalls().curl_easy_perform(handle.get());
    if (result == CURLE_WRITE_ERROR)
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_no_space2");
    if (result != CURLE_OK)
        throw downloadFailure(
            url, errorText[0] ? std::string(errorText) : std::string(curlCalls().curl_easy_strerror(result)));
    // libcurl reports success for an answer such as 404 unless told otherwise, so the status is
    // tested separately. As redirects are followed, it is the status of the last answer.
    long status = 0;
    curlCalls().curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // An error page is no catalogue, even when it happens to be JSON.
    if (status < 200 || status > 299)
        throw downloadFailure(url, "The server answered with HTTP status " + std::to_string(status) + ".");
    return answer;
}

// --- Reading the feed ---

Feed readFeed(IFeedDownloader& downloader, const std::string& platform, const std::string& version) {
    namespace pt = boost::property_tree;
    LogLine(0) << translate("download_ext_catalog_feed");
    Feed feed;
    const std::string text = downloader.download(platform, version);
    std::istringstream document(text);
    pt::ptree root;
    try {
        // Runs inside the try so that too deep a nesting is reported through the same message as a
        // syntax error, and before read_json so that the recursion never starts.
        checkFeedDepth(text);
        pt::read_json(document, root);
    } catch (const pt::json_parser_error& failure) {
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_ext_catalog_feed_parse") % failure.what());
    }
    // Array elements have empty names and object members have their keys; neither is used, since
    // the key of an item is its own "code" field.
    for (const auto& [unusedName, node] : root) {
        FeedItem item;
        std::string code;
        try {
            // A missing field raises and skips the item. A field that is itself an object or array
            // yields an empty text here, which refusalOf then judges like any other.
            item.download_url = node.get_child("download_url").data();
            item.release = node.get_child("release").data();
            item.version = node.get_child("version").data();
            item.name = node.get_child("name").data();
            code = node.get_child("code").data();
        } catch (const pt::ptree_error& failure) {
            logItemFailure(failure.what());
            continue;
        }
        std::string refusal = refusalOf(code, item);
        if (!refusal.empty()) {
            logItemFailure(refusal);
            continue;
        }
        // When two accepted items share a code, the later one replaces the earlier; a refused
        // duplicate leaves the earlier one in place.
        feed[code] = item;
    }
    return feed;
}

// The template supplies whatever the feed does not set. It must not be empty, even when the feed
// has no items.
std::vector<std::unique_ptr<ExtCatalogPackage>> makePackages(const tinybind::Element& packageTemplate,
                                                             const Feed& feed) {
    if (packageTemplate.empty()) throw ZO_INTERNAL_ERROR();
    std::vector<std::unique_ptr<ExtCatalogPackage>> packages;
    for (const auto& [code, item] : feed) {
        // A fresh copy for each item keeps the template unchanged and stops one item's attributes
        // from reaching the next.
        TiXmlElement element(*packageTemplate.get());
        element.SetAttribute("name", "ext-" + code);
        element.SetAttribute("file", "");
        element.SetAttribute("version", item.version);
        element.SetAttribute("release", item.release);
        element.SetAttribute("arch", "noarch");
        std::unique_ptr<Package> made = Package::createFromXml(tinybind::Element(&element), Package::kTypeExtCatalog);
        // The cast relies on createFromXml making an ExtCatalogPackage for kTypeExtCatalog.
        // Ownership moves straight from one pointer to the other, so the package has a single
        // owner throughout.
        std::unique_ptr<ExtCatalogPackage> package(static_cast<ExtCatalogPackage*>(made.release()));
        package->setCode(code);
        package->setDisplayName(item.name);
        package->setDownloadUrl(item.download_url);
        packages.push_back(std::move(package));
    }
    return packages;
}

// Without a "package" element there is nothing to build from, so the answer is empty and no
// request is made; the address is not even checked then. Otherwise the errors of downloading and
// parsing pass through to the caller.
PackageOwners readPackages(const tinybind::Element& extCatalog, const std::string& url, const std::string& version) {
    tinybind::Element packageTemplate = extCatalog.find("package");
    if (packageTemplate.empty()) return {};
    CurlFeedDownloader downloader(url);
    PackageOwners packages;
    // Moves each package into the more general owner type that the caller takes.
    for (auto& package : makePackages(packageTemplate, readFeed(downloader, "win", version)))
        packages.push_back(std::move(package));
    return packages;
}

}  // namespace ExtCatalog
