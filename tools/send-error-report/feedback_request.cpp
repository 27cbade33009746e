/*
 * Gathers what is known of the installed control panel and turns it into the form body of one
 * report. detectProductInfo fills the version, build, revision and branch from registry values and
 * product files, with each file read in a guarded step of its own. buildPostData then reads the
 * remaining machine facts itself and joins everything with the report text. Command-line overrides
 * belong between the two calls, because detection would overwrite an earlier version and the body
 * is a snapshot.
 */
#include "tools/send-error-report/feedback_request.h"

#include <curl/curl.h>

#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "tools/send-error-report/config_values.h"

namespace {

// Runs one step of the detection; a failure is reported with `prefix` and does not stop the next.
void runStep(std::ostream& diagnostics, const char* prefix, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& failure) {
        diagnostics << prefix << failure.what() << std::endl;
    }
}

// The pieces of `text` between blanks, empty pieces kept; none for an empty text.
std::vector<std::string> splitAtBlanks(const std::string& text) {
    // Two blanks in a row give an empty piece: "a  b" becomes "a", "", "b".
    std::vector<std::string> pieces;
    if (text.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        size_t blank = text.find_first_of(" \t\r\n", start);
        pieces.push_back(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) return pieces;
        start = blank + 1;
    }
}

// `text` percent-encoded as libcurl encodes form values.
std::string escaped(const std::string& text) {
    // A length of 0 makes libcurl measure the text itself; data() ends in a NUL, so an empty value
    // still encodes to an empty one.
    char* encoded = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (encoded == nullptr) throw std::runtime_error("Unable to encode a request value");
    std::string result(encoded);
    curl_free(encoded);
    return result;
}

// Only the value is encoded, so `name` must be plain form text. The trailing "&" relies on another
// field following.
std::string field(const char* name, const std::string& value) { return std::string(name) + "=" + escaped(value) + "&"; }

}  // namespace

std::string productIdOf(const std::string& productCode) {
    if (productCode == "qzt-mn") return "2";
    if (productCode == "qzt-sn") return "3";
    if (productCode == "hyk-mn") return "5";
    if (productCode == "hyk-sn") return "6";
    return "1";
}

void FeedbackRequest::detectProductInfo(std::ostream& diagnostics) {
    const std::string root = productRoot();
    std::string registryVersion = readConfigValue("PANEL_VERSION");
    if (registryVersion.empty()) registryVersion = readConfigValue("PRODUCT_VERSION");
    std::string buildCandidate;

    // This file is the weakest source: its version stands only if neither the registry nor
    // "version" supplies one below.
    runStep(diagnostics, "Failed to determine product version using .version file: ", [&] {
        std::string text = readProductFile(root, ".version");
        if (!text.empty()) productVersion = text;
    });
    // "version" holds the version, then words, then the build; it counts only when it describes
    // the version the registry names (or the registry names none).
    runStep(diagnostics, "Failed to determine product version: ", [&] {
        // With registry version "18.0.1", the text "18.0.1 Windows 1800.5" gives build "1800.5"; a
        // text starting "18.0.2" is ignored whole, build included.
        std::vector<std::string> pieces = splitAtBlanks(readProductFile(root, "version"));
        if (pieces.empty()) return;
        if (!registryVersion.empty() && registryVersion != pieces.front()) return;
        registryVersion = pieces.front();
        buildCandidate = pieces.back();
    });
    // Assigned only when found, so the earlier value or the default "unknown" survives.
    if (!registryVersion.empty()) productVersion = registryVersion;
    if (!buildCandidate.empty()) productBuild = buildCandidate;

    runStep(diagnostics,
            "Failed to determine product revision: ", [&] { productRevision = readProductFile(root, ".revision"); });
    runStep(diagnostics,
            "Failed to determine product branch: ", [&] { productBranch = readProductFile(root, ".branch"); });
}

std::string FeedbackRequest::buildPostData(const std::string& content) const {
    std::string body = "protocol_version=1&";
    body += field("product_id", productIdOf(productCode));
    body += field("product_version", productVersion);
    body += field("product_build", productBuild);
    body += field("product_revision", productRevision);
    body += field("microupdate_version", readConfigValue("InstalledPatches"));
    if (!productBranch.empty()) body += field("product_branch", productBranch);
    body += "platform_id=2&";
    body += field("os_version", osVersionText());
    // Needs no encoding, since the id is just "1" or "2".
    body += "platform_arch_id=" + platformArchId() + "&";
    body += field("content_type_id", contentTypeId);
    if (!levelId.empty()) body += field("level_id", levelId);
    std::string groupId = trimBlanks(readConfigValue("SendFeedbackGroupId"));
    if (!groupId.empty()) body += field("group_id", groupId);
    // Comes last and so carries no "&" after it.
    body += "content=" + escaped(content);
    return body;
}
