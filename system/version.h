// Package versions in the form [epoch:]version[-release], ordered by the package-manager rule,
// and ranges of versions.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

class Version {
public:
    // The empty version: no epoch, empty version and release (prints "no_versioning_data").
    Version();
    // Parses `text`; raises a repository error "err_empty_version" (support needed) when it or its
    // part before the first "-" is empty.
    Version(const std::string& text);
    Version(const char* text);
    Version(const Version& other);
    Version& operator=(const Version& other);
    virtual ~Version();

    // Each comparison returns -1, 0 or 1 for this version against `other`.
    // A missing epoch sorts below every given epoch (0:1.0 is above 1.0).
    virtual int compareEpoch(const Version& other) const;
    virtual int compareVersion(const Version& other) const;
    // An empty release is below any other release.
    virtual int compareRelease(const Version& other) const;
    // Epoch, then version, then release.
    virtual int compare(const Version& other) const;
    // Segment-by-segment comparison of two version or release texts: digit runs by number,
    // letter runs by bytes, a digit run above a letter run; other characters only separate.
    virtual int compareSegments(const std::string& a, const std::string& b) const;

    bool operator==(const Version& other) const { return compare(other) == 0; }
    bool operator<(const Version& other) const { return compare(other) < 0; }
    bool operator>(const Version& other) const { return compare(other) > 0; }
    bool operator<=(const Version& other) const { return compare(other) <= 0; }
    bool operator>=(const Version& other) const { return compare(other) >= 0; }

    // Replaces all fields with those of `text`; raises as the constructor does (fields unchanged).
    void parse(const std::string& text);

    // "epoch:" when an epoch was given, then the version text ("no_versioning_data" if empty).
    std::string toString() const;
    // toString, then "-" and the release when there is one.
    std::string toFullString() const;

    uint32_t epoch() const { return epoch_; }
    bool hasEpoch() const { return hasEpoch_; }
    const std::string& version() const { return version_; }
    const std::string& release() const { return release_; }

private:
    uint32_t epoch_ = 0;
    bool hasEpoch_ = false;
    std::string version_;
    std::string release_;
};

// Writes toFullString.
std::ostream& operator<<(std::ostream& out, const Version& version);

class VersionRange {
public:
    // An empty bound means no bound on that side.
    VersionRange(const std::string& min, const std::string& max, bool minIncluded, bool maxIncluded);

    // True when `version` lies between the bounds; false for the empty text.
    // Raises error "err_empty_version" when a bound cannot be parsed.
    bool contains(const std::string& version) const;

    const std::string& min() const { return min_; }
    const std::string& max() const { return max_; }
    bool minIncluded() const { return minIncluded_; }
    bool maxIncluded() const { return maxIncluded_; }

private:
    std::string min_;
    std::string max_;
    bool minIncluded_;
    bool maxIncluded_;
};
