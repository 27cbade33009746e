// The one request of a sender run: what is known of the installed control panel, the kind of
// report, and how it goes to the feedback service.
#pragma once

#include <iosfwd>
#include <string>

struct FeedbackRequest {
    std::string productCode;  // "SendFeedbackProduct", trimmed; chooses product_id
    std::string productVersion = "unknown";
    std::string productBuild = "unknown";
    std::string productRevision;
    std::string productBranch;  // sent only when not empty
    std::string contentTypeId = "1";
    std::string levelId;  // sent only when not empty
    bool dryRun = false;

    // Fills version, build, revision and branch from the registry and the product root's files.
    // A step that fails is reported on `diagnostics` and the next one runs; never raises.
    void detectProductInfo(std::ostream& diagnostics);

    // The form-encoded body: the fields, the machine's facts and `content`, every value
    // percent-encoded. Raises std::runtime_error when a value cannot be encoded.
    std::string buildPostData(const std::string& content) const;

    // Posts `postData` to the feedback service and reports the outcome in one line on `output`
    // (success) or `diagnostics`. Returns 0 when the service answered (any HTTP status), 1 when
    // the transfer could not be made.
    int send(const std::string& postData, std::ostream& output, std::ostream& diagnostics) const;
};

// product_id for a product code (exact, case-sensitive): "qzt-mn" 2, "qzt-sn" 3, "hyk-mn" 5,
// "hyk-sn" 6, anything else 1.
std::string productIdOf(const std::string& productCode);
