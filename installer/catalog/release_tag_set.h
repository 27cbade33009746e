// `ReleaseTagSet`: the tiers a release is published in ("stable", "beta", "release", ...). Tags
// are kept normalized (blanks around them removed, letters lower-cased) and in the order they
// were first given, so the text form, and every log line made from it, is the same each run.
// A set with no tags stands for the one default tag "stable".
#pragma once

#include <string>
#include <vector>

class ReleaseTagSet {
public:
    // Empty: the release counts as "stable".
    ReleaseTagSet() = default;

    // Replaces the set by the items of the comma-separated `text`: every comma ends an item, each
    // item is normalized and added once. A text that is empty or only blanks gives the empty set;
    // otherwise an empty item (two commas in a row) is kept as the empty tag.
    void parse(const std::string& text);

    // Whether the set holds the normalized `tag`; an empty set holds only "stable".
    bool contains(const std::string& tag) const;

    // The tags joined by "," in the order they were first given; "stable" for an empty set.
    std::string toString() const;

    bool empty() const { return tags_.empty(); }
    const std::vector<std::string>& tags() const { return tags_; }

    // `tag` without surrounding blanks, every letter lower-cased.
    static std::string normalize(const std::string& tag);

private:
    std::vector<std::string> tags_;
};
