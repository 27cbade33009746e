// `FileFetcher`: the one way a file of the update source becomes a local file. A local update
// source answers with the file's own path; a network source downloads the file into the target
// directory through a ".tmp" file, checks its MD5 when one is given, and reuses an earlier copy
// whose MD5 still matches.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

class SourceUrl;

class FileFetcher {
public:
    // `mainSource` is the update-source location: a local path ("C:\src\", "/srv/src/") or a URL
    // ("http://host/dir/"); its directory part (ended with its separator) becomes the only
    // source. `targetDirectory` receives downloads and is ended with "/". Logs at level 2.
    FileFetcher(const std::string& mainSource, const std::string& targetDirectory);
    // As above on the directory part of a normalised update-source location.
    FileFetcher(const SourceUrl& location, const std::string& targetDirectory);

    // A copy of `other` (sources, offset, credentials, quiet flag) that downloads into
    // `targetDirectory` (ended with "/").
    FileFetcher(const FileFetcher& other, const std::string& targetDirectory);

    FileFetcher(const FileFetcher&) = default;
    FileFetcher& operator=(const FileFetcher&) = default;

    // Appends `subdirectory` (ended with "/") to the offset put before every name; offsets
    // accumulate. An empty argument changes nothing.
    void setSubdirsOffset(const std::string& subdirectory);

    // The local path of offset + `name`; `md5` (lower-case hexadecimal) is checked when not
    // empty. A local source answers in place; otherwise the file is downloaded into the target
    // directory (":*?<>|" turned into "_") unless a copy with the same MD5 is there.
    // Raises `error` (kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe) for a name that leaves its
    // directory (absolute, drive prefix, "..", NUL), names no file (empty, ".", ending in a
    // separator), names a Windows device (NUL, CON, COM1, ... with any extension), is no UTF-8
    // or makes a path longer than Windows allows; "err_misfile", "err_mk5check" (the ".tmp" and an older copy
    // stay), and what the download raises. Nothing is written outside the target directory.
    std::string fetch(const std::string& name, const std::string& md5);
    // As above for a file whose description declares its size: a download longer than
    // `declaredSize` bytes is stopped at once and fails (Downloader::limitSize), its ".tmp"
    // removed. A size of 0 or less declares nothing.
    std::string fetch(const std::string& name, const std::string& md5, std::int64_t declaredSize);

    // The bytes of offset + `name`, a short document such as a product icon, written nowhere: read
    // in place from a local source, into memory (downloadUrl) from a network one. Refuses the
    // names fetch refuses, a local file longer than kDocumentLimit bytes, and raises
    // "err_misfile" and what downloadUrl raises.
    std::vector<unsigned char> readDocument(const std::string& name) const;

    // Without the "File downloading" line and the percentages (false by default).
    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Server credentials for every later download; an empty user means none.
    void setAuth(const std::string& user, const std::string& password);

    // True when the main source is a local path: its second character ":" and third "\", or
    // its first "/".
    bool isLocalSource() const;
    const std::list<std::string>& getSources() const { return sources_; }
    const std::string& getMainSource() const { return mainSource_; }
    const std::string& getTargetDir() const { return targetDir_; }
    const std::string& getSubdirsOffset() const { return offset_; }

private:
    std::string getFile(const std::string& name, const std::string& md5, std::optional<std::uint64_t> declaredSize);
    std::string downloadedFile(const std::string& name, const std::string& relativePath, const std::string& md5,
                               std::optional<std::uint64_t> declaredSize) const;
    std::string localSourcePath(const std::string& name, const std::string& relativePath) const;
    std::string targetPath(const std::string& name, const std::string& relativePath) const;
    // Downloads into `destination`; answers the MD5 of the bytes written when `withMd5`, else "".
    std::string download(const std::string& destination, const std::string& relativePath, bool withMd5,
                         std::optional<std::uint64_t> declaredSize) const;

    std::list<std::string> sources_;
    std::string mainSource_;
    std::string targetDir_;
    // The canonical forms of the local source's directory and of the target directory, ended
    // with their separator, made on first use: every fetched path must start with one of them.
    mutable std::string sourceBase_;
    mutable std::string targetBase_;
    std::string offset_;
    bool quiet_ = false;
    std::string user_;
    std::string password_;
};
