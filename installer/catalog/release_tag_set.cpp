/*
 * Turns comma-separated text into a normalized list of tags without duplicates and back again. An
 * empty list is read as "stable" by both the lookup and the text form.
 */
#include "installer/catalog/release_tag_set.h"

#include <algorithm>

#include "system/string_functions.h"
#include "system/text.h"

namespace {

const char* const kDefaultTag = "stable";

}  // namespace

std::string ReleaseTagSet::normalize(const std::string& tag) { return toLower(trim(tag)); }

void ReleaseTagSet::parse(const std::string& text) {
    tags_.clear();
    // Needed before the loop, which would otherwise store one empty tag for a blank text.
    if (trim(text).empty()) return;
    std::size_t start = 0;
    // The item after the last comma is taken too: "Beta, stable,beta," gives "beta", "stable" and
    // an empty tag.
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string tag = normalize(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) tags_.push_back(tag);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

bool ReleaseTagSet::contains(const std::string& tag) const {
    std::string wanted = normalize(tag);
    if (tags_.empty()) return wanted == kDefaultTag;
    return std::find(tags_.begin(), tags_.end(), wanted) != tags_.end();
}

std::string ReleaseTagSet::toString() const {
    if (tags_.empty()) return kDefaultTag;
    std::string text;
    for (const std::string& tag : tags_) {
        if (!text.empty()) text += ",";
        text += tag;
    }
    return text;
}
