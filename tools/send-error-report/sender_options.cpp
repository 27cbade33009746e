/*
 * Turns the command line into SenderOptions and later lays those over a request whose product
 * facts are already detected.
 */
#include "tools/send-error-report/sender_options.h"

#include <getopt.h>

#include <ostream>

#include "tools/send-error-report/feedback_request.h"

SenderOptions parseSenderOptions(int argc, char** argv, std::ostream& diagnostics) {
    static const option longOptions[] = {
        {"version", required_argument, nullptr, 'v'},
        {"dry-run", no_argument, nullptr, 'n'},
        {nullptr, 0, nullptr, 0},
    };
    SenderOptions options;
    // Silences getopt_long's own message, so a bad option prints one line.
    opterr = 0;  // the one diagnostic is ours
    optind = 1;
    int option = 0;
    while ((option = getopt_long(argc, argv, "v:n", longOptions, nullptr)) != -1) {
        if (option == 'v')
            options.version = optarg;
        else if (option == 'n')
            options.dryRun = true;
        else
            diagnostics << "Unknown option" << std::endl;
    }
    // By now getopt_long has moved the words behind the options, so they start at optind.
    for (int index = optind; index < argc; ++index) options.words.emplace_back(argv[index]);
    return options;
}

void applySenderOptions(const SenderOptions& options, FeedbackRequest& request) {
    request.dryRun = options.dryRun;
    if (options.version) request.productVersion = *options.version;
    // Without a level word levelId stays as it was, and buildPostData leaves out an empty one.
    for (const std::string& word : options.words) {
        if (word == "install")
            request.contentTypeId = "2";
        else if (word == "gqd")
            request.contentTypeId = "4";
        else if (word == "warning")
            request.levelId = "2";
        else if (word == "error")
            request.levelId = "1";
    }
}
