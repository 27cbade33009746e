#include "installer/catalog/release_tag_set.h"

#include <algorithm>
#include <cctype>

#include "system/string_functions.h"
#include "system/text.h"

namespace {

const char* const kDefaultTag = "stable";
// One of the blanks trim() takes off: " \f\n\r\t\v".
bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether lower-casing leaves `c` as it is; small letters and digits without asking the locale.
bool keepsItsCase(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || std::tolower(byte) == byte;
}

// Whether normalizing `tag` would give it back unchanged. The catalogue asks each of its releases
// for the same few requested tags, given normalized: they are looked for without a copy.
bool isNormalized(const std::string& tag) {
    if (!tag.empty() && (isBlank(tag.front()) || isBlank(tag.back()))) return false;
    return std::all_of(tag.begin(), tag.end(), keepsItsCase);
}

bool holdsNormalized(const std::vector<std::string>& tags, const std::string& wanted) {
    if (tags.empty()) return wanted == kDefaultTag;
    return std::find(tags.begin(), tags.end(), wanted) != tags.end();
}

}  // namespace

std::string ReleaseTagSet::normalize(const std::string& tag) { return toLower(trim(tag)); }

void ReleaseTagSet::parse(const std::string& text) {
    tags_.clear();
    if (trim(text).empty()) return;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::string tag = normalize(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) tags_.push_back(tag);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

bool ReleaseTagSet::contains(const std::string& tag) const {
    return isNormalized(tag) ? holdsNormalized(tags_, tag) : holdsNormalized(tags_, normalize(tag));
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
