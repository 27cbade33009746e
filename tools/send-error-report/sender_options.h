// The sender's command line: send-error-report [--version V | -v V] [--dry-run | -n] [words].
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

struct FeedbackRequest;

struct SenderOptions {
    std::optional<std::string> version;  // replaces the detected product version
    bool dryRun = false;
    std::vector<std::string> words;  // the arguments that are no options, in order
};

// Parses the arguments in the manner of getopt_long (options and words in any order). An unknown
// option (or one missing its value) prints "Unknown option" on `diagnostics`; parsing goes on.
SenderOptions parseSenderOptions(int argc, char** argv, std::ostream& diagnostics);

// Applies the options to the request: dry run, version, and the words "install" (content type
// "2"), "gqd" ("4"), "warning" (level "2"), "error" (level "1"); the last of each kind wins,
// other words are ignored.
void applySenderOptions(const SenderOptions& options, FeedbackRequest& request);
