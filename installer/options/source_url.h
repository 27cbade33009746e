// `SourceUrl`: the location of the update source a run reads from, a network URL (HTTP or FTP)
// or a local path (a directory or a catalogue file). Every location the user gives passes
// through one normalisation, so the fetcher, the catalogue reader and the error report can rely
// on its form.
#pragma once

#include <ostream>
#include <string>

class SourceUrl {
public:
    // No location.
    SourceUrl() = default;
    // An empty location, then `assign(location)`.
    explicit SourceUrl(const std::string& location);
    // Copies the text as it is, without normalising it again.
    SourceUrl(const SourceUrl&) = default;
    SourceUrl& operator=(const SourceUrl&) = default;

    // Stores `location` and normalises it: a network location (contains "://") ends with "/"
    // unless its path ends with ".inf3"; a local path that exists becomes its complete path,
    // ended with "\" for a directory that does not end with "\" or "/" already. Never refuses a
    // location; logs at levels 2 and 3.
    void assign(const std::string& location);

    // True when the text is not empty and either starts with "/" or with a drive ("X:\").
    bool isAbsolutePath() const;
    // The directory part ended with its separator ("\" for an absolute path, else "/"); a
    // location that already ends with its separator gives itself.
    std::string getBaseDirectory() const;
    // The part after the last separator; the empty text for a location ending with one.
    std::string getFileName() const;

    // The location text (UTF-8); empty means no location.
    const std::string& text() const { return text_; }
    // The text as the log and messages show it: without the password of its user information, also
    // when normalising took the "file://" off a location that had one.
    std::string shown() const;
    bool empty() const { return text_.empty(); }

private:
    void applyLocalFix();
    void applyNetworkFix();

    std::string text_;
    bool lostFileScheme_ = false;
};

// Writes the location text.
std::ostream& operator<<(std::ostream& out, const SourceUrl& location);
