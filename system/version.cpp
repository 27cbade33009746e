/*
 * Splits version texts into epoch, version and release, and orders them by those parts. parse cuts
 * the text once; the comparisons then work on the stored parts, with compareSegments doing the
 * work for both version and release. It walks the two texts side by side through views into them
 * and never turns digit runs into numbers, so their length cannot overflow anything. VersionRange
 * keeps its bounds as text and parses them inside contains.
 */
#include "system/version.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "system/error.h"
#include "system/translate.h"

namespace {

[[noreturn]] void throwEmptyVersion() {
    throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_empty_version");
}

// Reduces the result of string_view::compare, whose size is unspecified, to the -1, 0 or 1 that
// the comparisons promise.
int sign(int value) { return (value > 0) - (value < 0); }

// The cast matters because the <cctype> functions are undefined for negative values, which a plain
// char can hold.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool isAlpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The run of characters from `at` that satisfy `belongs`: a view, since versions are compared by
// the hundred thousand and a copy of each segment would cost more than the comparison.
template <typename Predicate>
std::string_view runFrom(const std::string& text, std::size_t at, Predicate belongs) {
    std::size_t end = at;
    while (end < text.size() && belongs(text[end])) ++end;
    // The view points into `text`, which must outlive it. It is empty when `at` is the end or the
    // first character does not belong.
    return std::string_view(text).substr(at, end - at);
}

std::string_view withoutLeadingZeros(std::string_view digits) {
    // "007" becomes "7" and "000" becomes empty, so zeros of different lengths compare equal.
    std::size_t first = digits.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

void skipSeparators(const std::string& text, std::size_t& at) {
    while (at < text.size() && !isAlnum(text[at])) ++at;
}

}  // namespace

Version::Version() = default;

Version::Version(const std::string& text) { parse(text); }

// A null pointer becomes the empty text, which parse refuses with its usual error.
Version::Version(const char* text) : Version(std::string(text ? text : "")) {}

Version::Version(const Version& other) = default;

Version& Version::operator=(const Version& other) = default;

Version::~Version() = default;

void Version::parse(const std::string& text) {
    if (text.empty()) throwEmptyVersion();
    // Only the first "-" splits: "1:2.0-3-4" gives epoch 1, version "2.0" and release "3-4".
    std::size_t dash = text.find('-');
    std::string epochAndVersion = text.substr(0, dash);
    std::string release = dash == std::string::npos ? std::string() : text.substr(dash + 1);
    if (epochAndVersion.empty()) throwEmptyVersion();

    uint32_t epoch = 0;
    bool hasEpoch = false;
    std::string version = epochAndVersion;
    std::size_t colon = epochAndVersion.find(':');
    if (colon != std::string::npos) {
        std::string epochText = epochAndVersion.substr(0, colon);
        // Cleared first, so that a value left by an earlier call is not taken for a failure of
        // this conversion. If the conversion does set it, no epoch is recorded and the text with
        // its colon stays the version.
        errno = 0;
        long value = std::atol(epochText.c_str());
        if (errno == 0) {
            // A negative epoch wraps, as the stored number is unsigned.
            epoch = static_cast<uint32_t>(value);
            hasEpoch = true;
            version = epochAndVersion.substr(colon + 1);
        }
    }
    // The fields are assigned only after both refusals above, which is what leaves the object
    // unchanged when the text is rejected.
    epoch_ = epoch;
    hasEpoch_ = hasEpoch;
    version_ = version;
    release_ = release;
}

int Version::compareEpoch(const Version& other) const {
    if (!hasEpoch_ && !other.hasEpoch_) return 0;
    if (!hasEpoch_) return -1;
    if (!other.hasEpoch_) return 1;
    if (epoch_ == other.epoch_) return 0;
    return epoch_ < other.epoch_ ? -1 : 1;
}

int Version::compareVersion(const Version& other) const { return compareSegments(version_, other.version_); }

int Version::compareRelease(const Version& other) const { return compareSegments(release_, other.release_); }

int Version::compare(const Version& other) const {
    // The first part that differs decides: "1:1.0" ranks above "2.0" on the epoch alone, and the
    // versions are not looked at.
    if (int result = compareEpoch(other)) return result;
    if (int result = compareVersion(other)) return result;
    return compareRelease(other);
}

int Version::compareSegments(const std::string& a, const std::string& b) const {
    // Besides saving the walk, this keeps a text ending in a separator equal to itself: for "1."
    // against "1." the loop would run out of segments and answer -1.
    if (a == b) return 0;
    std::size_t p = 0;
    std::size_t q = 0;
    while (p < a.size() && q < b.size()) {
        skipSeparators(a, p);
        skipSeparators(b, q);
        // The character in `a` chooses the kind of run for both sides, so a segment of the other
        // kind in `b` shows up as an empty `right`.
        bool numeric = p < a.size() && isDigit(a[p]);
        std::string_view left = numeric ? runFrom(a, p, isDigit) : runFrom(a, p, isAlpha);
        std::string_view right = numeric ? runFrom(b, q, isDigit) : runFrom(b, q, isAlpha);
        if (left.empty()) return -1;
        if (right.empty()) return numeric ? 1 : -1;
        p += left.size();
        q += right.size();
        if (numeric) {
            left = withoutLeadingZeros(left);
            right = withoutLeadingZeros(right);
            // Without leading zeros the longer digit run is the larger number: "10" beats "9" by
            // length, and only equal lengths need the text comparison below.
            if (left.size() != right.size()) return left.size() > right.size() ? 1 : -1;
        }
        // Runs hold letters or digits only, so this orders them as the byte-wise text order does.
        if (int result = sign(left.compare(right))) return result;
    }
    // All shared segments were equal, so the text with something left ranks higher: "1.2" against
    // "1.2.1" gives -1.
    if (p >= a.size() && q >= b.size()) return 0;
    return p >= a.size() ? -1 : 1;
}

std::string Version::toString() const {
    std::string text = hasEpoch_ ? std::to_string(epoch_) + ":" : std::string();
    return text + (version_.empty() ? std::string("no_versioning_data") : version_);
}

std::string Version::toFullString() const { return release_.empty() ? toString() : toString() + "-" + release_; }

std::ostream& operator<<(std::ostream& out, const Version& version) { return out << version.toFullString(); }

// The bounds are not parsed here, so a malformed one is reported by contains and not at
// construction.
VersionRange::VersionRange(const std::string& min, const std::string& max, bool minIncluded, bool maxIncluded)
    : min_(min), max_(max), minIncluded_(minIncluded), maxIncluded_(maxIncluded) {}

bool VersionRange::contains(const std::string& version) const {
    // Answered before the Version constructor, which would throw for an empty text.
    if (version.empty()) return false;
    Version candidate(version);
    if (!min_.empty()) {
        int order = candidate.compare(Version(min_));
        // An order of 0 means the candidate equals the bound, and only then does the included flag
        // matter. Returning here also means the upper bound is not parsed.
        if (minIncluded_ ? order < 0 : order <= 0) return false;
    }
    if (!max_.empty()) {
        // The release counts too: with a maximum of "1.0", the candidate "1.0-3" ranks above it
        // and is outside even when the bound is included.
        int order = candidate.compare(Version(max_));
        if (maxIncluded_ ? order > 0 : order >= 0) return false;
    }
    return true;
}
