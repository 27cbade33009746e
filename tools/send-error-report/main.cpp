// send-error-report: posts an error report (its standard input) with what it can learn of the
// installed control panel to the feedback service.
//   send-error-report [--version V] [--dry-run] [install|gqd] [error|warning]
// Exit code 0: sent (whatever the service answered), dry run, or a failure while preparing;
// 1: the transfer could not be made.
#include <curl/curl.h>

#include <exception>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/api/win_error_mode.h"
#include "tools/send-error-report/config_values.h"
#include "tools/send-error-report/feedback_request.h"
#include "tools/send-error-report/sender_options.h"

namespace {

std::string readStandardInput() {
    std::cin >> std::noskipws;
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int report(const SenderOptions& options) {
    FeedbackRequest request;
    request.productCode = trimBlanks(readConfigValue("SendFeedbackProduct"));
    request.detectProductInfo(std::cerr);
    request.contentTypeId = "1";
    applySenderOptions(options, request);
    const std::string postData = request.buildPostData(readStandardInput());
    if (request.dryRun) {
        std::cout << "Will send request: " << postData << std::endl;
        return 0;
    }
    return request.send(postData, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    // A crash of this helper must never stop a server for a dialog nobody sees.
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
    const SenderOptions options = parseSenderOptions(argc, argv, std::cerr);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        std::cerr << "Unable to initialize CURL." << std::endl;
        return 1;
    }
    int exitCode = 0;
    try {
        exitCode = report(options);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << std::endl;
    } catch (...) {
        std::cerr << "Unknown error occured" << std::endl;
    }
    curl_global_cleanup();
    return exitCode;
}
